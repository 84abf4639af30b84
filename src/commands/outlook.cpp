#include "commands/handlers.h"

namespace bm::cmd {

Reply get_outlook_type(CommandContext&, Args&) { return not_implemented("get_outlook_type"); }
Reply get_outlook_suggestions(CommandContext&, Args&) { return not_implemented("get_outlook_suggestions"); }
Reply log_from_suggestion(CommandContext&, Args&) { return not_implemented("log_from_suggestion"); }
Reply dismiss_calendar_item(CommandContext&, Args&) { return not_implemented("dismiss_calendar_item"); }

}  // namespace bm::cmd
