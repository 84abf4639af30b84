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

// The backup's two commands with the file carried as bytes instead of as a
// JSON string; every answer and error text is that of the JSON form.
// export_data reads its arguments as the JSON form does and answers the
// file's text itself; import_data takes the file's bytes as its content, read
// as the page reads a chosen file as text.
Reply export_data_bytes(CommandContext& ctx, const CallArgs& args);
Reply import_data_bytes(CommandContext& ctx, std::string file);

// The shell's text for a name that no handler bears.
std::string command_not_found(std::string_view name);

}  // namespace bm
