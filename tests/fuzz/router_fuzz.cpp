// The bridge router with a fuzzed window label, document address, command
// name and arguments (four parts split at NUL bytes; a first byte that says
// so puts the address below the origin). A document elsewhere runs nothing:
// it is refused with the page text, and neither the shell, the desktop nor
// the database sees the call. Every answer is a JSON value or an error text.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/serve.h"
#include "bridge/router.h"
#include "config/app_context.h"
#include "fuzz_world.h"

namespace {

using namespace bm;

class CountingShell final : public bridge::ShellHooks {
 public:
  int calls = 0;
  Reply event(const bridge::Caller&, std::string_view, const json::Value&) override { return called(); }
  Reply start_dragging(const bridge::Caller&, const json::Value&) override { return called(); }
  Reply toggle_maximize(const bridge::Caller&, const json::Value&) override { return called(); }
  Reply open_url(const bridge::Caller&, const std::string&) override { return called(); }
  Reply window_query(const bridge::Caller&, std::string_view, const json::Value&) override { return called(); }

 private:
  Reply called() {
    ++calls;
    return Reply::null();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const config::AppContext app = config::build_app_context(assets::embedded_assets());
  static CountingShell shell;
  if (size == 0) return 0;
  fuzz::World& w = fuzz::world();
  const bridge::Router router(app, w.ctx, &shell);

  std::vector<std::string> parts(4);
  size_t part = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && part < 3) ++part;
    else parts[part] += static_cast<char>(data[i]);
  }
  const std::string url = (data[0] & 1 ? std::string(assets::kOrigin) : std::string()) + parts[1];
  const std::string& name = parts[2];
  const json::Value args = json::parse(parts[3]).value_or(json::Value::null());

  const int shell_before = shell.calls;
  int changes_before;
  {
    auto conn = w.db.lock();
    changes_before = sqlite3_total_changes(conn);
  }
  w.desktop.clear();
  const Reply r = router.call(bridge::Caller{parts[0], url}, name, CallArgs{&args, false});
  fuzz::check_reply(name, r);
  if (!bridge::is_local_document(url)) {
    if (r.ok || r.body != bridge::not_allowed_for_page(name)) fuzz::fail("a foreign document was answered", url);
    if (shell.calls != shell_before) fuzz::fail("a foreign document reached the shell", url);
    if (!w.desktop.lines().empty()) fuzz::fail("a foreign document reached the desktop", url);
    auto conn = w.db.lock();
    if (sqlite3_total_changes(conn) != changes_before) fuzz::fail("a foreign document changed the database", url);
  }
  (void)w.queue.take_all();
  return 0;
}
