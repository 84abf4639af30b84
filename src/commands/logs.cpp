#include "commands/handlers.h"

namespace bm::cmd {

Reply create_log(CommandContext&, Args&) { return not_implemented("create_log"); }
Reply delete_log(CommandContext&, Args&) { return not_implemented("delete_log"); }
Reply delete_logs(CommandContext&, Args&) { return not_implemented("delete_logs"); }
Reply update_log(CommandContext&, Args&) { return not_implemented("update_log"); }

}  // namespace bm::cmd
