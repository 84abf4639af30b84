#include "outlook/ps_output.h"

#include "dates/date.h"
#include "json/json.h"
#include "outlook/text.h"

namespace bm::outlook {

namespace {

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
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool number_of(const json::Value& v, double& out) {
  switch (v.kind) {
    case json::Kind::Int: out = static_cast<double>(v.i); return true;
    case json::Kind::UInt: out = static_cast<double>(v.u); return true;
    case json::Kind::Float: out = v.f; return true;
    default: return false;
  }
}

}  // namespace

bool is_script_date(std::string_view s) {
  if (s.size() != 10 && s.size() != 19 && s.size() != 20) return false;
  int y, mo, d;
  if (!digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d)) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) return false;
  if (s.size() == 10) return true;
  int h, mi, se;
  if (s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return false;
  if (h > 23 || mi > 59 || se > 59) return false;
  return s.size() == 19 || s[19] == 'Z';
}

bool parse_script_day(std::string_view text, std::string& day, std::string& err) {
  Date parsed;
  if (!parse_date(text, parsed, err)) return false;
  day = format_date(parsed);
  if (!is_script_date(day)) {
    err = "input is out of range";
    return false;
  }
  return true;
}

bool read_ps_objects(std::string_view output, const std::vector<PsField>& fields,
                     std::vector<std::vector<PsValue>>& out) {
  out.clear();
  std::string_view trimmed = trim_unicode(output);
  if (trimmed.empty() || trimmed == "[]") return true;
  std::string text;
  if (trimmed.front() == '{') {
    text.reserve(trimmed.size() + 2);
    text += '[';
    text += trimmed;
    text += ']';
  } else {
    text = trimmed;
  }
  json::Value doc;
  std::string err;
  if (!json::parse(text, doc, err) || !doc.is_array()) return false;
  std::vector<std::vector<PsValue>> rows;
  rows.reserve(doc.items.size());
  for (const json::Value& item : doc.items) {
    if (!item.is_object()) return false;
    std::vector<PsValue> row(fields.size());
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : item.members) {
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (key != fields[f].key) continue;
        if (seen[f]) return false;
        seen[f] = true;
        if (value.is_null()) break;
        PsValue& slot = row[f];
        if (fields[f].kind == FieldKind::Text) {
          if (!value.is_string()) return false;
          slot.text = value.s;
        } else if (!number_of(value, slot.number)) {
          return false;
        }
        slot.present = true;
        break;
      }
    }
    rows.push_back(std::move(row));
  }
  out = std::move(rows);
  return true;
}

}  // namespace bm::outlook
