// billowmere-cli: runs the host's commands headless against the program's
// data folder, for development and for the tests.
//
// Adding a subcommand or a batch action is one line in the file that
// implements it:
//   BM_CLI_SUBCOMMAND(asset, "asset URL", cmd_asset);   // int cmd_asset(int argc, char** argv)
//   BM_CLI_ACTION(poll, bm::email_poll_pass);             // void (CommandContext&)
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "commands/frame.h"
#include "json/json.h"

namespace bm {
class RecordingDesktop;
}

namespace bm::cli {

// Exit statuses shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // the command answered an error
inline constexpr int kExitBadInput = 2;  // usage, malformed JSON or environment

// argv[0] is the subcommand's own name; the answer is the exit status.
using SubcommandFn = int (*)(int argc, char** argv);
using ActionFn = void (*)(CommandContext& ctx);

struct SubcommandRegistration {
  SubcommandRegistration(const char* name, const char* usage, SubcommandFn fn);
};
struct ActionRegistration {
  ActionRegistration(const char* name, ActionFn fn);
};

#define BM_CLI_SUBCOMMAND(name, usage, fn) \
  static const ::bm::cli::SubcommandRegistration bm_cli_subcommand_##name(#name, usage, fn)
#define BM_CLI_ACTION(name, fn) static const ::bm::cli::ActionRegistration bm_cli_action_##name(#name, fn)

// The batch action of that name (without its leading ":"), or nullptr.
ActionFn find_action(std::string_view name);

// What the subcommands that run host code share: the database opened by
// db::init in the program's folder (the global DB), one prompt queue, the
// recording desktop as after start-up (each request it records goes to
// standard error as one line; a primary monitor only when
// BILLOWMERE_FAKE_MONITOR="x,y,width,height,scale" is set) and the clock
// (fixed by BILLOWMERE_FAKE_NOW="YYYY-MM-DDTHH:MM:SS", local time, when set).
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads the environment and opens the database. A malformed variable
  // fails with a message; a database that cannot be opened is a fatal
  // error, as at the program's start-up.
  Status open();

  CommandContext& ctx();
  RecordingDesktop& desktop();

  // One call as the bridge makes it: "Command NAME not found" for a name no
  // handler bears, anything else through dispatch_command.
  Reply invoke(std::string_view name, const json::Value& args);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Prints "billowmere-cli: MESSAGE" to standard error; answers kExitBadInput.
int bad_input(const std::string& message);

// Writes the text to standard output at once.
void put(std::string_view text);

// A subcommand's ARGS_JSON: {} when `text` is null; text that is not JSON
// fails with the reader's message, which the subcommand prints on standard
// output.
Result<json::Value> read_args_json(const char* text);

// Prints a command's answer (the result JSON or the error text) on standard
// output; answers kExitOk or kExitFailed.
int print_reply(const Reply& reply);

}  // namespace bm::cli
