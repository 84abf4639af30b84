// UTF-8: the one validator and the one repair, with its two rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bm::text {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view s);

// How text that is not UTF-8 is made so. Every well-formed sequence stays;
// what is ill-formed becomes U+FFFD, by one of two rules.
enum class Repair {
  // One U+FFFD for each maximal subpart of an ill-formed sequence: the lead
  // byte with the continuation bytes that still fitted it ("\xE2\x82" "A"
  // gives one U+FFFD, then "A"). The standard's recommended practice, as
  // the web view decodes: served documents and what PowerShell prints.
  MaximalSubpart,
  // One U+FFFD for each byte that starts no well-formed sequence
  // ("\xE2\x82" "A" gives two, then "A"): stored text written into a backup
  // file, and folder paths written into the startup log.
  EachByte,
};

std::string repair_utf8(std::string_view s, Repair rule);

// A file's bytes read as text the way the web view reads a chosen file: one
// leading byte-order mark dropped, the rest repaired by MaximalSubpart.
// Well-formed bytes are kept as they are, without a copy.
std::string decode_utf8_file(std::string bytes);

// The code point that starts `s` (not empty): its value, or -1 when the
// bytes there are ill-formed, and its length in bytes (for ill-formed bytes,
// the maximal subpart's).
struct CodePoint {
  int32_t value;
  std::size_t length;
};
CodePoint first_code_point(std::string_view s);

// How many code points well-formed UTF-8 holds, counting no further than
// `limit`.
std::size_t count_code_points(std::string_view s, std::size_t limit);

}  // namespace bm::text
