// The week's Outlook appointments offered as ready-made time entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace bm {

struct CalendarSuggestion {
  std::string id;
  std::string subject;
  std::string start_time;
  std::string end_time;
  double duration_hours = 1.0;
  std::optional<int64_t> matched_client_id;
  std::optional<std::string> matched_client_name;
  std::string match_reason;
  std::vector<std::string> attendees;
};

void write_json(std::string& out, const CalendarSuggestion& s);

// The calendar script for the seven days from `date` ("%Y-%m-%d", checked by the caller).
std::string calendar_script(std::string_view date);

// Minutes rounded up to whole quarter hours, in hours, two decimals.
double quarter_hours(double minutes);

// What the script printed, as suggestions in printed order (nothing left out
// yet); an empty list for anything that is not the expected JSON.
std::vector<CalendarSuggestion> read_calendar_output(std::string_view output, const std::vector<Client>& clients);

}  // namespace bm
