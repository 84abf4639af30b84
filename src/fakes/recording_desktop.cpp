/*
 * A Desktop that turns each request into one text line, kept in a mutex-guarded list and also
 * passed to on_line. Window operations succeed only for labels in the public windows list, which
 * create_window extends. run_on_ui calls fn straight away on the caller's thread, so its
 * exceptions reach the caller directly.
 */
#include "fakes/recording_desktop.h"

#include <algorithm>

#include "json/json.h"

namespace bm {

namespace {
const Error kNoWindow{"window not found"};
}  // namespace

RecordingDesktop::RecordingDesktop() = default;

// on_line is called after the mutex is released, so a callback that calls lines() or clear() does
// not deadlock on the non-recursive mutex.
void RecordingDesktop::record(std::string line) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    lines_.push_back(line);
  }
  if (on_line) on_line(line);
}

std::vector<std::string> RecordingDesktop::lines() const {
  std::lock_guard<std::mutex> g(mutex_);
  return lines_;
}

void RecordingDesktop::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  lines_.clear();
}

Result<TrayStarted> RecordingDesktop::create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) {
  record("tray " + tooltip);
  return TrayStarted{};
}

Status RecordingDesktop::create_window(const NewWindow& wdef) {
  // A label that is already present is not added twice, but the request is still recorded.
  if (!window_exists(wdef.label)) windows.push_back(wdef.label);
  record("window " + wdef.label + " " + wdef.page);
  return {};
}

bool RecordingDesktop::window_exists(const std::string& label) {
  return std::find(windows.begin(), windows.end(), label) != windows.end();
}

// A missing window returns "window not found" and records nothing.
#define BM_WINDOW_OP(fn, word)                          \
  Status RecordingDesktop::fn(const std::string& label) { \
    if (!window_exists(label)) return kNoWindow;         \
    record(std::string(word " ") + label);               \
    return {};                                           \
  }
BM_WINDOW_OP(show, "show")
BM_WINDOW_OP(show_without_focus, "show-no-focus")
BM_WINDOW_OP(hide, "hide")
BM_WINDOW_OP(focus, "focus")
BM_WINDOW_OP(unminimize, "unminimize")
#undef BM_WINDOW_OP

Status RecordingDesktop::move(const std::string& label, double x, double y) {
  if (!window_exists(label)) return kNoWindow;
  // Drops the ".0" that format_f64 puts on whole numbers: 944.0 prints as "944", while 944.5 stays
  // as it is.
  auto num = [](double v) {
    std::string t = json::format_f64(v);
    if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
    return t;
  };
  record("move " + label + " " + num(x) + " " + num(y));
  return {};
}

// A known window gives whatever monitor holds, which is nullopt until a test sets it.
std::optional<MonitorInfo> RecordingDesktop::primary_monitor(const std::string& label) {
  if (!window_exists(label)) return std::nullopt;
  return monitor;
}

Status RecordingDesktop::emit(const std::string& event) {
  record("event " + event);
  return {};
}

Status RecordingDesktop::notify(const std::string& title, const std::string& body) {
  record("notify " + title + "|" + body);
  return {};
}

void RecordingDesktop::request_exit(std::optional<int> status) {
  record(status ? "exit " + std::to_string(*status) : std::string("exit"));
}

void RecordingDesktop::run_on_ui(const std::function<void()>& fn) { fn(); }

}  // namespace bm
