// Helpers for the tests of start-up, events and the reminder: the startup
// log's messages, and a desktop whose requests can fail.
#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/recording_desktop.h"

namespace bm::testing {

// The lines of a startup log without their "[HH:MM:SS.mmm] " stamps; a line
// whose stamp is malformed is kept whole, so a comparison shows it.
inline std::vector<std::string> log_messages(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    bool stamped = line.size() >= 15 && line[0] == '[' && line[3] == ':' && line[6] == ':' && line[9] == '.' &&
                   line[13] == ']' && line[14] == ' ';
    out.push_back(stamped ? line.substr(15) : line);
  }
  return out;
}

// A RecordingDesktop whose tray, window creation and notification can be made
// to fail, and which records "ui" each time work is handed to the UI thread.
class FaultyDesktop final : public Desktop {
 public:
  RecordingDesktop inner;
  std::string tray_error;
  std::vector<std::string> tray_notes;  // what the tray answers it did without
  std::string window_error;
  bool notify_fails = false;

  Result<TrayStarted> create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) override {
    if (!tray_error.empty()) return Error{tray_error};
    tray_items = items;
    BM_TRY(inner.create_tray(items, tooltip));
    return TrayStarted{tray_notes};
  }
  Status create_window(const NewWindow& wdef) override {
    if (!window_error.empty()) return Error{window_error};
    windows.push_back(wdef);
    return inner.create_window(wdef);
  }
  bool window_exists(const std::string& l) override { return inner.window_exists(l); }
  Status show(const std::string& l) override { return inner.show(l); }
  Status show_without_focus(const std::string& l) override { return inner.show_without_focus(l); }
  Status hide(const std::string& l) override { return inner.hide(l); }
  Status focus(const std::string& l) override { return inner.focus(l); }
  Status unminimize(const std::string& l) override { return inner.unminimize(l); }
  Status move(const std::string& l, double x, double y) override { return inner.move(l, x, y); }
  std::optional<MonitorInfo> primary_monitor(const std::string& l) override { return inner.primary_monitor(l); }
  Status emit(const std::string& e) override { return inner.emit(e); }
  Status notify(const std::string& title, const std::string& body) override {
    if (notify_fails) return Error{"no notification service"};
    return inner.notify(title, body);
  }
  void request_exit(std::optional<int> status) override { inner.request_exit(status); }
  void run_on_ui(const std::function<void()>& fn) override {
    trace.push_back("ui");
    fn();
  }

  FaultyDesktop() {
    inner.on_line = [this](const std::string& line) { trace.push_back(line); };
  }
  // Every recorded request, with "ui" where work was handed to the UI thread.
  std::vector<std::string> trace;
  std::vector<TrayItem> tray_items;
  std::vector<NewWindow> windows;
};

}  // namespace bm::testing
