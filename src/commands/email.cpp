#include "commands/handlers.h"

namespace bm::cmd {

Reply get_pending_emails(CommandContext&, Args&) { return not_implemented("get_pending_emails"); }
Reply hide_email_popup(CommandContext&, Args&) { return not_implemented("hide_email_popup"); }
Reply get_email_suggestions(CommandContext&, Args&) { return not_implemented("get_email_suggestions"); }
Reply dismiss_email_item(CommandContext&, Args&) { return not_implemented("dismiss_email_item"); }
Reply log_email_batch(CommandContext&, Args&) { return not_implemented("log_email_batch"); }
Reply get_logged_emails(CommandContext&, Args&) { return not_implemented("get_logged_emails"); }
Reply update_email_log_times(CommandContext&, Args&) { return not_implemented("update_email_log_times"); }

}  // namespace bm::cmd
