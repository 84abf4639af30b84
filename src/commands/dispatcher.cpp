/*
 * Maps a command name to its handler by an exact, linear search over a fixed table of 35 entries,
 * and hands the handler an Args reader bound to that name. The three mail-client reads have a
 * second table of planners. plan_mail_read turns a call into a script with its kind and timeout,
 * and answer_mail_read turns what the script printed into the reply for that kind. read_mail_now
 * chains both for callers that run them together.
 */
#include "commands/dispatcher.h"

#include <string>

#include "commands/handlers.h"
#include "outlook/powershell.h"

namespace bm {

namespace {

struct Entry {
  std::string_view name;
  cmd::Handler handler;
};

// Table order; the comparison is exact and byte for byte.
constexpr Entry kTable[35] = {
    {"get_clients", cmd::get_clients},
    {"create_client", cmd::create_client},
    {"update_client", cmd::update_client},
    {"delete_client", cmd::delete_client},
    {"get_presets", cmd::get_presets},
    {"create_preset", cmd::create_preset},
    {"update_preset", cmd::update_preset},
    {"delete_preset", cmd::delete_preset},
    {"get_templates", cmd::get_templates},
    {"create_template", cmd::create_template},
    {"update_template", cmd::update_template},
    {"delete_template", cmd::delete_template},
    {"create_log", cmd::create_log},
    {"delete_log", cmd::delete_log},
    {"delete_logs", cmd::delete_logs},
    {"update_log", cmd::update_log},
    {"get_week_view", cmd::get_week_view},
    {"get_client_progress", cmd::get_client_progress},
    {"get_weekly_totals", cmd::get_weekly_totals},
    {"get_hours_distribution", cmd::get_hours_distribution},
    {"get_app_settings", cmd::get_app_settings},
    {"set_app_setting", cmd::set_app_setting},
    {"export_data", cmd::export_data},
    {"import_data", cmd::import_data},
    {"get_outlook_type", cmd::get_outlook_type},
    {"get_pending_emails", cmd::get_pending_emails},
    {"hide_email_popup", cmd::hide_email_popup},
    {"get_email_suggestions", cmd::get_email_suggestions},
    {"dismiss_email_item", cmd::dismiss_email_item},
    {"get_outlook_suggestions", cmd::get_outlook_suggestions},
    {"log_from_suggestion", cmd::log_from_suggestion},
    {"dismiss_calendar_item", cmd::dismiss_calendar_item},
    {"log_email_batch", cmd::log_email_batch},
    {"get_logged_emails", cmd::get_logged_emails},
    {"update_email_log_times", cmd::update_email_log_times},
};

}  // namespace

// Indexes 0 to 34 copy kTable's names in place, so the list keeps table order; an entry added to
// kTable also needs its index here and a larger size in both arrays and the header.
const std::string_view kCommandNames[35] = {
    kTable[0].name,  kTable[1].name,  kTable[2].name,  kTable[3].name,  kTable[4].name,
    kTable[5].name,  kTable[6].name,  kTable[7].name,  kTable[8].name,  kTable[9].name,
    kTable[10].name, kTable[11].name, kTable[12].name, kTable[13].name, kTable[14].name,
    kTable[15].name, kTable[16].name, kTable[17].name, kTable[18].name, kTable[19].name,
    kTable[20].name, kTable[21].name, kTable[22].name, kTable[23].name, kTable[24].name,
    kTable[25].name, kTable[26].name, kTable[27].name, kTable[28].name, kTable[29].name,
    kTable[30].name, kTable[31].name, kTable[32].name, kTable[33].name, kTable[34].name,
};

std::optional<Reply> dispatch_command(CommandContext& ctx, std::string_view name, const CallArgs& args) {
  for (const Entry& e : kTable) {
    // The first match ends the search; every name in kTable is distinct, so the order only decides
    // how many comparisons a call costs.
    if (e.name == name) {
      Args reader(e.name, args);
      return e.handler(ctx, reader);
    }
  }
  return std::nullopt;
}

namespace {

struct MailEntry {
  std::string_view name;
  Result<MailRead> (*plan)(const CommandContext&, Args&);
};

// Only these three names take the two-step path; each planner reads its own arguments before any
// script exists.
constexpr MailEntry kMailReads[3] = {
    {"get_outlook_type", cmd::plan_outlook_type},
    {"get_outlook_suggestions", cmd::plan_outlook_suggestions},
    {"get_email_suggestions", cmd::plan_email_suggestions},
};

}  // namespace

bool is_mail_read(std::string_view name) {
  for (const MailEntry& e : kMailReads)
    if (e.name == name) return true;
  return false;
}

Result<MailRead> plan_mail_read(const CommandContext& ctx, std::string_view name, const CallArgs& args) {
  for (const MailEntry& e : kMailReads) {
    if (e.name == name) {
      Args reader(e.name, args);
      return e.plan(ctx, reader);
    }
  }
  // A name outside kMailReads gets the unknown-command text, e.g. "Command get_clients not found",
  // even when dispatch_command knows that name.
  return Error{command_not_found(name)};
}

Reply answer_mail_read(CommandContext& ctx, const MailRead& read, const Result<std::string>& printed) {
  // A failed run is answered as if the script printed nothing, so each answer function always gets
  // text; the static empty string keeps the reference valid past this call.
  static const std::string kNothing;
  const std::string& text = printed ? *printed : kNothing;
  switch (read.kind) {
    case MailRead::Kind::OutlookType:
      return cmd::answer_outlook_type(text);
    case MailRead::Kind::Calendar:
      return cmd::answer_outlook_suggestions(ctx, text);
    case MailRead::Kind::SentMail:
      return cmd::answer_email_suggestions(ctx, text);
  }
  // Reached only by a kind value outside the enum's three, since every listed case returns.
  return Reply::error(command_not_found("?"));
}

namespace cmd {
Reply read_mail_now(CommandContext& ctx, Result<MailRead> read) {
  // A planning error, such as a missing or malformed argument, answers before any script runs.
  if (!read) return Reply(read.take_error());
  return answer_mail_read(ctx, *read, run_powershell(read->script, read->timeout));
}
}  // namespace cmd

std::string command_not_found(std::string_view name) {
  std::string s = "Command ";
  s += name;
  s += " not found";
  return s;
}

namespace cmd {
Reply not_implemented(std::string_view name) {
  return Reply::error("not implemented: " + std::string(name));
}
}  // namespace cmd

}  // namespace bm
