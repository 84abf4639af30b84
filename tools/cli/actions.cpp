// The development actions of `batch` (a line ":NAME" runs one). One line each:
//   BM_CLI_ACTION(NAME, function taking CommandContext&);
#include "cli.h"

namespace bm::cli {}  // namespace bm::cli
