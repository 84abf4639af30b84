#include "commands/handlers.h"

namespace bm::cmd {

Reply export_data(CommandContext&, Args&) { return not_implemented("export_data"); }
Reply import_data(CommandContext&, Args&) { return not_implemented("import_data"); }

}  // namespace bm::cmd
