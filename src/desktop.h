// The one interface between the core and the desktop. The GTK shell implements
// it; tests and the development runner use the recording fake (src/fakes).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace bm {

// The program's two windows, by label: the configured main window and the
// e-mail prompt that start-up creates.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kPopupWindowLabel = "email-popup";
// The prompt's inner size, in logical pixels.
inline constexpr double kPopupWidth = 320;
inline constexpr double kPopupHeight = 230;

struct MonitorInfo {  // physical pixels
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  double scale = 1.0;
};

struct NewWindow {
  std::string label;
  std::string title;
  std::string page;  // application path, "/" or "/popup"
  double width = 800;
  double height = 600;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct TrayItem {
  std::string id;     // "" for a separator
  std::string label;
};

// A tray that came up, and what its icon had to do without (each with why).
struct TrayStarted {
  std::vector<std::string> notes;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Result<TrayStarted> create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) = 0;
  virtual Status create_window(const NewWindow& wdef) = 0;

  virtual bool window_exists(const std::string& label) = 0;
  // Each fails when the window is missing or the operation failed.
  virtual Status show(const std::string& label) = 0;
  virtual Status show_without_focus(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status move(const std::string& label, double x, double y) = 0;  // logical pixels

  // The primary monitor as seen from that window; nullopt when unknown.
  virtual std::optional<MonitorInfo> primary_monitor(const std::string& label) = 0;

  // An event with payload null to every window.
  virtual Status emit(const std::string& event) = 0;
  virtual Status notify(const std::string& title, const std::string& body) = 0;

  // An exit request; nullopt is a request without a status.
  virtual void request_exit(std::optional<int> status) = 0;

  // Runs fn on the user-interface thread and waits for it; whatever fn
  // throws there is thrown here, for the caller's guard. Once the program
  // ends for good, fn is dropped unrun and this returns at once.
  virtual void run_on_ui(const std::function<void()>& fn) = 0;
};

}  // namespace bm
