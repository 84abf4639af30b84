/*
 * Holds the entry point and the registries of billowmere-cli. The registration objects made by
 * BM_CLI_SUBCOMMAND and BM_CLI_ACTION in other files append to function-local lists while statics
 * are initialised; main runs afterwards, finds argv[1] by name and calls the match with argv
 * shifted by one, so the subcommand sees its own name as argv[0]. The usage text lists subcommands
 * in registration order. The output helpers shared by all subcommands live here too.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "runtime/crash.h"

namespace bm::cli {

namespace {

struct Subcommand {
  const char* name;
  const char* usage;
  SubcommandFn fn;
};
struct Action {
  const char* name;
  ActionFn fn;
};

// Function-local so that registrations in any file's static initialisers
// find them constructed.
std::vector<Subcommand>& subcommands() {
  static std::vector<Subcommand> list;
  return list;
}
std::vector<Action>& actions() {
  static std::vector<Action> list;
  return list;
}

std::string usage_text() {
  std::string s = "usage: billowmere-cli SUBCOMMAND ...\n";
  for (const Subcommand& c : subcommands()) {
    s += "  billowmere-cli ";
    s += c.usage;
    s += '\n';
  }
  return s;
}

}  // namespace

SubcommandRegistration::SubcommandRegistration(const char* name, const char* usage, SubcommandFn fn) {
  subcommands().push_back({name, usage, fn});
}

ActionRegistration::ActionRegistration(const char* name, ActionFn fn) { actions().push_back({name, fn}); }

ActionFn find_action(std::string_view name) {
  // A linear search: with duplicate names the first registered wins.
  for (const Action& a : actions())
    if (name == a.name) return a.fn;
  return nullptr;
}

int bad_input(const std::string& message) {
  std::fprintf(stderr, "billowmere-cli: %s\n", message.c_str());
  return kExitBadInput;
}

void put(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed on every call, so a reader on a pipe sees each answer as soon as it is written.
  std::fflush(stdout);
}

Result<json::Value> read_args_json(const char* text) {
  if (!text) return json::Value::object();
  return json::parse(text);
}

int print_reply(const Reply& reply) {
  put(reply.body);  // not copied: it may be as large as a backup
  put("\n");
  return reply.ok ? kExitOk : kExitFailed;
}

}  // namespace bm::cli

int main(int argc, char** argv) {
  // Installed before any subcommand runs, so it covers every one of them.
  bm::install_crash_hook();
  using namespace bm::cli;
  // No subcommand prints the usage on standard error and exits with 2; "help" prints it on
  // standard output and exits with 0.
  if (argc < 2) {
    std::fputs(usage_text().c_str(), stderr);
    return kExitBadInput;
  }
  std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    std::fputs(usage_text().c_str(), stdout);
    return kExitOk;
  }
  for (const Subcommand& c : subcommands())
    if (name == c.name) return c.fn(argc - 1, argv + 1);
  std::fputs(usage_text().c_str(), stderr);
  return bad_input("unknown subcommand " + std::string(name));
}
