#include "text/utf8.h"

namespace bm::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at p, or 0 when there is none; `bad`
// gets the length of its maximal subpart (at least 1) when there is none.
std::size_t sequence(const unsigned char* p, std::size_t n, std::size_t& bad) {
  const unsigned char c = p[0];
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong form
    if (c == 0xED) hi = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong form
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // a continuation byte, an overlong lead (C0, C1) or above F4
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return 0;
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    bad = i + 1;
  }
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0, bad;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = sequence(p + i, n - i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string repair_utf8(std::string_view s, Repair rule) {
  std::string out;
  out.reserve(s.size() + 8);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // Well-formed text is copied a run at a time: served documents are long
  // and mostly ASCII.
  std::size_t i = 0, run = 0, bad;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = sequence(p + i, n - i, bad);
    if (len != 0) {
      i += len;
      continue;
    }
    out.append(s.data() + run, i - run);
    out += kReplacement;
    i += rule == Repair::MaximalSubpart ? bad : 1;
    run = i;
  }
  out.append(s.data() + run, n - run);
  return out;
}

std::string decode_utf8_file(std::string bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  if (is_valid_utf8(bytes)) return bytes;
  return repair_utf8(bytes, Repair::MaximalSubpart);
}

CodePoint first_code_point(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t bad;
  const std::size_t len = sequence(p, s.size(), bad);
  switch (len) {
    case 0: return {-1, bad};
    case 1: return {p[0], 1};
    case 2: return {((p[0] & 0x1F) << 6) | (p[1] & 0x3F), 2};
    case 3: return {((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3};
    default: return {((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F), 4};
  }
}

std::size_t count_code_points(std::string_view s, std::size_t limit) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size() && n < limit; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;  // not a continuation byte
  return n;
}

}  // namespace bm::text
