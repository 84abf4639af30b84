// Runs one Outlook script through PowerShell and answers what it printed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "status.h"

namespace bm {

// Spawns "powershell" from PATH with the script as one argument, in its own
// process group, standard error discarded. Answers the decoded standard
// output, untrimmed. Fails when it cannot be started or read, and at the
// time-out (the whole process group is killed then, and the child reaped).
Result<std::string> run_powershell(std::string_view script, std::chrono::milliseconds timeout);

// The script that tells which Outlook runs.
extern const std::string_view kOutlookTypeScript;

// "classic", "new" or "none".
std::string get_outlook_type(std::chrono::milliseconds timeout);

}  // namespace bm
