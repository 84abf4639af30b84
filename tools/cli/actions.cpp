// The development actions of `batch` (a line ":NAME" runs one). One line each:
//   BM_CLI_ACTION(NAME, function taking CommandContext&);
#include "app/reminder.h"
#include "cli.h"
#include "email/poll.h"

namespace bm::cli {

BM_CLI_ACTION(poll, bm::email_poll_pass);
BM_CLI_ACTION(remind, bm::reminder_pass);

}  // namespace bm::cli
