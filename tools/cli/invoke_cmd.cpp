// invoke: one command, its answer on standard output.
// batch: one command per line of standard input, one answer line each.
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include "cli.h"
#include "commands/handlers.h"

namespace bm::cli {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The most a line's buffer keeps between lines.
constexpr std::size_t kKeptLine = std::size_t{1} << 20;

int cmd_invoke(int argc, char** argv) {
  if (argc < 2 || argc > 3) return bad_input("usage: invoke NAME [ARGS_JSON]");
  Result<json::Value> args = within_memory([&] { return read_args_json(argc == 3 ? argv[2] : nullptr); });
  if (!args) {
    put(args.error() + '\n');
    return kExitBadInput;
  }
  Session session;
  if (Status opened = session.open(); !opened) return bad_input(opened.error());
  return print_reply(within_memory([&] { return session.invoke(argv[1], *args); }));
}

// One answer line: {"ok":RESULT}, {"err":"TEXT"} or {"action":"NAME"}. A
// result goes out as it is, never copied: it may be as large as a backup.
void put_answer(const Reply& reply) {
  if (reply.ok) {
    put("{\"ok\":");
    put(reply.body);
    put("}\n");
    return;
  }
  std::string out = "{\"err\":";
  json::write_string(out, reply.body);
  out += "}\n";
  put(out);
}

enum class LineRead { Line, End, OutOfMemory };

// The next line of `in` into `line`. A line too long for the memory left
// (getline marks the stream bad when the line cannot grow) is passed over to
// its end.
LineRead read_line(std::istream& in, std::string& line) {
  if (std::getline(in, line)) return LineRead::Line;
  if (!in.bad()) return LineRead::End;
  line = std::string();
  in.clear();
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  return LineRead::OutOfMemory;
}

int cmd_batch(int argc, char** argv) {
  if (argc != 1) return bad_input("usage: batch < LINES");
  Session session;
  if (Status opened = session.open(); !opened) return bad_input(opened.error());

  std::string line, out;
  for (;;) {
    const LineRead got = read_line(std::cin, line);
    if (got == LineRead::End) break;
    if (got == LineRead::OutOfMemory) {
      put_answer(Error{std::string(kNotEnoughMemory)});
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string_view text = line;
    std::size_t tab = text.find('\t');
    std::string_view name = text.substr(0, tab);
    std::string_view args_text = tab == std::string_view::npos ? std::string_view{} : text.substr(tab + 1);

    // A line that starts with a tab has an empty name: a command no handler bears.
    if (!name.empty() && name.front() == ':') {
      std::string_view action = name.substr(1);
      if (ActionFn fn = find_action(action)) {
        fn(session.ctx());
        out = "{\"action\":";
        json::write_string(out, action);
        out += "}\n";
        put(out);
      } else {
        put_answer(cmd::not_implemented(action));
      }
      continue;
    }

    put_answer(within_memory([&]() -> Reply {
      Result<json::Value> args = blank(args_text) ? json::Value::object() : json::parse(args_text);
      return args ? session.invoke(name, *args) : Reply(args.take_error());
    }));
    // A line as large as a backup is not held on for the lines after it.
    if (line.capacity() > kKeptLine) line = std::string();
  }
  return kExitOk;
}

}  // namespace

BM_CLI_SUBCOMMAND(invoke, "invoke NAME [ARGS_JSON]", cmd_invoke);
BM_CLI_SUBCOMMAND(batch, "batch < lines of NAME<TAB>ARGS_JSON or :ACTION", cmd_batch);

}  // namespace bm::cli
