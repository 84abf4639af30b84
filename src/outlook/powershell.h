// Runs one Outlook script through PowerShell and answers what it printed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "status.h"

namespace bm {

// The most output a script may print: one that prints more has failed.
inline constexpr std::size_t kMaxPowerShellOutput = 16 * 1024 * 1024;

// Spawns "powershell" from PATH with the script as one argument, in its own
// process group, standard error discarded. Answers the decoded standard
// output, untrimmed. Fails when it cannot be started or read, when it has not
// exited by the time-out, and past kMaxPowerShellOutput. After the exit, a
// descendant that keeps the output open delays the answer by a short grace. However the run ends, the rest of
// the process group is killed and the child reaped. However the program ends,
// the group goes with it (Quit, an end signal, a lost display, a crash), or
// at least the child (kill -9). Fails at once, starting nothing, once
// end_powershell_runs has been called.
Result<std::string> run_powershell(std::string_view script, std::chrono::milliseconds timeout);

// The program ends: kills the process group of every script running now, as
// their time-outs would, and makes every run from now on fail at once. The
// runs it ends fail, their output dropped. From any thread, a signal
// handler's too; once for good.
void end_powershell_runs();

// The script that tells which Outlook runs.
extern const std::string_view kOutlookTypeScript;

// "classic", "new" or "none": what the script printed, read as that word.
std::string outlook_type_of(std::string_view printed);

// Runs the script and reads its answer; a run that fails reads as "none".
std::string get_outlook_type(std::chrono::milliseconds timeout);

}  // namespace bm
