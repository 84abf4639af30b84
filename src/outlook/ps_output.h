// Reading what the Outlook scripts print, and the only date forms that may
// ever be written into one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace bm::outlook {

// YYYY-MM-DD, YYYY-MM-DDTHH:MM:SS or YYYY-MM-DDTHH:MM:SSZ, of a date and time that exist.
bool is_script_date(std::string_view text);

// A command's day argument as a script may hold it: parsed by the date
// parser's rule and written back "%Y-%m-%d". A day that parses but has no
// four-digit year is refused too, as out of range. Fails with the parser's message.
Result<std::string> parse_script_day(std::string_view text);

enum class FieldKind { Text, Number };

struct PsField {
  const char* key;
  FieldKind kind;
};

// One member of one printed object; absent covers a missing key and null.
struct PsValue {
  bool present = false;
  std::string text;
  double number = 0;
};

// The script's output as a list of objects, each with one PsValue per field
// in `fields` order. Trimmed output that is empty or "[]" is an empty list; a
// single object is a list of one. Fails when the text is not such a list:
// malformed JSON, text after it, an element that is not an object, a known
// key given twice or holding a value of another kind. Other keys are ignored
// whatever they hold.
using PsRow = std::vector<PsValue>;
Result<std::vector<PsRow>> read_ps_objects(std::string_view output, const std::vector<PsField>& fields);

}  // namespace bm::outlook
