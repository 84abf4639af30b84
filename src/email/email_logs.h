// Time logs made from sent e-mails: writing a batch, listing a week's logs
// with their e-mails, and re-allocating the minutes of one log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "status.h"

namespace bm {

class Database;

struct EmailLogItem {
  std::string conversation_id;
  std::string subject;
  std::string sent_on;
  int64_t minutes_assigned = 0;
};

struct LoggedEmailGroup {
  int64_t log_id = 0;
  int64_t client_id = 0;  // 0 when the log has no client
  std::string client_name;
  std::string date;
  double total_hours = 0;
  std::vector<EmailLogItem> emails;
};

void write_json(std::string& out, const EmailLogItem& item);
void write_json(std::string& out, const LoggedEmailGroup& group);

namespace email {

// Minutes as hours with two decimals, halves away from zero.
double minutes_to_hours(int64_t minutes);

// "Emails: " and the subjects joined with "; ".
std::string batch_note(const std::vector<std::string_view>& subjects);

// One log per (client, date), an email_log_items row and a dismissal per
// e-mail, all in one transaction: a failure leaves nothing of the batch and
// answers the database's message.
Status log_batch(Database& db, const std::vector<EmailBatchEntry>& entries);

// The week's logs that have e-mail rows, by date and client name.
Result<std::vector<LoggedEmailGroup>> logged_emails(Database& db, std::string_view week_start);

// New minutes for some of a log's e-mails, then the log's hours and note
// rebuilt from all of its rows; one transaction.
Status reallocate_minutes(Database& db, int64_t log_id, const std::vector<EmailTimeUpdate>& updates);

}  // namespace email
}  // namespace bm
