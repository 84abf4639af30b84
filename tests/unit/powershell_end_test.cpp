// Ending every script at exit. The switch is one-way for the whole process,
// so this program holds the one test that throws it, in phases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "outlook/powershell.h"
#include "support/fake_powershell.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using testing::FakePowerShell;
using testing::process_gone;
using testing::reaped;

// Far enough that only end_powershell_runs can end the runs before it, near
// enough that a runner that ignores it still lets the test finish.
constexpr auto kTimeOut = 30s;
constexpr const char* kEnded = "error: powershell runs have ended: the program is ending";

std::string answer(const Result<std::string>& run) { return run ? *run : "error: " + run.error(); }

TEST(EndPowerShellRuns, EndsEveryRunningScriptsGroupAndEveryLaterRunFailsWithoutStarting) {
  FakePowerShell ps;
  // Prints, leaves a child in its group, and waits: ended, neither the
  // output nor anything of the group may outlast the run.
  ps.play(R"({"stdout":"partial","group_child":3600,"sleep":3600})");

  // Three scripts running, and four more starting as the runs end.
  constexpr int kRunning = 3, kRacing = 4;
  std::vector<std::string> answers(kRunning + kRacing);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRunning; ++i) threads.emplace_back([&, i] { answers[i] = answer(run_powershell("x", kTimeOut)); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (ps.calls().size() < kRunning && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(ps.calls().size(), static_cast<std::size_t>(kRunning)) << "the scripts did not start";

  std::atomic<bool> go{false};
  for (int i = kRunning; i < kRunning + kRacing; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      answers[i] = answer(run_powershell("x", kTimeOut));
    });
  }
  go = true;
  end_powershell_runs();
  for (std::thread& t : threads) t.join();

  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], kEnded) << "run " << i;
  const auto calls = ps.calls();
  ASSERT_GE(calls.size(), static_cast<std::size_t>(kRunning));
  for (const auto& call : calls) {
    const long pid = static_cast<long>(call.info.find("pid")->u());
    EXPECT_TRUE(reaped(pid)) << pid;
    if (const json::Value* child = call.info.find("group_child")) {
      EXPECT_TRUE(process_gone(static_cast<long>(child->u()))) << "the child of " << pid;
    }
  }

  // From now on no script starts: a run fails as it is asked, and the
  // Outlook check that a script would answer "classic" reads as none.
  ps.print("classic");
  const std::size_t started = calls.size();
  EXPECT_EQ(answer(run_powershell("x", kTimeOut)), kEnded);
  EXPECT_EQ(get_outlook_type(kTimeOut), "none");
  std::this_thread::sleep_for(500ms);  // what a script started now would take to note its call
  EXPECT_EQ(ps.calls().size(), started);
}

}  // namespace
}  // namespace bm
