#include "outlook/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace bm::outlook {

namespace {

// Length of the well-formed sequence at p, or 0 when it is not one; `bad`
// gets the length of the maximal subpart to replace with one U+FFFD.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t& bad) {
  unsigned char c = p[0];
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return 0;
    unsigned char b = p[i];
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    bad = i + 1;
  }
  return len;
}

// Decodes one code point of well-formed UTF-8 at text[pos]; answers its length.
std::size_t decode_at(std::string_view text, std::size_t pos, UChar32& cp) {
  std::size_t bad;
  auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  std::size_t len = utf8_sequence(p, text.size() - pos, bad);
  if (len == 0) {
    cp = -1;
    return bad;
  }
  if (len == 1) cp = p[0];
  else if (len == 2) cp = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  else if (len == 3) cp = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  else cp = ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  return len;
}

bool is_space(UChar32 cp) { return cp >= 0 && u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE); }

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    std::size_t bad;
    std::size_t len = utf8_sequence(p + i, n - i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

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
    std::string_view piece = trim_unicode(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

}  // namespace bm::outlook
