/*
 * Builds the PowerShell script that lists a week of Outlook appointments, reads its JSON output
 * back into CalendarSuggestion records, and writes those records as JSON. read_ps_objects parses
 * the output against six named fields, and their order fixes the row indexes used below. Each row
 * gets its duration rounded, its attendees split, an id and a client match from match_client. A
 * parse failure gives an empty list rather than an error.
 */
#include "outlook/calendar.h"

#include <cmath>
#include <limits>

#include "json/json.h"
#include "outlook/match.h"
#include "outlook/ps_output.h"
#include "outlook/text.h"
#include "rounding.h"

namespace bm {

// write_match_members supplies its own leading commas and places the match members between
// duration_hours and attendees.
void write_json(std::string& out, const CalendarSuggestion& s) {
  out += "{\"id\":";
  json::write_string(out, s.id);
  out += ",\"subject\":";
  json::write_string(out, s.subject);
  out += ",\"start_time\":";
  json::write_string(out, s.start_time);
  out += ",\"end_time\":";
  json::write_string(out, s.end_time);
  out += ",\"duration_hours\":";
  json::write_f64(out, s.duration_hours);
  write_match_members(out, s.matched_client_id, s.matched_client_name, s.match_reason);
  out += ",\"attendees\":";
  json::write_string_list(out, s.attendees);
  out += '}';
}

// The date is pasted between double quotes in the script with no escaping, so the caller's format
// check is what keeps it a plain date.
std::string calendar_script(std::string_view date) {
  std::string s = "\n";
  s += "$us    = [System.Globalization.CultureInfo]::GetCultureInfo(\"en-US\")\n";
  s += "$start = [DateTime]::Parse(\"";
  s += date;
  s += "\")\n";
  // Dates in the filter are formatted with the en-US culture, so the filter text does not depend
  // on the machine's locale. The empty catch swallows any COM failure, so the script then prints
  // "[]".
  s +=
      "$end   = $start.AddDays(7)\n"
      "$result = @()\n"
      "\n"
      "# Classic Outlook COM \xE2\x80\x94 only attaches to an already-running instance, never starts Outlook\n"
      "try {\n"
      "    $ol = [Runtime.InteropServices.Marshal]::GetActiveObject(\"Outlook.Application\")\n"
      "    $ns  = $ol.Session\n"
      "    $cal = $ns.GetDefaultFolder(9)\n"
      "    $items = $cal.Items\n"
      "    $items.IncludeRecurrences = $true\n"
      "    $items.Sort(\"[Start]\")\n"
      "    $filter = \"[Start] >= '{0}' AND [Start] <= '{1}'\" -f $start.ToString(\"g\", $us), "
      "$end.ToString(\"g\", $us)\n"
      "    $restricted = $items.Restrict($filter)\n"
      "    foreach ($item in $restricted) {\n"
      "        $addrs = @()\n"
      "        foreach ($r in $item.Recipients) { $addrs += $r.Address }\n"
      "        $result += [PSCustomObject]@{\n"
      "            Id           = \"$($item.EntryID)_$($item.Start.ToString('yyyyMMddHHmm'))\"\n"
      "            Subject      = $item.Subject\n"
      "            StartTime    = $item.Start.ToString(\"o\")\n"
      "            EndTime      = $item.End.ToString(\"o\")\n"
      "            DurationMins = $item.Duration\n"
      "            Attendees    = ($addrs -join \",\")\n"
      "        }\n"
      "    }\n"
      "} catch {}\n"
      "\n"
      "if ($result.Count -eq 0) { \"[]\" } else { $result | ConvertTo-Json -Compress }\n";
  return s;
}

double quarter_hours(double minutes) {
  // Rounds up: 50 minutes gives ceil(3.33) = 4 quarters, 1.0 hours; 20 minutes gives 0.5; -10
  // gives 0.
  double q = std::ceil(minutes / 15.0);
  int64_t quarters;
  // NaN becomes 0 and values beyond int64 are clamped before the cast, since casting an
  // out-of-range double to int64_t is undefined.
  if (std::isnan(q)) quarters = 0;
  else if (q >= 9223372036854775807.0) quarters = std::numeric_limits<int64_t>::max();
  else if (q <= -9223372036854775808.0) quarters = std::numeric_limits<int64_t>::min();
  else quarters = static_cast<int64_t>(q);
  return round2(static_cast<double>(quarters) * 15.0 / 60.0);
}

std::vector<CalendarSuggestion> read_calendar_output(std::string_view output, const std::vector<Client>& clients) {
  using outlook::FieldKind;
  // The order here fixes row[0] as Id through row[5] as Attendees; the list is static, so it is
  // built once.
  static const std::vector<outlook::PsField> kFields = {
      {"Id", FieldKind::Text},        {"Subject", FieldKind::Text},      {"StartTime", FieldKind::Text},
      {"EndTime", FieldKind::Text},   {"DurationMins", FieldKind::Number}, {"Attendees", FieldKind::Text},
  };
  Result<std::vector<outlook::PsRow>> rows = outlook::read_ps_objects(output, kFields);
  if (!rows) return {};  // output that is not the expected JSON reads as no appointment

  std::vector<CalendarSuggestion> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    const outlook::PsValue& id = row[0];
    const outlook::PsValue& duration = row[4];
    const outlook::PsValue& attendees = row[5];
    CalendarSuggestion s;
    s.subject = row[1].text;
    s.start_time = row[2].text;
    s.end_time = row[3].text;
    // With no DurationMins the suggestion defaults to one hour.
    s.duration_hours = duration.present ? quarter_hours(duration.number) : 1.0;
    // The script joined the addresses with commas into one text; here they are split back into a
    // list.
    if (attendees.present) s.attendees = outlook::split_addresses(attendees.text);
    s.id = id.present ? id.text : s.subject + "-" + s.start_time;
    // Matching reads both subject and attendees, so it must come after they are set.
    ClientMatch m = match_client(s.subject, s.attendees, clients);
    s.matched_client_id = m.client_id;
    s.matched_client_name = std::move(m.client_name);
    s.match_reason = std::move(m.reason);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace bm
