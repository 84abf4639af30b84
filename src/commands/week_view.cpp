#include "commands/handlers.h"

namespace bm::cmd {

Reply get_week_view(CommandContext&, Args&) { return not_implemented("get_week_view"); }

}  // namespace bm::cmd
