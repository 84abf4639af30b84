/*
 * Implements Session. open first picks the clock from BILLOWMERE_FAKE_NOW, then the recording
 * desktop's monitor from BILLOWMERE_FAKE_MONITOR, sends each recorded desktop line to standard
 * error, opens the process-wide database if no connection is set yet, and only then builds the
 * CommandContext. A malformed variable returns before the database or context is touched, so ctx
 * and invoke, which dereference the context, need a successful open first.
 */
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli.h"
#include "dates/clock.h"
#include "email/popup_queue.h"
#include "fakes/recording_desktop.h"
#include "platform/folders.h"
#include "runtime/crash.h"
#include "store/database.h"

namespace bm::cli {

struct Session::State {
  PopupQueue queue;
  RecordingDesktop desktop;
  std::unique_ptr<Clock> clock;
  std::optional<CommandContext> ctx;
};

namespace {

template <class T>
bool parse_number(std::string_view text, T& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last;
}

// "x,y,width,height,scale" in physical pixels.
std::optional<MonitorInfo> parse_monitor(std::string_view text) {
  std::string_view parts[5];
  for (int k = 0; k < 5; ++k) {
    std::size_t comma = text.find(',');
    // Exactly four commas are required: a comma must be found for the first four parts and none
    // for the fifth. "1,2,3,4" fails at the fourth part, "1,2,3,4,5,6" at the fifth.
    if ((comma == std::string_view::npos) != (k == 4)) return std::nullopt;
    parts[k] = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  MonitorInfo m;
  // A zero or negative scale is rejected along with any part that is not a number.
  if (!parse_number(parts[0], m.x) || !parse_number(parts[1], m.y) || !parse_number(parts[2], m.width) ||
      !parse_number(parts[3], m.height) || !parse_number(parts[4], m.scale) || !(m.scale > 0))
    return std::nullopt;
  return m;
}

}  // namespace

Session::Session() : state_(std::make_unique<State>()) {}
Session::~Session() = default;

Status Session::open() {
  if (const char* now = std::getenv("BILLOWMERE_FAKE_NOW")) {
    Result<TimePoint> t = parse_local_datetime(now);
    if (!t) {
      return Error{"BILLOWMERE_FAKE_NOW is not a local time YYYY-MM-DDTHH:MM:SS: " + std::string(now)};
    }
    state_->clock = std::make_unique<FixedClock>(*t);
  } else {
    state_->clock = std::make_unique<SystemClock>();
  }
  if (const char* monitor = std::getenv("BILLOWMERE_FAKE_MONITOR")) {
    // Assigned before the check, so a malformed value leaves the monitor empty as the error is
    // returned.
    state_->desktop.monitor = parse_monitor(monitor);
    if (!state_->desktop.monitor) {
      return Error{"BILLOWMERE_FAKE_MONITOR is not x,y,width,height,scale: " + std::string(monitor)};
    }
  }
  state_->desktop.on_line = [](const std::string& line) {
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };

  // As at the program's start-up; a failure here is fatal there too.
  Result<std::filesystem::path> folder = platform::app_data_dir();
  if (!folder) fatal(folder.error());
  // The connection is opened only when none is set, so a second Session in the same process reuses
  // it.
  if (!DB.is_set()) {
    Result<Connection> opened = db::init(*folder);
    if (!opened) fatal(opened.error());
    DB.set(std::move(opened).value());
  }
  // Built last, so every early error return leaves the context empty.
  state_->ctx.emplace(CommandContext{DB, state_->queue, state_->desktop, *state_->clock});
  return {};
}

CommandContext& Session::ctx() { return *state_->ctx; }
RecordingDesktop& Session::desktop() { return state_->desktop; }

Reply Session::invoke(std::string_view name, const json::Value& args) {
  CallArgs call{&args, false};
  std::optional<Reply> reply = dispatch_command(*state_->ctx, name, call);
  // An empty optional from dispatch_command means no handler bears the name.
  if (!reply) return Reply::error(command_not_found(name));
  return std::move(*reply);
}

}  // namespace bm::cli
