// Routes one page call to its handler by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/frame.h"
#include "context.h"

namespace bm {

// The number of commands and their names, in table order.
extern const std::string_view kCommandNames[35];

// Answers the call when `name` is one of the 35 commands; nullopt when no
// handler bears it (the caller then answers "Command NAME not found").
std::optional<Reply> dispatch_command(CommandContext& ctx, std::string_view name, const CallArgs& args);

// The shell's text for a name that no handler bears.
std::string command_not_found(std::string_view name);

}  // namespace bm
