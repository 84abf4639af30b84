// The recording Desktop of the tests and billowmere-cli.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"

namespace bm {

// Records every request as one line ("show main", "move email-popup 944 422",
// "notify TITLE|BODY", "exit 0", "exit"), and behaves as after start-up: the
// windows "main" and "email-popup" exist.
class RecordingDesktop final : public Desktop {
 public:
  RecordingDesktop();

  Result<TrayStarted> create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) override;
  Status create_window(const NewWindow& wdef) override;
  bool window_exists(const std::string& label) override;
  Status show(const std::string& label) override;
  Status show_without_focus(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status move(const std::string& label, double x, double y) override;
  std::optional<MonitorInfo> primary_monitor(const std::string& label) override;
  Status emit(const std::string& event) override;
  Status notify(const std::string& title, const std::string& body) override;
  void request_exit(std::optional<int> status) override;
  void run_on_ui(const std::function<void()>& fn) override;

  // Test controls.
  std::optional<MonitorInfo> monitor;
  std::vector<std::string> windows{std::string(kMainWindowLabel), std::string(kPopupWindowLabel)};
  std::function<void(const std::string&)> on_line;  // also called for each line

  std::vector<std::string> lines() const;
  void clear();

 private:
  void record(std::string line);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace bm
