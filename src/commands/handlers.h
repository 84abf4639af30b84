// Every command handler; each group's file defines its own.
#pragma once

#include "commands/dispatcher.h"
#include "commands/frame.h"

namespace bm::cmd {

using Handler = Reply (*)(CommandContext& ctx, Args& args);

// clients.cpp
Reply get_clients(CommandContext&, Args&);
Reply create_client(CommandContext&, Args&);
Reply update_client(CommandContext&, Args&);
Reply delete_client(CommandContext&, Args&);
// presets.cpp
Reply get_presets(CommandContext&, Args&);
Reply create_preset(CommandContext&, Args&);
Reply update_preset(CommandContext&, Args&);
Reply delete_preset(CommandContext&, Args&);
// templates.cpp
Reply get_templates(CommandContext&, Args&);
Reply create_template(CommandContext&, Args&);
Reply update_template(CommandContext&, Args&);
Reply delete_template(CommandContext&, Args&);
// logs.cpp
Reply create_log(CommandContext&, Args&);
Reply delete_log(CommandContext&, Args&);
Reply delete_logs(CommandContext&, Args&);
Reply update_log(CommandContext&, Args&);
// week_view.cpp
Reply get_week_view(CommandContext&, Args&);
// reports.cpp
Reply get_client_progress(CommandContext&, Args&);
Reply get_weekly_totals(CommandContext&, Args&);
Reply get_hours_distribution(CommandContext&, Args&);
// settings.cpp
Reply get_app_settings(CommandContext&, Args&);
Reply set_app_setting(CommandContext&, Args&);
// migration.cpp
Reply export_data(CommandContext&, Args&);
Reply import_data(CommandContext&, Args&);
// outlook.cpp
Reply get_outlook_type(CommandContext&, Args&);
Reply get_outlook_suggestions(CommandContext&, Args&);
Reply log_from_suggestion(CommandContext&, Args&);
Reply dismiss_calendar_item(CommandContext&, Args&);
// email.cpp
Reply get_pending_emails(CommandContext&, Args&);
Reply hide_email_popup(CommandContext&, Args&);
Reply get_email_suggestions(CommandContext&, Args&);
Reply dismiss_email_item(CommandContext&, Args&);
Reply log_email_batch(CommandContext&, Args&);
Reply get_logged_emails(CommandContext&, Args&);
Reply update_email_log_times(CommandContext&, Args&);

// The two steps of the reads of the mail client (see MailRead).
Result<MailRead> plan_outlook_type(const CommandContext&, Args&);
Result<MailRead> plan_outlook_suggestions(const CommandContext&, Args&);
Result<MailRead> plan_email_suggestions(const CommandContext&, Args&);
Reply answer_outlook_type(const std::string& printed);
Reply answer_outlook_suggestions(CommandContext&, const std::string& printed);
Reply answer_email_suggestions(CommandContext&, const std::string& printed);
// Both steps at once: the script's run, then its answer.
Reply read_mail_now(CommandContext&, Result<MailRead> read);

// The temporary answer of a handler that is not built yet.
Reply not_implemented(std::string_view name);

}  // namespace bm::cmd
