/*
 * Checks the date texts that may be spliced into Outlook scripts and turns the JSON a script
 * printed into rows of typed fields. is_script_date checks the shape with digits and then the
 * calendar with days_in_month, and parse_script_day sends a reformatted date through that same
 * check. read_ps_objects trims the output, wraps a lone object in brackets, parses it and fills
 * one PsValue per requested field by key, taking any JSON number kind through number_of.
 */
#include "outlook/ps_output.h"

#include "dates/date.h"
#include "json/json.h"
#include "outlook/text.h"

namespace bm::outlook {

namespace {

// Reads exactly n ASCII digits starting at pos; callers have checked the length first, so every
// index is in range. On a non-digit, out is left untouched.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

int days_in_month(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Gregorian leap rule: 2024 and 2000 give February 29 days, 1900 gives 28. month must already be
  // 1 to 12.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Any of the three JSON number kinds becomes a double, so a Number field takes 3 as well as 3.5.
bool number_of(const json::Value& v, double& out) {
  switch (v.kind()) {
    case json::Kind::Int: out = static_cast<double>(v.i()); return true;
    case json::Kind::UInt: out = static_cast<double>(v.u()); return true;
    case json::Kind::Float: out = v.f(); return true;
    default: return false;
  }
}

}  // namespace

bool is_script_date(std::string_view s) {
  // Checking the length first keeps every index below in range: 10 is a day, 19 a local time, 20
  // one ending in 'Z'.
  if (s.size() != 10 && s.size() != 19 && s.size() != 20) return false;
  int y, mo, d;
  if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d)) return false;
  // Ranges follow the real calendar: "2023-02-29" fails, "2024-02-29" passes.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) return false;
  if (s.size() == 10) return true;
  int h, mi, se;
  if (s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return false;
  // Seconds stop at 59, so 23:59:60 is refused.
  if (h > 23 || mi > 59 || se > 59) return false;
  return s.size() == 19 || s[19] == 'Z';
}

Result<std::string> parse_script_day(std::string_view text) {
  BM_TRY_ASSIGN(Date parsed, parse_date(text));
  std::string day = format_date(parsed);
  if (!is_script_date(day)) return Error{"input is out of range"};
  return day;
}

Result<std::vector<PsRow>> read_ps_objects(std::string_view output, const std::vector<PsField>& fields) {
  const Error not_a_list{"not a list of the script's objects"};
  std::string_view trimmed = trim_unicode(output);
  if (trimmed.empty() || trimmed == "[]") return std::vector<PsRow>();
  std::string text;
  // PowerShell's ConvertTo-Json prints a single object without brackets, so "{...}" becomes
  // "[{...}]" and takes the array path. A bare string or number is left as it is and fails the
  // array check.
  if (trimmed.front() == '{') {
    text.reserve(trimmed.size() + 2);
    text += '[';
    text += trimmed;
    text += ']';
  } else {
    text = trimmed;
  }
  Result<json::Value> doc = json::parse(text);
  if (!doc || !doc->is_array()) return not_a_list;
  std::vector<PsRow> rows;
  rows.reserve(doc->items().size());
  for (const json::Value& item : doc->items()) {
    if (!item.is_object()) return not_a_list;
    // Each row starts with one absent slot per field, so a key that never appears leaves present
    // false.
    std::vector<PsValue> row(fields.size());
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : item.members()) {
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (key != fields[f].key) continue;
        // seen is set before the null test, so a key given as null and then given again still
        // fails as a duplicate.
        if (seen[f]) return not_a_list;
        seen[f] = true;
        // Null leaves the slot at its defaults: empty text, number 0.
        if (value.is_null()) break;
        PsValue& slot = row[f];
        if (fields[f].kind == FieldKind::Text) {
          if (!value.is_string()) return not_a_list;
          slot.text = value.s();
        } else if (!number_of(value, slot.number)) {
          return not_a_list;
        }
        slot.present = true;
        break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace bm::outlook
