// The e-mails the user sent in a time window, read from Outlook's Sent Items.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace bm {

struct EmailSuggestion {
  std::string id;  // Outlook's conversation id, never empty
  std::string subject;
  std::string sent_on;
  std::vector<std::string> recipients;
  std::optional<int64_t> matched_client_id;
  std::optional<std::string> matched_client_name;
  std::string match_reason;
};

void write_json(std::string& out, const EmailSuggestion& s);

// The script for the window [start, end], or [start, start + 7 days] without
// an end. The caller has checked both texts with outlook::is_script_date.
std::string sent_mail_script(std::string_view start, const std::optional<std::string>& end);

// What the script printed, as suggestions in printed order; an empty list for
// anything that is not the expected JSON. With `dedupe`, only the first e-mail
// of each conversation stays.
std::vector<EmailSuggestion> read_sent_mail_output(std::string_view output, const std::vector<Client>& clients,
                                                   bool dedupe);

// Never fails: a malformed start or end gives an empty list without running
// anything; so does every PowerShell or Outlook failure.
std::vector<EmailSuggestion> fetch_sent_emails(const std::vector<Client>& clients, std::string_view start,
                                               const std::optional<std::string>& end, bool dedupe,
                                               std::chrono::milliseconds timeout);

}  // namespace bm
