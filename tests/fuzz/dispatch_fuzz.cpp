// Every command with fuzzed arguments against one temporary database: the
// first byte picks the command, the rest is the arguments' JSON text. Every
// answer is a JSON value or an error text, and nothing ends the process.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "fuzz_world.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bm;
  if (size == 0) return 0;
  constexpr size_t kCount = sizeof(kCommandNames) / sizeof(kCommandNames[0]);
  const std::string_view name = kCommandNames[data[0] % kCount];
  Result<json::Value> args = json::parse(fuzz::as_text(data + 1, size - 1));
  if (!args) return 0;  // the bridge reads JSON first

  fuzz::World& w = fuzz::world();
  std::optional<Reply> reply = dispatch_command(w.ctx, name, CallArgs{&*args, false});
  if (!reply) fuzz::fail("a command of the table was not handled", name);
  fuzz::check_reply(name, *reply);
  w.desktop.clear();   // what the commands did to windows is not kept between inputs
  (void)w.queue.take_all();
  return 0;
}
