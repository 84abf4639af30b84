// The floors of the host: a file under src/ includes only its own floor and
// the floors below it, never one above; the fakes stand beside the program
// and nothing in it includes them; only the shell includes GTK or WebKit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace bm {
namespace {

namespace fs = std::filesystem;

// The ranked list, top (1) down to the ground (14), by path below src/.
struct Floor {
  int rank;
  std::string_view prefix;  // a folder ("app/") or a file, or the stem of one ("model.")
};
constexpr Floor kFloors[] = {
    {1, "main.cpp"},    {2, "shell/"},    {3, "app/"},      {4, "bridge/"},    {5, "commands/"},
    {6, "email/"},      {6, "backup/"},   {7, "outlook/"},  {8, "context.h"},  {8, "config/"},
    {9, "assets/"},     {10, "store/"},   {11, "runtime/"}, {12, "model."},    {13, "json/"},
    {14, "text/"},      {14, "dates/"},   {14, "platform/"}, {14, "desktop.h"}, {14, "rounding.h"},
    {14, "status.h"},
};
// Beside the program, above the core: the fakes may include any floor of the
// core (the application down to the ground), and only they include themselves.
constexpr std::string_view kFakes = "fakes/";
constexpr int kLowestShellRank = 2;

std::optional<int> floor_of(std::string_view path) {
  for (const Floor& f : kFloors) {
    if (f.prefix.ends_with('/') || f.prefix.ends_with('.') ? path.starts_with(f.prefix) : path == f.prefix)
      return f.rank;
  }
  return std::nullopt;
}

struct SourceFile {
  std::string path;                   // below src/
  std::vector<std::string> includes;  // the quoted ones, as written
  std::vector<std::string> system;    // the bracketed ones
};

bool is_gui_header(std::string_view header) {
  for (std::string_view lib : {"gtk/", "gdk/", "webkit2/", "libnotify/", "libayatana-appindicator/", "jsc/"})
    if (header.starts_with(lib)) return true;
  return false;
}

// One line per file that breaks a rule; `exists` tells whether a path below
// src/ names a file.
template <class Exists>
std::vector<std::string> violations(const std::vector<SourceFile>& files, Exists exists) {
  std::vector<std::string> out;
  for (const SourceFile& f : files) {
    const bool fake = f.path.starts_with(kFakes);
    const std::optional<int> own = fake ? std::optional<int>() : floor_of(f.path);
    if (!fake && !own) {
      out.push_back(f.path + " stands on no floor");
      continue;
    }
    for (const std::string& inc : f.includes) {
      if (!exists(inc)) {
        out.push_back(f.path + " includes " + inc + ", which is no file below src/");
        continue;
      }
      if (inc.starts_with(kFakes)) {
        if (!fake) out.push_back(f.path + " includes the fakes (" + inc + ")");
        continue;
      }
      const std::optional<int> theirs = floor_of(inc);
      if (!theirs) {
        out.push_back(f.path + " includes " + inc + ", which stands on no floor");
      } else if (fake ? *theirs <= kLowestShellRank : *theirs < *own) {
        out.push_back(f.path + " includes " + inc + ", a floor above its own");
      }
    }
    if (!f.path.starts_with("shell/")) {
      for (const std::string& sys : f.system)
        if (is_gui_header(sys)) out.push_back(f.path + " includes <" + sys + ">, which only the shell may");
    }
  }
  return out;
}

std::vector<SourceFile> read_tree(const fs::path& src) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    SourceFile f;
    f.path = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      (m[1] == "\"" ? f.includes : f.system).push_back(m[2]);
    }
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

TEST(Floors, NoFileOfTheHostIncludesAFloorAboveItsOwn) {
  const fs::path src = fs::path(BM_SOURCE_DIR) / "src";
  const std::vector<SourceFile> files = read_tree(src);
  ASSERT_GT(files.size(), 50u);  // the tree was found and read
  const std::vector<std::string> found =
      violations(files, [&](const std::string& inc) { return fs::is_regular_file(src / inc); });
  std::string list;
  for (const std::string& v : found) list += "\n  " + v;
  EXPECT_TRUE(found.empty()) << found.size() << " breaks of the floors:" << list;
}

TEST(Floors, TheCheckNamesEachKindOfBreak) {
  struct Case {
    SourceFile file;
    std::vector<std::string> want;
  } cases[] = {
      // allowed: the own floor, a floor below, the ground, a sibling folder on the same floor
      {{"store/clients.cpp", {"store/sql.h", "model.h", "status.h", "runtime/crash.h"}, {"sqlite3.h"}}, {}},
      {{"email/poll.cpp", {"backup/backup.h", "context.h"}, {}}, {}},
      {{"main.cpp", {"shell/shell.h", "runtime/crash.h"}, {}}, {}},
      {{"shell/gtk_shell.cpp", {"app/application.h"}, {"gtk/gtk.h", "webkit2/webkit2.h"}}, {}},
      {{"fakes/recording_desktop.cpp", {"fakes/recording_desktop.h", "app/windows.h", "json/json.h"}, {}}, {}},
      // upward
      {{"store/clients.cpp", {"commands/rows.h"}, {}},
       {"store/clients.cpp includes commands/rows.h, a floor above its own"}},
      {{"model.h", {"commands/frame.h"}, {}}, {"model.h includes commands/frame.h, a floor above its own"}},
      {{"app/reminder.cpp", {"shell/shell.h"}, {}}, {"app/reminder.cpp includes shell/shell.h, a floor above its own"}},
      {{"desktop.h", {"main.cpp"}, {}}, {"desktop.h includes main.cpp, a floor above its own"}},
      {{"config/permissions.cpp", {"outlook/text.h"}, {}},
       {"config/permissions.cpp includes outlook/text.h, a floor above its own"}},
      // the fakes
      {{"app/application.cpp", {"fakes/recording_desktop.h"}, {}},
       {"app/application.cpp includes the fakes (fakes/recording_desktop.h)"}},
      {{"shell/run.cpp", {"fakes/poison.h"}, {}}, {"shell/run.cpp includes the fakes (fakes/poison.h)"}},
      {{"fakes/poison.cpp", {"shell/gtk_shell.h"}, {}},
       {"fakes/poison.cpp includes shell/gtk_shell.h, a floor above its own"}},
      // unplaced files and includes, GUI headers outside the shell
      {{"widgets/button.cpp", {"status.h"}, {}}, {"widgets/button.cpp stands on no floor"}},
      {{"app/windows.cpp", {"windows.h"}, {}}, {"app/windows.cpp includes windows.h, which is no file below src/"}},
      {{"app/tray_menu.cpp", {}, {"gtk/gtk.h"}}, {"app/tray_menu.cpp includes <gtk/gtk.h>, which only the shell may"}},
  };
  // The files those cases name, as if they stood below src/.
  const std::vector<std::string> tree = {
      "app/application.h", "app/windows.h",     "backup/backup.h", "commands/frame.h", "commands/rows.h",
      "context.h",         "fakes/poison.h",    "fakes/recording_desktop.h",           "json/json.h",
      "main.cpp",          "model.h",           "outlook/text.h",  "runtime/crash.h",  "shell/gtk_shell.h",
      "shell/shell.h",     "status.h",          "store/sql.h",
  };
  auto exists = [&](const std::string& p) { return std::find(tree.begin(), tree.end(), p) != tree.end(); };
  for (const Case& c : cases) EXPECT_EQ(violations({c.file}, exists), c.want) << c.file.path;
}

}  // namespace
}  // namespace bm
