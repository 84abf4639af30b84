// The JSON reader on any text; whatever it reads, the writer writes as a text
// that reads back to the same value, so writing that again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_world.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bm;
  Result<json::Value> read = json::parse(fuzz::as_text(data, size));
  if (!read) {
    if (read.error().empty()) fuzz::fail("a refusal without a message");
    return 0;
  }
  const json::Value& first = *read;
  for (auto write : {&json::write_value, &json::write_value_sorted}) {
    std::string once;
    write(once, first);
    Result<json::Value> second = json::parse(once);
    if (!second) fuzz::fail("the writer's text does not read back", once + "\n" + second.error());
    std::string twice;
    write(twice, *second);
    if (twice != once) fuzz::fail("writing what was read back changed the text", once + "\n" + twice);
  }
  return 0;
}
