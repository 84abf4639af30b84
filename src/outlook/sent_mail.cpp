/*
 * Builds a PowerShell script that lists the Sent Items of a time window, runs it, and turns its
 * JSON into EmailSuggestion values matched to clients. fetch_sent_emails checks both dates, hands
 * the script to run_powershell and passes the printed text to read_sent_mail_output. That function
 * reads four text fields per object through read_ps_objects, can keep only the first row of each
 * conversation id, and asks match_client for a client. write_json writes one suggestion back out
 * as a JSON object.
 */
#include "outlook/sent_mail.h"

#include <unordered_set>

#include "json/json.h"
#include "outlook/match.h"
#include "outlook/powershell.h"
#include "outlook/ps_output.h"
#include "outlook/text.h"

namespace bm {

// Members come in a fixed order: id, subject, sent_on, recipients, then what write_match_members
// appends.
void write_json(std::string& out, const EmailSuggestion& s) {
  out += "{\"id\":";
  json::write_string(out, s.id);
  out += ",\"subject\":";
  json::write_string(out, s.subject);
  out += ",\"sent_on\":";
  json::write_string(out, s.sent_on);
  out += ",\"recipients\":";
  json::write_string_list(out, s.recipients);
  write_match_members(out, s.matched_client_id, s.matched_client_name, s.match_reason);
  out += '}';
}

std::string sent_mail_script(std::string_view start, const std::optional<std::string>& end) {
  std::string s = "\n";
  s += "$us    = [System.Globalization.CultureInfo]::GetCultureInfo(\"en-US\")\n";
  // The dates go between double quotes in the script. Callers have passed them through
  // is_script_date, so they hold only digits, '-', 'T', ':' and 'Z'.
  s += "$start = [DateTime]::Parse(\"";
  s += start;
  s += "\")\n";
  if (end) {
    s += "$end = [DateTime]::Parse(\"";
    s += *end;
    s += "\")\n";
  } else {
    // Without an end, the window runs seven days: a start of "2024-03-01" reaches "2024-03-08" at
    // the same time of day.
    s += "$end = $start.AddDays(7)\n";
  }
  // The Items are sorted on SentOn with the descending flag set, so rows come newest first. Both
  // bounds are written in the en-US "g" pattern, so the Restrict filter does not depend on the
  // user's culture. Recipient addresses without '@' are dropped. An empty result and any exception
  // both print "[]".
  s +=
      "try {\n"
      "    $ol = [Runtime.InteropServices.Marshal]::GetActiveObject(\"Outlook.Application\")\n"
      "    $ns   = $ol.Session\n"
      "    $sent = $ns.GetDefaultFolder(5)\n"
      "    $items = $sent.Items\n"
      "    $items.Sort(\"[SentOn]\", $true)\n"
      "    $filter = \"[SentOn] >= '{0}' AND [SentOn] <= '{1}'\" -f $start.ToString(\"g\", $us), "
      "$end.ToString(\"g\", $us)\n"
      "    $restricted = $items.Restrict($filter)\n"
      "    $result = @()\n"
      "    foreach ($item in $restricted) {\n"
      "        if ($item.Class -ne 43) { continue }\n"
      "        $addrs = @()\n"
      "        foreach ($r in $item.Recipients) {\n"
      "            $a = $r.Address\n"
      "            if ($a -match \"@\") { $addrs += $a }\n"
      "        }\n"
      "        $result += [PSCustomObject]@{\n"
      "            ConversationId = $item.ConversationID\n"
      "            Subject        = $item.Subject\n"
      "            SentOn         = $item.SentOn.ToString(\"o\")\n"
      "            Recipients     = ($addrs -join \",\")\n"
      "        }\n"
      "    }\n"
      "    if ($result.Count -eq 0) { \"[]\" } else { $result | ConvertTo-Json -Compress }\n"
      "} catch { \"[]\" }\n";
  return s;
}

std::vector<EmailSuggestion> read_sent_mail_output(std::string_view output, const std::vector<Client>& clients,
                                                   bool dedupe) {
  using outlook::FieldKind;
  // This order fixes the row indexes read below: 0 conversation, 1 subject, 2 sent_on, 3
  // recipients.
  static const std::vector<outlook::PsField> kFields = {
      {"ConversationId", FieldKind::Text},
      {"Subject", FieldKind::Text},
      {"SentOn", FieldKind::Text},
      {"Recipients", FieldKind::Text},
  };
  Result<std::vector<outlook::PsRow>> rows = outlook::read_ps_objects(output, kFields);
  if (!rows) return {};  // output that is not the expected JSON reads as no e-mail

  std::vector<EmailSuggestion> out;
  std::unordered_set<std::string> seen;
  for (auto& row : *rows) {
    outlook::PsValue& conversation = row[0];
    outlook::PsValue& subject = row[1];
    outlook::PsValue& sent_on = row[2];
    outlook::PsValue& recipients = row[3];
    // Rows without a conversation id are skipped, which is what keeps EmailSuggestion::id
    // non-empty.
    if (!conversation.present || conversation.text.empty()) continue;
    // insert answers false for an id already kept, so the first printed row wins; the script sorts
    // newest first, so that is the latest e-mail of the conversation.
    if (dedupe && !seen.insert(conversation.text).second) continue;
    EmailSuggestion s;
    // Moving out of the row is sound because each row is read only once.
    s.id = std::move(conversation.text);
    s.subject = std::move(subject.text);
    s.sent_on = std::move(sent_on.text);
    // "a@x, b@y" gives two addresses; an absent or null Recipients leaves the list empty.
    if (recipients.present) s.recipients = outlook::split_addresses(recipients.text);
    ClientMatch m = match_client(s.subject, s.recipients, clients);
    s.matched_client_id = m.client_id;
    s.matched_client_name = std::move(m.client_name);
    s.match_reason = std::move(m.reason);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<EmailSuggestion> fetch_sent_emails(const std::vector<Client>& clients, std::string_view start,
                                               const std::optional<std::string>& end, bool dedupe,
                                               std::chrono::milliseconds timeout) {
  if (!outlook::is_script_date(start) || (end && !outlook::is_script_date(*end))) return {};
  // A run that fails reads as no output: no e-mail.
  const std::string output = run_powershell(sent_mail_script(start, end), timeout).value_or(std::string());
  return read_sent_mail_output(output, clients, dedupe);
}

}  // namespace bm
