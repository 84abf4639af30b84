// asset: serve_asset on one URL, as the shell's scheme handler would.
// bridge: one page call through the bridge router and its permission check.
// bridge_bytes: the same for a call whose payload is bytes (standard input).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "assets/serve.h"
#include "bridge/router.h"
#include "cli.h"
#include "config/app_context.h"

namespace bm::cli {

namespace {

// The status, one "Name: value" line per header, an empty line, the body.
int cmd_asset(int argc, char** argv) {
  if (argc != 2) return bad_input("usage: asset URL");
  const assets::Response r = assets::serve_asset(argv[1]);
  std::string out = std::to_string(r.status) + "\n";
  for (const auto& [name, value] : r.headers) out += name + ": " + value + "\n";
  out += "\n";
  out += r.body;
  put(out);
  return kExitOk;
}

int cmd_bridge(int argc, char** argv) {
  if (argc < 4 || argc > 5) return bad_input("usage: bridge LABEL URL NAME [ARGS_JSON]");
  Result<json::Value> args = within_memory([&] { return read_args_json(argc == 5 ? argv[4] : nullptr); });
  if (!args) {
    put(args.error() + '\n');
    return kExitBadInput;
  }
  Session session;
  if (Status opened = session.open(); !opened) return bad_input(opened.error());
  const config::AppContext app = config::build_app_context(assets::embedded_assets());
  const bridge::Router router(app, session.ctx(), nullptr);
  return print_reply(router.call(bridge::Caller{argv[1], argv[2]}, argv[3], CallArgs{&*args}));
}

// What is left of standard input when it is a file, as the page's bridge
// declares a payload's size.
std::optional<std::size_t> stdin_file_size() {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0 || at > st.st_size) return std::nullopt;
  return static_cast<std::size_t>(st.st_size - at);
}

// The answer as the page receives it, without a line feed: the file's text or
// JSON on success, else the error text (exit status 1).
int cmd_bridge_bytes(int argc, char** argv) {
  if (argc != 4) return bad_input("usage: bridge_bytes LABEL URL NAME < PAYLOAD");
  Session session;
  if (Status opened = session.open(); !opened) return bad_input(opened.error());
  const config::AppContext app = config::build_app_context(assets::embedded_assets());
  const bridge::Router router(app, session.ctx(), nullptr);
  // Read as the shell reads a request's body: up to the same limit.
  const bridge::PayloadReader read_stdin = [](char* into, std::size_t room) -> Result<std::size_t> {
    const std::size_t n = std::fread(into, 1, room, stdin);
    if (n == 0 && std::ferror(stdin)) return Error{"standard input cannot be read"};
    return n;
  };
  const bridge::BytesReply answer = router.call_bytes(bridge::Caller{argv[1], argv[2]}, argv[3], read_stdin,
                                                      bridge::kMostPayloadBytes, stdin_file_size());
  put(answer.reply.body);
  return answer.reply.ok ? kExitOk : kExitFailed;
}

}  // namespace

BM_CLI_SUBCOMMAND(asset, "asset URL", cmd_asset);
BM_CLI_SUBCOMMAND(bridge, "bridge LABEL URL NAME [ARGS_JSON]", cmd_bridge);
BM_CLI_SUBCOMMAND(bridge_bytes, "bridge_bytes LABEL URL NAME < PAYLOAD", cmd_bridge_bytes);

}  // namespace bm::cli
