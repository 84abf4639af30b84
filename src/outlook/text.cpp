/*
 * Unicode helpers over UTF-8: trimming by ICU's White_Space property, lower-casing in ICU's root
 * locale, and splitting comma lists. trim_unicode decodes forward from the front and backward from
 * the end through decode_at. split_addresses trims each piece with it.
 */
#include "outlook/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "text/utf8.h"

namespace bm::outlook {

namespace {

// Decodes one code point at text[pos]; answers its length (-1 as the value
// for ill-formed bytes, whose maximal subpart is the length).
std::size_t decode_at(std::string_view text, std::size_t pos, UChar32& cp) {
  const bm::text::CodePoint c = bm::text::first_code_point(text.substr(pos));
  cp = c.value;
  return c.length;
}

// Ill-formed bytes decode to -1, and the cp >= 0 test keeps them from ICU, so they stop a trim
// like any other non-space.
bool is_space(UChar32 cp) { return cp >= 0 && u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE); }

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    UChar32 cp;
    std::size_t len = decode_at(text, begin, cp);
    if (!is_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    UChar32 cp;
    std::size_t len = decode_at(text, start, cp);
    // If the decode from that start does not end exactly at end, the bytes there are ill-formed,
    // and trimming stops with them kept.
    if (start + len != end || !is_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lower_unicode(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string> split_addresses(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t comma = text.find(',', pos);
    // ",a,,b," splits into "", "a", "", "b" and "", and the empty pieces are dropped, leaving
    // {"a", "b"}.
    std::string_view piece = trim_unicode(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

}  // namespace bm::outlook
