#include "commands/handlers.h"

namespace bm::cmd {

Reply get_client_progress(CommandContext&, Args&) { return not_implemented("get_client_progress"); }
Reply get_weekly_totals(CommandContext&, Args&) { return not_implemented("get_weekly_totals"); }
Reply get_hours_distribution(CommandContext&, Args&) { return not_implemented("get_hours_distribution"); }

}  // namespace bm::cmd
