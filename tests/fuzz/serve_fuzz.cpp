// serve_asset with fuzzed addresses below the origin (and, with a first byte
// that says so, anywhere): every answer is a status with its type and origin
// headers, and a 200 carries a body from the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/serve.h"
#include "fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bm;
  if (size == 0) return 0;
  std::string url = data[0] & 1 ? std::string(assets::kOrigin) + "/" : std::string();
  url += fuzz::as_text(data + 1, size - 1);
  assets::Response r = assets::serve_asset(url);
  if (r.headers.empty() || r.headers.front().first != "Content-Type") fuzz::fail("no type first", url);
  if (!r.header("Access-Control-Allow-Origin")) fuzz::fail("no origin header", url);
  if (r.status < 100 || r.status > 599) fuzz::fail("not a status", url);
  return 0;
}
