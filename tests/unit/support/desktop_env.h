// Helpers for the tests of start-up, events and the reminder: a private set of
// data folders in the environment, and a desktop whose requests can fail.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"

namespace bm::testing {

// Points HOME, XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR at fresh folders
// below one temporary root, and puts the old values back afterwards.
class DataFolders {
 public:
  DataFolders() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bm-h6-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
      const char* v = getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    set("HOME", root_ / "home");
    set("XDG_DATA_HOME", root_ / "data");
    set("XDG_STATE_HOME", root_ / "state");
    set("TMPDIR", root_ / "tmp");
  }
  ~DataFolders() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void set(const char* name, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    setenv(name, dir.c_str(), 1);
  }
  static void unset(const char* name) { unsetenv(name); }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path state() const { return root_ / "state"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  std::filesystem::path app_data() const { return data() / "com.billowmere.app"; }
  std::filesystem::path log_file() const { return state() / "Billowmere" / "startup.log"; }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
  std::string window_error;
  bool notify_fails = false;

  std::string create_tray(const std::vector<TrayItem>& items, const std::string& tooltip) override {
    if (!tray_error.empty()) return tray_error;
    tray_items = items;
    return inner.create_tray(items, tooltip);
  }
  std::string create_window(const WindowSpec& spec) override {
    if (!window_error.empty()) return window_error;
    windows.push_back(spec);
    return inner.create_window(spec);
  }
  bool window_exists(const std::string& l) override { return inner.window_exists(l); }
  bool show(const std::string& l) override { return inner.show(l); }
  bool show_without_focus(const std::string& l) override { return inner.show_without_focus(l); }
  bool hide(const std::string& l) override { return inner.hide(l); }
  bool focus(const std::string& l) override { return inner.focus(l); }
  bool unminimize(const std::string& l) override { return inner.unminimize(l); }
  bool move(const std::string& l, double x, double y) override { return inner.move(l, x, y); }
  std::optional<MonitorInfo> primary_monitor(const std::string& l) override { return inner.primary_monitor(l); }
  bool emit(const std::string& e) override { return inner.emit(e); }
  bool notify(const std::string& title, const std::string& body) override {
    if (notify_fails) return false;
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
  std::vector<WindowSpec> windows;
};

}  // namespace bm::testing
