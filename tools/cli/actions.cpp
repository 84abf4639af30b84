// The development actions of `batch` (a line ":NAME" runs one). One line each:
//   BM_CLI_ACTION(NAME, function taking CommandContext&);
#include "background.h"
#include "cli.h"

namespace bm::cli {

BM_CLI_ACTION(poll, bm::email_poll_pass);
BM_CLI_ACTION(remind, bm::reminder_pass);

}  // namespace bm::cli
