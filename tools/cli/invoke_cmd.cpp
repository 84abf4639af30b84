// invoke: one command, its answer on standard output.
// batch: one command per line of standard input, one answer line each.
#include <cstdio>
#include <iostream>
#include <string>

#include "cli.h"
#include "commands/handlers.h"

namespace bm::cli {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

int cmd_invoke(int argc, char** argv) {
  if (argc < 2 || argc > 3) return bad_input("usage: invoke NAME [ARGS_JSON]");
  Result<json::Value> args = read_args_json(argc == 3 ? argv[2] : nullptr);
  if (!args) {
    put(args.error() + '\n');
    return kExitBadInput;
  }
  Session session;
  if (Status opened = session.open(); !opened) return bad_input(opened.error());
  return print_reply(session.invoke(argv[1], *args));
}

// One answer line: {"ok":RESULT}, {"err":"TEXT"} or {"action":"NAME"}.
void answer_line(std::string& out, const Reply& reply) {
  out.clear();
  if (reply.ok) {
    out += "{\"ok\":";
    out += reply.body;
  } else {
    out += "{\"err\":";
    json::write_string(out, reply.body);
  }
  out += "}\n";
}

int cmd_batch(int argc, char** argv) {
  if (argc != 1) return bad_input("usage: batch < LINES");
  Session session;
  if (Status opened = session.open(); !opened) return bad_input(opened.error());

  std::string line, out;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string_view text = line;
    std::size_t tab = text.find('\t');
    std::string_view name = text.substr(0, tab);
    std::string_view args_text = tab == std::string_view::npos ? std::string_view{} : text.substr(tab + 1);

    // A line that starts with a tab has an empty name: a command no handler bears.
    if (!name.empty() && name.front() == ':') {
      std::string_view action = name.substr(1);
      out.clear();
      if (ActionFn fn = find_action(action)) {
        fn(session.ctx());
        out += "{\"action\":";
        json::write_string(out, action);
        out += "}\n";
      } else {
        answer_line(out, cmd::not_implemented(action));
      }
      put(out);
      continue;
    }

    Result<json::Value> args = blank(args_text) ? json::Value::object() : json::parse(args_text);
    answer_line(out, args ? session.invoke(name, *args) : Reply(args.take_error()));
    put(out);
  }
  return kExitOk;
}

}  // namespace

BM_CLI_SUBCOMMAND(invoke, "invoke NAME [ARGS_JSON]", cmd_invoke);
BM_CLI_SUBCOMMAND(batch, "batch < lines of NAME<TAB>ARGS_JSON or :ACTION", cmd_batch);

}  // namespace bm::cli
