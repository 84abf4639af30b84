/*
 * Tests run run_powershell and get_outlook_type against a FakePowerShell, which plays a scripted
 * action and records each call as JSON. An action can print text or a file, sleep, fill bytes,
 * exit with a status, leave a child in its group or a grandchild in the background. The record
 * holds the script, the argument count, the pid and process group, the signal state and the open
 * descriptors. Runs are checked for passing output unchanged apart from invalid UTF-8, dropping
 * stderr, killing and reaping on time-out, the kMaxPowerShellOutput cap, the kMaxChildGroups
 * limit, and leaving nothing of the script's group alive. get_outlook_type is checked for turning
 * one trimmed, case-insensitive word into "classic", "new" or "none".
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fstream>
#include <thread>

#include "outlook/powershell.h"
#include "runtime/child_groups.h"
#include "support/fake_powershell.h"

namespace bm {
namespace {

using namespace std::chrono_literals;
using testing::FakePowerShell;
using testing::process_gone;
using testing::reaped;
using testing::ps_fixture;
using testing::read_file;

// Long enough that only a hung run would reach it.
constexpr auto kGenerous = 20s;

TEST(RunPowerShell, PassesTheSwitchesAndTheScriptAsOneArgumentUnchanged) {
  FakePowerShell ps;
  ps.print("hello\n");
  // Carriage returns, both kinds of quote, non-ASCII text and tabs must all arrive byte for byte
  // as a single argument.
  const std::string script = "\n$a = \"double\" + 'single'\r\n  # ünïcödé — dash\n\tend\n";
  EXPECT_EQ(run_powershell(script, kGenerous), "hello\n");
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].script, script);
  EXPECT_TRUE(calls[0].info.find("switches_ok")->b());
  // The fake counts six arguments and reports its switches as expected, so the script was not
  // split into several arguments.
  EXPECT_EQ(calls[0].info.find("argc")->u(), 6u);
  // Its own process group, so a time-out can kill the whole tree.
  EXPECT_EQ(calls[0].info.find("pgid")->u(), calls[0].info.find("pid")->u());
}

TEST(RunPowerShell, MissingPowerShellAnswersEmptyText) {
  FakePowerShell ps;
  // With no PowerShell to find, the run fails, and the Outlook check reads that failure as "none".
  ps.remove_from_path();
  Result<std::string> run = run_powershell("anything", kGenerous);
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(run.value_or(""), "");  // as every caller reads a failed run
  EXPECT_EQ(get_outlook_type(kGenerous), "none");
}

TEST(RunPowerShell, OutputIsAnsweredUntrimmedWhateverTheExitStatus) {
  FakePowerShell ps;
  // Exit status 3 still answers the output, with its leading spaces and CRLF kept.
  ps.play(R"({"stdout":"  [1]\r\n","exit":3})");
  EXPECT_EQ(run_powershell("x", kGenerous), "  [1]\r\n");
}

TEST(RunPowerShell, StandardErrorIsDiscarded) {
  FakePowerShell ps;
  // Output on stderr alone, with exit 1, answers empty output rather than the error text.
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
  // Builds about 700 KiB of numbered lines with non-ASCII letters, which is far more than a pipe
  // buffer holds.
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
  // A 2 s time-out against a 60 s sleep. The run must fail well within 10 s, answering nothing of
  // what was printed.
  Result<std::string> run = run_powershell("x", 2s);
  EXPECT_FALSE(run.ok());
  EXPECT_EQ(run.value_or(""), "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  long pid = static_cast<long>(calls[0].info.find("pid")->u());
  // Reaped by us: no such process any more, not even a zombie.
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1);
  // ESRCH rather than success shows the pid was waited for, not left as a zombie.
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

// Builds the action for a byte repeated count times; for example, fill("x", 3) gives
// {"byte":"x","count":3}.
std::string fill(const char* byte, std::size_t count) {
  return std::string("{\"byte\":\"") + byte + "\",\"count\":" + std::to_string(count) + "}";
}

// The output, or "error: " and why the run failed.
std::string answer(const Result<std::string>& run) { return run ? *run : "error: " + run.error(); }

// The failure text a run gives once output passes kMaxPowerShellOutput.
constexpr const char* kPastTheCap = "error: powershell printed more than 16 MiB";

// The numbers in a record's list, e.g. its blocked signals.
std::vector<long> numbers(const json::Value* list) {
  std::vector<long> out;
  // A missing or non-array value gives an empty list.
  if (list && list->is_array())
    for (const json::Value& v : list->items()) out.push_back(static_cast<long>(v.i()));
  return out;
}

TEST(RunPowerShell, TheScriptStartsWithItsOwnDescriptorsAndSignalsAndDiesWithItsThread) {
  // The spawning thread blocks what a program's threads block, and the
  // program ignores what a desktop may have it ignore: none of it reaches the script.
  struct sigaction ignore {}, saved_hup {}, saved_usr2 {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Ignores SIGHUP and SIGUSR2 for the whole process, saving the old handlers so they can be
  // restored after the run.
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &saved_hup), 0);
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &saved_usr2), 0);
  sigset_t blocked, before, after;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&blocked, sig);
  // Blocks four signals in this thread only, keeping the earlier mask in before.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);

  FakePowerShell ps;
  ps.print("[]");
  const Result<std::string> run = run_powershell("x", kGenerous);

  // Restores the earlier mask and puts the mask in effect during the run into after.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &after), 0);
  sigaction(SIGHUP, &saved_hup, nullptr);
  sigaction(SIGUSR2, &saved_usr2, nullptr);
  EXPECT_EQ(run.value_or("failed"), "[]");
  // The caller's mask is its own again, no more and no less.
  for (int sig = 1; sig < NSIG; ++sig) {
    const bool wanted = sigismember(&before, sig) == 1 || sigismember(&blocked, sig) == 1;
    EXPECT_EQ(sigismember(&after, sig) == 1, wanted) << "signal " << sig;
  }

  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  const json::Value& info = calls[0].info;
  // The script is set to get SIGKILL when its parent dies, and leads its own process group.
  EXPECT_EQ(info.find("pdeathsig")->i(), SIGKILL);
  EXPECT_EQ(info.find("pgid")->u(), info.find("pid")->u());
  const json::Value* signals = info.find("signals");
  ASSERT_NE(signals, nullptr);
  // Inside the script no signal is blocked, and none of the caller's ignored or blocked signals is
  // ignored.
  EXPECT_EQ(numbers(signals->find("SigBlk")), std::vector<long>{});
  const std::vector<long> ignored = numbers(signals->find("SigIgn"));
  for (long sig : {SIGHUP, SIGUSR2, SIGTERM, SIGINT})
    EXPECT_EQ(std::count(ignored.begin(), ignored.end(), sig), 0) << "ignored in the script: " << sig;

  // 0 is ours, 1 a pipe, 2 /dev/null; no other end of the output pipe.
  const json::Value* fds = info.find("fds");
  ASSERT_NE(fds, nullptr);
  struct stat in {}, null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  const json::Value* fd0 = fds->find("0");
  // When this process has a stdin, the script's descriptor 0 is the same file (same inode).
  // Otherwise the fake reports it as null.
  if (fstat(0, &in) == 0) {
    ASSERT_TRUE(fd0 && fd0->is_array());
    EXPECT_EQ(fd0->items()[2].u(), static_cast<uint64_t>(in.st_ino));
  } else {
    EXPECT_TRUE(fd0 && fd0->is_null());
  }
  const json::Value* fd1 = fds->find("1");
  const json::Value* fd2 = fds->find("2");
  ASSERT_TRUE(fd1 && fd1->is_array() && fd2 && fd2->is_array());
  // Descriptor 1 is a pipe and descriptor 2 is the /dev/null character device, matched by its
  // device number.
  EXPECT_EQ(fd1->items()[0].s(), "pipe");
  EXPECT_EQ(fd2->items()[0].s(), "char");
  EXPECT_EQ(fd2->items()[1].u(), static_cast<uint64_t>(null.st_rdev));
  for (const json::Value& other : fds->find("others")->items()) {
    // No other descriptor in the script refers to the same pipe inode as its stdout.
    EXPECT_FALSE(other.items()[1].s() == "pipe" && other.items()[3].u() == fd1->items()[2].u())
        << "descriptor " << other.items()[0].i() << " is the output pipe too";
  }
}

TEST(RunPowerShell, AScriptDiesWithAProgramKilledOutright) {
  FakePowerShell ps;
  ps.play(R"({"sleep":3600})");
  // A program of its own, killed while its script runs. Not a death test:
  // a script that outlived it would hold the death test's pipe open.
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    (void)run_powershell("x", kNever);
    _exit(0);
  }
  const std::optional<json::Value> info = ps.wait_for_record();
  // Kills the program as soon as the script has reported, then reaps it. The pdeathsig checked
  // above should have taken the script with it.
  kill(program, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(info) << "the script did not start";
  const long pid = static_cast<long>(info->find("pid")->u());
  EXPECT_TRUE(process_gone(pid));
  kill(static_cast<pid_t>(pid), SIGKILL);  // a failed case leaves no sleeper behind
}

TEST(RunPowerShell, PowerShellIsFoundOnThePathAsTheShellFindsIt) {
  FakePowerShell ps;
  ps.print("found");
  const std::filesystem::path fixtures = std::filesystem::path(BM_SOURCE_DIR) / "tests" / "fixtures";
  const std::filesystem::path unrunnable = ps.root() / "unrunnable";
  std::filesystem::create_directories(unrunnable);
  testing::write_file(unrunnable / "powershell", "#!/bin/sh\necho wrong\n");
  // Mode 0644 leaves this powershell without an execute bit.
  ASSERT_EQ(chmod((unrunnable / "powershell").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* answer;
  } cases[] = {
      {"a folder that is not there, then the stand-in", (ps.root() / "nowhere").string() + ":" + fixtures.string(),
       "found"},
      {"one that cannot run, then the stand-in", unrunnable.string() + ":" + fixtures.string(), "found"},
      {"only one that cannot run", unrunnable.string(), "error: cannot start powershell"},
      {"none", (ps.root() / "nowhere").string(), "error: cannot start powershell"},
  };
  for (const Case& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(answer(run_powershell("x", kGenerous)), c.answer) << c.what;
  }
}

TEST(RunPowerShell, PastTheMostRunsAtOnceARunFailsWithoutStarting) {
  FakePowerShell ps;
  ps.print("ran");
  {
    // Holding kMaxChildGroups slots fills the table, so the next run is refused before any process
    // starts.
    std::deque<ChildGroupSlot> taken(kMaxChildGroups);  // the places of that many runs going on
    for (const ChildGroupSlot& slot : taken) ASSERT_EQ(slot.taken(), ChildGroupSlot::Taken::Yes);
    EXPECT_EQ(answer(run_powershell("x", kGenerous)), "error: too many powershell runs at once");
    EXPECT_EQ(ps.started(), 0u);
    // Freeing one slot lets exactly one run through.
    taken.pop_back();
    EXPECT_EQ(answer(run_powershell("x", kGenerous)), "ran");
  }
  EXPECT_EQ(answer(run_powershell("x", kGenerous)), "ran");
  // Only the two runs that got a slot started a script.
  EXPECT_EQ(ps.started(), 2u);
}


TEST(RunPowerShell, OutputUpToTheCapIsAnsweredAndOneByteMoreIsAFailedRun) {
  FakePowerShell ps;
  // Exactly kMaxPowerShellOutput bytes are answered in full, while one byte more fails the whole
  // run.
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
    // kNever means the runner itself must end the over-cap run, and must do so before the call
    // returns.
    EXPECT_EQ(answer(run_powershell("x", kNever)), c.answer) << c.what;
    auto calls = ps.calls();
    ASSERT_FALSE(calls.empty()) << c.what;
    EXPECT_TRUE(reaped(static_cast<long>(calls.back().info.find("pid")->u()))) << c.what;
    // The group child was started to live an hour, so its absence shows the runner ended the
    // group.
    EXPECT_TRUE(process_gone(static_cast<long>(calls.back().info.find("group_child")->u()))) << c.what;
  }
}

TEST(RunPowerShell, SeveralRunsAtOnce) {
  FakePowerShell ps;
  ps.print("same\n");
  std::string a, b;
  // Two threads run at once, and each gets the full output of its own script.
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

// The word is trimmed and lower-cased. An unknown word, two words or nothing at all reads as
// "none", and non-breaking and em spaces count as white space.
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
  // 8 MiB of padding after the word. Whitespace padding still decides the answer and other padding
  // makes it "none". Spaces up to the cap, plus the word's seven bytes, put the run past the cap,
  // so it fails.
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
  // The check answers and ends the child left in the script's group, even with a time-out that is
  // never reached.
  EXPECT_EQ(get_outlook_type(kNever), "classic");
  auto calls = ps.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(process_gone(static_cast<long>(calls[0].info.find("group_child")->u())));
}

TEST(OutlookType, ADescendantHoldingTheOutputOpenLeavesTheWordPrintedBeforeTheExit) {
  FakePowerShell ps;
  ps.play(R"({"stdout":"classic","background":60})");
  // The word printed before the script exits is the answer, although a grandchild still holds the
  // output open.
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
  // The word was printed, but the 300 ms time-out fails the run, so the check reads "none".
  EXPECT_EQ(get_outlook_type(300ms), "none");
}

}  // namespace
}  // namespace bm
