#include "commands/handlers.h"

namespace bm::cmd {

Reply get_app_settings(CommandContext&, Args&) { return not_implemented("get_app_settings"); }
Reply set_app_setting(CommandContext&, Args&) { return not_implemented("set_app_setting"); }

}  // namespace bm::cmd
