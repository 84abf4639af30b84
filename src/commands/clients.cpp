#include "commands/handlers.h"

namespace bm::cmd {

Reply get_clients(CommandContext&, Args&) { return not_implemented("get_clients"); }
Reply create_client(CommandContext&, Args&) { return not_implemented("create_client"); }
Reply update_client(CommandContext&, Args&) { return not_implemented("update_client"); }
Reply delete_client(CommandContext&, Args&) { return not_implemented("delete_client"); }

}  // namespace bm::cmd
