#include "commands/handlers.h"

namespace bm::cmd {

Reply get_templates(CommandContext&, Args&) { return not_implemented("get_templates"); }
Reply create_template(CommandContext&, Args&) { return not_implemented("create_template"); }
Reply update_template(CommandContext&, Args&) { return not_implemented("update_template"); }
Reply delete_template(CommandContext&, Args&) { return not_implemented("delete_template"); }

}  // namespace bm::cmd
