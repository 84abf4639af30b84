// The one interface between the core and the desktop. The GTK shell implements
// it; tests and the development runner use RecordingDesktop.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bm {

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

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Answers "" or an error text.
  virtual std::string create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) = 0;
  virtual std::string create_window(const NewWindow& wdef) = 0;

  virtual bool window_exists(const std::string& label) = 0;
  // Each answers false when the window is missing or the operation failed.
  virtual bool show(const std::string& label) = 0;
  virtual bool show_without_focus(const std::string& label) = 0;
  virtual bool hide(const std::string& label) = 0;
  virtual bool focus(const std::string& label) = 0;
  virtual bool unminimize(const std::string& label) = 0;
  virtual bool move(const std::string& label, double x, double y) = 0;  // logical pixels

  // The primary monitor as seen from that window; nullopt when unknown.
  virtual std::optional<MonitorInfo> primary_monitor(const std::string& label) = 0;

  // An event with payload null to every window.
  virtual bool emit(const std::string& event) = 0;
  virtual bool notify(const std::string& title, const std::string& body) = 0;

  // An exit request; nullopt is a request without a status.
  virtual void request_exit(std::optional<int> status) = 0;

  // Runs fn on the user-interface thread and waits for it.
  virtual void run_on_ui(const std::function<void()>& fn) = 0;
};

// Records every request as one line ("show main", "move email-popup 944 422",
// "notify TITLE|BODY", "exit 0", "exit"), and behaves as after start-up: the
// windows "main" and "email-popup" exist.
class RecordingDesktop final : public Desktop {
 public:
  RecordingDesktop();

  std::string create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) override;
  std::string create_window(const NewWindow& wdef) override;
  bool window_exists(const std::string& label) override;
  bool show(const std::string& label) override;
  bool show_without_focus(const std::string& label) override;
  bool hide(const std::string& label) override;
  bool focus(const std::string& label) override;
  bool unminimize(const std::string& label) override;
  bool move(const std::string& label, double x, double y) override;
  std::optional<MonitorInfo> primary_monitor(const std::string& label) override;
  bool emit(const std::string& event) override;
  bool notify(const std::string& title, const std::string& body) override;
  void request_exit(std::optional<int> status) override;
  void run_on_ui(const std::function<void()>& fn) override;

  // Test controls.
  std::optional<MonitorInfo> monitor;
  std::vector<std::string> windows{"main", "email-popup"};
  std::function<void(const std::string&)> on_line;  // also called for each line

  std::vector<std::string> lines() const;
  void clear();

 private:
  void record(std::string line);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace bm
