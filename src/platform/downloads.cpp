/*
 * Picks the download folder and reserves a fresh file in it without replacing anything.
 * download_folder prefers the desktop's XDG download directory, creating it, and falls back to
 * home. reserve_download_file reduces the suggested name and then tries numbered names with
 * exclusive creation inside an open folder descriptor. It records the device and inode, so
 * remove_reserved_file removes only that same file. room_in probes for free space with a nameless
 * file, and file_error_text words errno codes.
 */
#include "platform/downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/fd.h"

namespace bm::platform {

namespace {

// Past this many numbered names the folder is not one to fill further.
constexpr unsigned kMaxNumber = 9999;

}  // namespace

std::filesystem::path download_folder() {
  std::optional<std::filesystem::path> configured;
  // GLib answering null or an empty string counts as no configured folder.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) configured = dir;
  return download_folder(configured, g_get_home_dir());
}

std::filesystem::path download_folder(const std::optional<std::filesystem::path>& configured,
                                      const std::filesystem::path& home) {
  // A relative configured path is ignored rather than resolved against the current directory.
  if (configured && configured->is_absolute()) {
    std::error_code ec;
    std::filesystem::create_directories(*configured, ec);  // false when it exists
    // One is_directory check covers both a failed create and a path that is a file; either case
    // falls back to home.
    if (std::filesystem::is_directory(*configured, ec)) return *configured;
  }
  return home;
}

std::string download_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.rfind('/');
  std::string_view name = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  return name.empty() ? std::string("download") : std::string(name);
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  std::size_t dot = name.rfind('.');
  // With no dot, or only a dot at index 0, the number goes at the end: ".zip" with 1 gives ".zip
  // (1)", and "a.tar.gz" with 2 gives "a.tar (2).gz".
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string out(name.substr(0, dot));
  out += " (" + std::to_string(n) + ")";
  out += name.substr(dot);
  return out;
}

Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder, std::string_view suggested) {
  // Every attempt uses openat on this one descriptor, so all of them land in the same folder even
  // if its path changes meanwhile.
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Error{std::strerror(errno)};
  const std::string name = download_file_name(suggested);
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::string candidate = numbered_file_name(name, n);
    // O_EXCL fails with EEXIST on any existing entry, and with O_NOFOLLOW no link is followed.
    // EEXIST moves on to the next number, while any other error ends the search. Numbers 0 to 9999
    // give 10000 tries.
    Fd file(openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      return Error{file_error_text(errno)};
    }
    struct stat st{};
    if (fstat(file.get(), &st) != 0) {
      const Error error{std::strerror(errno)};
      (void)unlinkat(dir.get(), candidate.c_str(), 0);  // just made by us: nothing else to lose
      return error;
    }
    // The descriptor closes on return, and the file stays on disk, empty, under its name.
    return ReservedFile{folder / candidate, st.st_dev, st.st_ino};
  }
  return Error{"no free name is left for " + name};
}

void remove_reserved_file(const ReservedFile& file) {
  struct stat st{};
  if (lstat(file.path.c_str(), &st) != 0) return;  // gone already
  // Device and inode must both match, so a file that took the path after ours went is left alone.
  if (st.st_dev != file.device || st.st_ino != file.inode) return;
  (void)unlink(file.path.c_str());  // a leftover we could not remove is only an empty or partial file
}

std::string file_error_text(int error) {
  if (error == ENOSPC || error == EDQUOT) return "The disk is full";
  return std::strerror(error);
}

Status room_in(const std::filesystem::path& folder, std::uint64_t size) {
  // O_TMPFILE makes a file with no name that goes when the descriptor closes, so the probe leaves
  // nothing behind.
  Fd fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno == ENOSPC || errno == EDQUOT) return Error{file_error_text(errno)};
    return Status();  // no nameless files here, or no folder: nothing to tell
  }
  // A zero length is raised to 1 because posix_fallocate refuses a zero length.
  if (size == 0) size = 1;
  const int error = posix_fallocate(fd.get(), 0, static_cast<off_t>(size));
  // EOPNOTSUPP and EINVAL mean the file system cannot reserve space, which is read as no answer
  // rather than as no room.
  if (error != 0 && error != EOPNOTSUPP && error != EINVAL) return Error{file_error_text(error)};
  return Status();
}

}  // namespace bm::platform
