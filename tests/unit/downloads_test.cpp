/*
 * Checks how a download gets its file. It covers cleaning the suggested name, numbering it around
 * entries already present, reserving it by creating an empty file, removing only that reservation,
 * mapping errno values to messages, asking for free room, and choosing the download folder. The
 * Reserve fixture works in a Downloads folder that SetUp makes under a temporary root. The room
 * test mounts its own small tmpfs and skips when mounting is not allowed.
 */
#include "platform/downloads.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace bm::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the text byte for byte.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Sorted, so comparisons do not depend on the order the directory returns entries in.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DownloadNames, ASuggestedNameBecomesAPlainFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"billowmere_backup_2026-12-15.zyl", "billowmere_backup_2026-12-15.zyl"},
      {"../../etc/passwd", "passwd"},
      {"/abs/folder/x.zyl", "x.zyl"},
      {"folder/", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {".profile", "profile"},  // no hidden files, also not in the home folder
      {"...x.zyl", "x.zyl"},
      {"a..b", "a..b"},
      {"back\\slash (1).zyl", "back\\slash (1).zyl"},
  };
  // Only the last path part is kept and leading dots are dropped. A result that is empty or made
  // only of dots becomes download. For example, ...x.zyl loses its three dots, while inner dots as
  // in a..b and a backslash stay as they are.
  for (const auto& [suggested, name] : cases) EXPECT_EQ(download_file_name(suggested), name) << suggested;
}

TEST(DownloadNames, TheNumberGoesBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* numbered;
  };
  const Case cases[] = {
      {"billowmere_backup_2026-12-15.zyl", 0, "billowmere_backup_2026-12-15.zyl"},
      {"billowmere_backup_2026-12-15.zyl", 1, "billowmere_backup_2026-12-15 (1).zyl"},
      {"billowmere_backup_2026-12-15.zyl", 12, "billowmere_backup_2026-12-15 (12).zyl"},
      {"README", 2, "README (2)"},
      {"a.tar.gz", 1, "a.tar (1).gz"},
      {".zyl", 1, ".zyl (1)"},
      {"a.", 1, "a (1)."},
  };
  // The number goes before the last dot, and n of 0 leaves the name unchanged. A dot only in first
  // place, as in .zyl, puts the number at the end, and a. keeps its empty extension as a (1).
  for (const Case& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
}

class Reserve : public ::testing::Test {
 protected:
  testing::TempFolders env;
  fs::path folder = env.root() / "Downloads";
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(Reserve, EachReservationTakesTheNextFreeNameAndCreatesItEmpty) {
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    Result<ReservedFile> file = reserve_download_file(folder, "billowmere_backup_2026-12-15.zyl");
    ASSERT_TRUE(file.ok()) << file.error();
    names.push_back(file->path.filename().string());
    EXPECT_EQ(file->path.parent_path(), folder);
    struct stat st{};
    ASSERT_EQ(stat(file->path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    // The returned inode is that of the empty file created on disk.
    EXPECT_EQ(st.st_ino, file->inode);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"billowmere_backup_2026-12-15.zyl", "billowmere_backup_2026-12-15 (1).zyl",
                                             "billowmere_backup_2026-12-15 (2).zyl"}));
}

TEST_F(Reserve, WhatIsInTheWayIsPassedOverAndLeftAsItWas) {
  write(folder / "a.zyl", "the user's own");
  fs::create_symlink(env.root() / "target.zyl", folder / "a (1).zyl");  // dangling: must not be followed
  fs::create_directory(folder / "a (2).zyl");
  Result<ReservedFile> file = reserve_download_file(folder, "a.zyl");
  ASSERT_TRUE(file.ok()) << file.error();
  // Every kind of entry counts as taken, so names 0, 1 and 2 are skipped and the reservation gets
  // a (3).zyl.
  EXPECT_EQ(file->path, folder / "a (3).zyl");
  EXPECT_EQ(testing::read_file(folder / "a.zyl"), "the user's own");
  // The dangling link's target was not created, so the reservation did not follow the link.
  EXPECT_FALSE(fs::exists(env.root() / "target.zyl"));
  EXPECT_TRUE(fs::is_symlink(folder / "a (1).zyl"));
  EXPECT_TRUE(fs::is_directory(folder / "a (2).zyl"));
}

TEST_F(Reserve, ANameWithFoldersStaysInTheFolder) {
  Result<ReservedFile> file = reserve_download_file(folder, "../../escaped.zyl");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->path, folder / "escaped.zyl");
  EXPECT_EQ(listing(folder), std::vector<std::string>{"escaped.zyl"});
  EXPECT_FALSE(fs::exists(env.root() / "escaped.zyl"));
}

TEST_F(Reserve, ReservationsAtTheSameMomentNeverShareAName) {
  constexpr int kThreads = 8, kEach = 20;
  std::vector<std::vector<fs::path>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Result<ReservedFile> file = reserve_download_file(folder, "same.zyl");
        if (file) got[t].push_back(file->path);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<fs::path> all;
  for (const auto& paths : got) all.insert(paths.begin(), paths.end());
  // 8 threads times 20 calls must give 160 distinct paths and exactly 160 files, so no two calls
  // ended on the same file.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(listing(folder).size(), std::size_t{kThreads * kEach});
}

TEST_F(Reserve, AFolderOrNameThatCannotServeFailsWithTheSystemsReason) {
  Result<ReservedFile> missing = reserve_download_file(folder / "gone", "a.zyl");
  EXPECT_EQ(missing.error(), "No such file or directory");
  Result<ReservedFile> long_name = reserve_download_file(folder, std::string(300, 'x') + ".zyl");
  // 300 x characters plus .zyl is longer than a file name may be, so creation fails with
  // ENAMETOOLONG. Neither failure leaves a file behind.
  EXPECT_EQ(long_name.error(), "File name too long");
  EXPECT_TRUE(listing(folder).empty());
}

TEST_F(Reserve, OnlyTheReservedFileItselfIsRemoved) {
  Result<ReservedFile> file = reserve_download_file(folder, "a.zyl");
  ASSERT_TRUE(file.ok()) << file.error();
  remove_reserved_file(*file);
  EXPECT_FALSE(fs::exists(file->path));
  remove_reserved_file(*file);  // gone already: nothing happens

  Result<ReservedFile> again = reserve_download_file(folder, "b.zyl");
  ASSERT_TRUE(again.ok()) << again.error();
  write(folder / "other", "another file");
  fs::rename(folder / "other", again->path);  // took the name meanwhile
  remove_reserved_file(*again);
  // The file now at that path has a different inode from the reserved one, so remove_reserved_file
  // leaves it alone.
  EXPECT_EQ(testing::read_file(again->path), "another file");
}

TEST(DownloadErrors, AFullDiskSaysSoAndOtherFailuresKeepTheSystemsText) {
  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {ENOSPC, "The disk is full"},
      {EDQUOT, "The disk is full"},
      {ENAMETOOLONG, "File name too long"},
      {EACCES, "Permission denied"},
      {EROFS, "Read-only file system"},
  };
  // ENOSPC and EDQUOT share one plain message; every other errno keeps its strerror text.
  for (const Case& c : cases) EXPECT_EQ(file_error_text(c.error), c.text) << c.error;
}

TEST_F(Reserve, TheRoomADownloadNeededIsAskedOfTheFoldersFileSystemAndLeavesNothing) {
  write(folder / "kept", "the user's own file");
  EXPECT_TRUE(room_in(folder, 4096).ok());
  EXPECT_TRUE(room_in(folder, 0).ok());
  EXPECT_TRUE(room_in(folder / "gone", 1 << 20).ok());  // no folder: nothing to tell

  // More than the disk holds is asked of a small file system of the test's own: asked of the
  // machine's disk it would fill that disk for every other program while the request lasts.
  const fs::path small = env.root() / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
    GTEST_SKIP() << "a file system cannot be mounted here: " << std::strerror(errno);
  struct Unmount {
    const fs::path& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  write(small / "kept", "the user's own file");
  struct statvfs fsinfo{};
  ASSERT_EQ(statvfs(small.c_str(), &fsinfo), 0);
  // Free bytes are f_bavail blocks of f_frsize bytes each; asking for 1 MiB more than that must
  // fail.
  const std::uint64_t free_bytes = std::uint64_t{fsinfo.f_bavail} * fsinfo.f_frsize;
  EXPECT_EQ(room_in(small, free_bytes + (1 << 20)).error(), "The disk is full");
  EXPECT_TRUE(room_in(small, 4096).ok());  // what was asked for is let go again
  // Only the user's file remains, so neither room check left anything in the folder.
  EXPECT_EQ(listing(small), std::vector<std::string>{"kept"});
}

TEST(DownloadFolder, TheConfiguredFolderServesWhenItIsOrCanBeMadeOne) {
  testing::TempFolders env;
  const fs::path home = env.home();
  write(env.root() / "a-file", "x");
  fs::create_directories(env.root() / "existing");
  struct Case {
    std::optional<fs::path> configured;
    fs::path expected;
  };
  // An absolute folder that exists or can be created is used as given. A file, a path below a
  // file, a relative path or no setting all fall back to home.
  const Case cases[] = {
      {env.root() / "existing", env.root() / "existing"},
      {env.root() / "new" / "Downloads", env.root() / "new" / "Downloads"},  // made
      {env.root() / "a-file", home},
      {env.root() / "a-file" / "below", home},
      {fs::path("relative/Downloads"), home},
      {std::nullopt, home},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_folder(c.configured, home), c.expected) << (c.configured ? c.configured->string() : "none");
  }
  EXPECT_TRUE(fs::is_directory(env.root() / "new" / "Downloads"));
}

TEST(DownloadFolder, TheDesktopsUserDirsNameIt) {
  testing::TempFolders env;
  const fs::path config = env.root() / "config";
  fs::create_directories(config);
  write(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/My Downloads\"\n");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // GLib caches the user folders, so the cache is reloaded after XDG_CONFIG_HOME changes. $HOME in
  // the file expands to the temporary home, and the folder is created.
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(download_folder(), env.home() / "My Downloads");
  EXPECT_TRUE(fs::is_directory(env.home() / "My Downloads"));
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace bm::platform
