#include "commands/handlers.h"

namespace bm::cmd {

Reply get_presets(CommandContext&, Args&) { return not_implemented("get_presets"); }
Reply create_preset(CommandContext&, Args&) { return not_implemented("create_preset"); }
Reply update_preset(CommandContext&, Args&) { return not_implemented("update_preset"); }
Reply delete_preset(CommandContext&, Args&) { return not_implemented("delete_preset"); }

}  // namespace bm::cmd
