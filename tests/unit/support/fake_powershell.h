// The fake "powershell" of tests/fixtures first on PATH, a folder where it
// records every call, and the scenario it plays.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "support/test_support.h"

namespace bm::testing {

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file of tests/fixtures/ps.
inline std::filesystem::path ps_fixture(const std::string& name) {
  return std::filesystem::path(BM_SOURCE_DIR) / "tests" / "fixtures" / "ps" / name;
}

// Gone, or a zombie waiting for whoever adopted it; waits up to 5 s for it.
inline bool process_gone(long pid) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// No such process any more, not even a zombie: its parent reaped it.
inline bool reaped(long pid) { return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH; }

class FakePowerShell {
 public:
  struct Call {
    std::string script;  // the bytes handed over as the script argument
    json::Value info;    // switches_ok, argc, kind, dates, pid, pgid, grandchild
  };

  FakePowerShell() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bm-ps-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp";
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "log");
    save("PATH");
    save("BM_FAKE_PS_LOG");
    save("BM_FAKE_PS_SCENARIO");
    std::string fixtures = (std::filesystem::path(BM_SOURCE_DIR) / "tests" / "fixtures").string();
    const char* path = getenv("PATH");
    setenv("PATH", (fixtures + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("BM_FAKE_PS_LOG", (root_ / "log").c_str(), 1);
    unsetenv("BM_FAKE_PS_SCENARIO");
  }

  ~FakePowerShell() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  FakePowerShell(const FakePowerShell&) = delete;
  FakePowerShell& operator=(const FakePowerShell&) = delete;

  // The scenario as JSON text: {"KIND@DATE" | "KIND" | "*": action}.
  void scenario(const std::string& json_text) {
    std::filesystem::path p = root_ / "scenario.json";
    write_file(p, json_text);
    setenv("BM_FAKE_PS_SCENARIO", p.c_str(), 1);
  }

  // One action for every kind of script.
  void play(const std::string& action_json) { scenario("{\"*\":" + action_json + "}"); }

  // Prints the bytes of a fixture file (or any absolute path) for every script.
  void print_file(const std::filesystem::path& p) {
    std::string out = "{\"stdout_file\":";
    json::write_string(out, p.string());
    out += "}";
    play(out);
  }

  // Prints the given text for every script.
  void print(const std::string& text) {
    std::string out = "{\"stdout\":";
    json::write_string(out, text);
    out += "}";
    play(out);
  }

  // No powershell anywhere on PATH.
  void remove_from_path() {
    std::filesystem::create_directories(root_ / "empty");
    setenv("PATH", (root_ / "empty").c_str(), 1);
  }

  // How many scripts were handed over so far; safe while one is still
  // writing its record, which calls() would read half-written.
  std::size_t started() const {
    std::size_t n = 0;
    while (std::filesystem::exists(root_ / "log" / ("call-" + std::to_string(n + 1) + ".script"))) ++n;
    return n;
  }

  // The record of the n-th script (from 1) once it is whole; none when it
  // has not come within 20 s. From another process too (a forked program).
  std::optional<json::Value> wait_for_record(int n = 1) const {
    const std::filesystem::path info = root_ / "log" / ("call-" + std::to_string(n) + ".json");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (started() >= static_cast<std::size_t>(n)) {
        if (Result<json::Value> parsed = json::parse(read_file(info))) return std::move(parsed).value();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  std::vector<Call> calls() const {
    std::vector<Call> out;
    for (int n = 1;; ++n) {
      std::filesystem::path script = root_ / "log" / ("call-" + std::to_string(n) + ".script");
      std::filesystem::path info = root_ / "log" / ("call-" + std::to_string(n) + ".json");
      if (!std::filesystem::exists(script)) break;
      Call c;
      c.script = read_file(script);
      Result<json::Value> parsed = json::parse(read_file(info));
      if (parsed) c.info = std::move(parsed).value();
      else ADD_FAILURE() << "call record " << n << ": " << parsed.error();
      out.push_back(std::move(c));
    }
    return out;
  }

  const std::filesystem::path& root() const { return root_; }

 private:
  void save(const char* name) {
    const char* v = getenv(name);
    saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }

  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace bm::testing
