// The JSON reader on any text; whatever it reads, the writer writes as a text
// that reads back to the same value, so writing that again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_world.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bm;
  json::Value first;
  std::string err;
  if (!json::parse(fuzz::as_text(data, size), first, err)) {
    if (err.empty()) fuzz::fail("a refusal without a message");
    return 0;
  }
  for (auto write : {&json::write_value, &json::write_value_sorted}) {
    std::string once;
    write(once, first);
    json::Value second;
    if (!json::parse(once, second, err)) fuzz::fail("the writer's text does not read back", once + "\n" + err);
    std::string twice;
    write(twice, second);
    if (twice != once) fuzz::fail("writing what was read back changed the text", once + "\n" + twice);
  }
  return 0;
}
