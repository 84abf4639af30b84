// Shared helpers for the unit tests:
//   TempFolders  - HOME, XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR pointed at
//                  fresh folders for the helper's lifetime (RAII).
//   open_database - a fresh database through db::init, held by a Database.
//   run_cli       - runs billowmere-cli (BM_CLI_PATH) with arguments, standard
//                   input and environment changes; answers out, err, status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm {
class Database;
}

namespace bm::testing {

// Creates one new temporary root and points HOME, XDG_DATA_HOME,
// XDG_STATE_HOME and TMPDIR at folders below it (all created); puts the old
// values back and removes the root when destroyed.
class TempFolders {
 public:
  TempFolders();
  ~TempFolders();
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_home() const { return root_ / "data"; }    // XDG_DATA_HOME
  std::filesystem::path state_home() const { return root_ / "state"; }  // XDG_STATE_HOME
  std::filesystem::path tmp() const { return root_ / "tmp"; }           // TMPDIR
  // Where the program and billowmere-cli keep the database.
  std::filesystem::path app_data_dir() const { return data_home() / "com.billowmere.app"; }
  // Where the startup log and crash.txt go.
  std::filesystem::path log_dir() const { return state_home() / "Billowmere"; }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs db::init in `folder` and hands the connection to `db` (which must not
// be set yet). Throws std::runtime_error with init's error text on failure,
// which fails the calling test with that text.
void open_database(Database& db, const std::filesystem::path& folder);

struct CliResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; -1 when a signal ended it (see signal)
  int signal = 0;
};

// Environment changes for run_cli: a value sets the variable, nullopt unsets it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs billowmere-cli with `args` (without the program name), writes `input`
// to its standard input and closes it, and waits for it (killed after 60 s,
// which is reported in `err`). The environment is this process's with `env`
// applied, so a TempFolders in scope reaches the child.
CliResult run_cli(const std::vector<std::string>& args, std::string_view input = {}, const EnvChanges& env = {});

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& file);

}  // namespace bm::testing
