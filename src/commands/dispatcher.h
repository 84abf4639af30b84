// Routes one page call to its handler by name.
#pragma once

#include <chrono>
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

// The commands that read the mail client (get_outlook_type,
// get_outlook_suggestions, get_email_suggestions) come in two steps: a
// script, which may run for tens of seconds and touches no data, and a data
// part that matches what it printed against the clients and leaves out the
// dismissed items. dispatch_command runs both in turn; the window's shell
// runs them apart, so that no other command waits on a script and the data
// part sees every write asked before its answer.
struct MailRead {
  enum class Kind { OutlookType, Calendar, SentMail };
  Kind kind = Kind::OutlookType;
  std::string script;
  std::chrono::milliseconds timeout{0};
};

bool is_mail_read(std::string_view name);
// The read that a call of one of them asks for, its arguments read here; or
// the call's error (a missing or malformed argument), with nothing to run.
Result<MailRead> plan_mail_read(const CommandContext& ctx, std::string_view name, const CallArgs& args);
// The answer of `read` from what its script printed; a run that failed
// reads as nothing printed.
Reply answer_mail_read(CommandContext& ctx, const MailRead& read, const Result<std::string>& printed);

// The shell's text for a name that no handler bears.
std::string command_not_found(std::string_view name);

}  // namespace bm
