#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "outlook/powershell.h"
#include "support/fake_powershell.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using testing::FakePowerShell;
using testing::process_gone;
using testing::reaped;
using testing::ps_fixture;
using testing::read_file;

constexpr auto kGenerous = 20s;

TEST(RunPowerShell, PassesTheSwitchesAndTheScriptAsOneArgumentUnchanged) {
  FakePowerShell ps;
  ps.print("hello\n");
  const std::string script = "\n$a = \"double\" + 'single'\r\n  # ünïcödé — dash\n\tend\n";
  EXPECT_EQ(run_powershell(script, kGenerous), "hello\n");
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].script, script);
  EXPECT_TRUE(calls[0].info.find("switches_ok")->b());
  EXPECT_EQ(calls[0].info.find("argc")->u(), 6u);
  // Its own process group, so a time-out can kill the whole tree.
  EXPECT_EQ(calls[0].info.find("pgid")->u(), calls[0].info.find("pid")->u());
}

TEST(RunPowerShell, MissingPowerShellAnswersEmptyText) {
  FakePowerShell ps;
  ps.remove_from_path();
  Result<std::string> run = run_powershell("anything", kGenerous);
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(run.value_or(""), "");  // as every caller reads a failed run
  EXPECT_EQ(get_outlook_type(kGenerous), "none");
}

TEST(RunPowerShell, OutputIsAnsweredUntrimmedWhateverTheExitStatus) {
  FakePowerShell ps;
  ps.play(R"({"stdout":"  [1]\r\n","exit":3})");
  EXPECT_EQ(run_powershell("x", kGenerous), "  [1]\r\n");
}

TEST(RunPowerShell, StandardErrorIsDiscarded) {
  FakePowerShell ps;
  ps.play(R"({"stderr":"Get-Process : Cannot find a process\n","exit":1})");
  EXPECT_EQ(run_powershell("x", kGenerous), std::string());
}

TEST(RunPowerShell, InvalidUtf8BecomesReplacementCharacters) {
  FakePowerShell ps;
  ps.print_file(ps_fixture("invalid_utf8.bin"));
  // ff, fe: one each; e2 82 (cut short): one; the emoji stays; ed a0 80 (a
  // surrogate): one per byte.
  EXPECT_EQ(run_powershell("x", kGenerous),
            "ok \uFFFD\uFFFD end \uFFFD x \U0001F600 \uFFFD\uFFFD\uFFFD!");
}

TEST(RunPowerShell, LargeOutputIsReadWhileTheChildRuns) {
  FakePowerShell ps;
  std::string big;
  for (int i = 0; big.size() < 700 * 1024; ++i) big += "line " + std::to_string(i) + " ünï\n";
  testing::write_file(ps.root() / "big.txt", big);
  // More than a pipe holds, printed before a short pause: the child must not
  // block on its own output.
  std::string action = "{\"stdout_file\":\"" + (ps.root() / "big.txt").string() + "\",\"sleep\":0.3}";
  ps.play(action);
  EXPECT_EQ(run_powershell("x", kGenerous), big);
}

TEST(RunPowerShell, TimeOutKillsAndReapsTheChildAndDropsItsOutput) {
  FakePowerShell ps;
  ps.play(R"({"stdout":"partial output","sleep":60})");
  auto t0 = std::chrono::steady_clock::now();
  Result<std::string> run = run_powershell("x", 2s);
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(run.value_or(""), "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  long pid = static_cast<long>(calls[0].info.find("pid")->u());
  // Reaped by us: no such process any more, not even a zombie.
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(RunPowerShell, DescendantHoldingTheOutputOpenLeavesTheScriptsOutputItsAnswer) {
  FakePowerShell ps;
  // The time-out is far off: waiting for the descendant would end the run as timed out.
  ps.play(R"({"stdout":"[]","background":60})");
  EXPECT_EQ(run_powershell("x", 30s).value_or("failed"), "[]");
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  const json::Value* grandchild = calls[0].info.find("grandchild");
  ASSERT_NE(grandchild, nullptr);
  EXPECT_TRUE(process_gone(static_cast<long>(grandchild->u())));
}

// A time-out no test waits for: only the output cap can end such a run.
constexpr auto kNever = std::chrono::hours(1);

std::string fill(const char* byte, std::size_t count) {
  return std::string("{\"byte\":\"") + byte + "\",\"count\":" + std::to_string(count) + "}";
}

// The output, or "error: " and why the run failed.
std::string answer(const Result<std::string>& run) { return run ? *run : "error: " + run.error(); }

constexpr const char* kPastTheCap = "error: powershell printed more than 16 MiB";

TEST(RunPowerShell, OutputUpToTheCapIsAnsweredAndOneByteMoreIsAFailedRun) {
  FakePowerShell ps;
  ps.play("{\"fill\":" + fill("x", kMaxPowerShellOutput) + "}");
  EXPECT_EQ(answer(run_powershell("x", kGenerous)), std::string(kMaxPowerShellOutput, 'x'));
  ps.play("{\"fill\":" + fill("x", kMaxPowerShellOutput + 1) + "}");
  EXPECT_EQ(answer(run_powershell("x", kGenerous)), kPastTheCap);
}

// However a run ends, the script is reaped and nothing it left in its group
// survives the call. The time-out is never reached: a run that the runner did
// not end itself would outlast the test.
TEST(RunPowerShell, NothingOfTheScriptsGroupOutlivesTheCall) {
  struct Case {
    const char* what;
    std::string action;
    const char* answer;
  } cases[] = {
      {"printing past the cap, then waiting",
       "{\"fill\":" + fill("x", kMaxPowerShellOutput + 1) + ",\"group_child\":3600,\"sleep\":3600}", kPastTheCap},
      {"a normal exit, with a child that closed its output and lives on", R"({"stdout":"[]","group_child":3600})",
       "[]"},
  };
  FakePowerShell ps;
  for (const Case& c : cases) {
    ps.play(c.action);
    EXPECT_EQ(answer(run_powershell("x", kNever)), c.answer) << c.what;
    auto calls = ps.calls();
    ASSERT_FALSE(calls.empty()) << c.what;
    EXPECT_TRUE(reaped(static_cast<long>(calls.back().info.find("pid")->u()))) << c.what;
    EXPECT_TRUE(process_gone(static_cast<long>(calls.back().info.find("group_child")->u()))) << c.what;
  }
}

TEST(RunPowerShell, SeveralRunsAtOnce) {
  FakePowerShell ps;
  ps.print("same\n");
  std::string a, b;
  std::thread t1([&] { a = run_powershell("one", kGenerous).value_or("failed"); });
  std::thread t2([&] { b = run_powershell("two", kGenerous).value_or("failed"); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "same\n");
  EXPECT_EQ(b, "same\n");
  EXPECT_EQ(ps.calls().size(), 2u);
}

TEST(OutlookType, ScriptIsTheDetectionScript) {
  FakePowerShell ps;
  ps.print("none");
  EXPECT_EQ(get_outlook_type(kGenerous), "none");
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].script, read_file(ps_fixture("outlook_type.ps1")));
}

TEST(OutlookType, AnswerFromTheTrimmedLowerCasedWord) {
  struct Case {
    const char* printed;
    const char* expected;
  } cases[] = {
      {"classic", "classic"},   {"Classic\r\n", "classic"}, {"  NEW \n", "new"},  {"new", "new"},
      {"none", "none"},         {"", "none"},               {"olk", "none"},      {"classic new", "none"},
      {"\u00A0new\u2003", "new"},  // Unicode white space is trimmed too
  };
  FakePowerShell ps;
  for (const Case& c : cases) {
    ps.print(c.printed);
    EXPECT_EQ(get_outlook_type(kGenerous), c.expected) << "printed: " << c.printed;
  }
}

TEST(OutlookType, LongOutputsDecideWithoutLowerCasingThem) {
  const std::size_t megabytes = 8 * 1024 * 1024;
  struct Case {
    std::string action;
    const char* expected;
  } cases[] = {
      {"{\"stdout\":\"classic\",\"fill\":" + fill(" ", megabytes) + "}", "classic"},
      {"{\"stdout\":\"NEW\",\"fill\":" + fill("\\n", megabytes) + "}", "new"},
      {"{\"stdout\":\"classic\",\"fill\":" + fill("x", megabytes) + "}", "none"},
      {"{\"stdout\":\"classic\",\"fill\":" + fill(" ", kMaxPowerShellOutput) + "}", "none"},  // past the cap
      {R"({"stdout":"CLASSICS"})", "none"},  // eight letters
      {R"({"stdout":"cLaSsIc"})", "classic"},
  };
  FakePowerShell ps;
  for (const Case& c : cases) {
    ps.play(c.action);
    EXPECT_EQ(get_outlook_type(kGenerous), c.expected) << c.action.substr(0, 60);
  }
}

TEST(OutlookType, ADescendantLeftInTheGroupIsEndedWithTheCheck) {
  FakePowerShell ps;
  ps.play(R"({"stdout":"classic\r\n","group_child":3600})");
  EXPECT_EQ(get_outlook_type(kNever), "classic");
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(process_gone(static_cast<long>(calls[0].info.find("group_child")->u())));
}

TEST(OutlookType, ADescendantHoldingTheOutputOpenLeavesTheWordPrintedBeforeTheExit) {
  FakePowerShell ps;
  ps.play(R"({"stdout":"classic","background":60})");
  EXPECT_EQ(get_outlook_type(20s), "classic");
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(process_gone(static_cast<long>(calls[0].info.find("grandchild")->u())));
}

TEST(OutlookType, CapitalisedWordWithCrlfIsClassic) {
  FakePowerShell ps;
  ps.print_file(ps_fixture("classic_caps.txt"));
  EXPECT_EQ(get_outlook_type(kGenerous), "classic");
}

TEST(OutlookType, TimedOutCheckIsNone) {
  FakePowerShell ps;
  ps.play(R"({"stdout":"classic","sleep":60})");
  EXPECT_EQ(get_outlook_type(300ms), "none");
}

}  // namespace
}  // namespace bm
