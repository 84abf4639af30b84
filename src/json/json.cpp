#include "json/json.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "text/utf8.h"

namespace bm::json {

// ---------------------------------------------------------------- values

Value Value::integer(int64_t v) {
  Value x;
  if (v < 0) {
    x.kind = Kind::Int;
  } else {
    x.kind = Kind::UInt;
    x.u = static_cast<uint64_t>(v);
  }
  x.i = v;
  x.f = static_cast<double>(v);
  return x;
}

const Value* Value::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// ---------------------------------------------------------------- reader

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over the text. Positions follow one convention: a
// position is a byte index turned into (line, bytes since the line's start),
// so the column names the character just before the index. Errors about the
// character consumed last use the current index ("here"); errors about the
// character looked at but not consumed use the index after it ("peek").
class Reader {
 public:
  Reader(std::string_view text, std::string& error, std::size_t max_depth)
      : t_(text), error_(error), depth_left_(max_depth + 1) {}

  bool document(Value& out) {
    if (!value(out)) return false;
    skip_ws();
    if (i_ < t_.size()) return fail_peek("trailing characters");
    return true;
  }

 private:
  bool eof() const { return i_ >= t_.size(); }

  void skip_ws() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '\n') {
        ++line_;
        line_start_ = i_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++i_;
    }
  }

  uint32_t cur_line() const { return static_cast<uint32_t>(line_); }
  uint32_t cur_column() const { return static_cast<uint32_t>(i_ - line_start_); }

  bool fail_at(const char* message, std::size_t index) {
    std::size_t line = 1, start = 0;
    for (std::size_t k = 0; k < index && k < t_.size(); ++k) {
      if (t_[k] == '\n') {
        ++line;
        start = k + 1;
      }
    }
    error_ = message;
    error_ += " at line ";
    error_ += std::to_string(line);
    error_ += " column ";
    error_ += std::to_string(index - start);
    return false;
  }
  bool fail_here(const char* message) { return fail_at(message, i_); }
  bool fail_peek(const char* message) { return fail_at(message, std::min(t_.size(), i_ + 1)); }

  bool value(Value& out) {
    skip_ws();
    if (eof()) return fail_peek(kEofValue);
    out.start_line = cur_line();
    out.start_column = cur_column();
    bool ok;
    switch (t_[i_]) {
      case 'n':
        ++i_;
        out.kind = Kind::Null;
        ok = ident("ull");
        break;
      case 't':
        ++i_;
        out.kind = Kind::Bool;
        out.b = true;
        ok = ident("rue");
        break;
      case 'f':
        ++i_;
        out.kind = Kind::Bool;
        out.b = false;
        ok = ident("alse");
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        ok = number(out);
        break;
      case '"':
        ++i_;
        out.kind = Kind::String;
        ok = string(out.s);
        break;
      case '[':
        ok = array(out);
        break;
      case '{':
        ok = object(out);
        break;
      default:
        return fail_peek("expected value");
    }
    if (!ok) return false;
    out.end_line = cur_line();
    out.end_column = cur_column();
    return true;
  }

  bool ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      if (eof()) return fail_here(kEofValue);
      if (t_[i_++] != *p) return fail_here("expected ident");
    }
    return true;
  }

  bool number(Value& out) {
    const std::size_t begin = i_;
    bool negative = false;
    if (t_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (eof()) return fail_here(kEofValue);
    char c = t_[i_++];
    uint64_t mag = 0;
    bool overflow = false;
    if (c == '0') {
      if (!eof() && is_digit(t_[i_])) return fail_peek(kInvalidNumber);
    } else if (c >= '1' && c <= '9') {
      mag = static_cast<uint64_t>(c - '0');
      while (!eof() && is_digit(t_[i_])) {
        uint64_t d = static_cast<uint64_t>(t_[i_] - '0');
        if (!overflow && mag > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) mag = mag * 10 + d;
        ++i_;
      }
    } else {
      return fail_here(kInvalidNumber);
    }
    bool integral = !overflow;
    if (!eof() && t_[i_] == '.') {
      integral = false;
      ++i_;
      if (eof()) return fail_peek(kEofValue);
      if (!is_digit(t_[i_])) return fail_peek(kInvalidNumber);
      while (!eof() && is_digit(t_[i_])) ++i_;
    }
    if (!eof() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      integral = false;
      ++i_;
      if (!eof() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (eof()) return fail_here(kEofValue);
      if (!is_digit(t_[i_++])) return fail_here(kInvalidNumber);
      while (!eof() && is_digit(t_[i_])) ++i_;
    }
    if (integral) {
      if (!negative) {
        out.kind = Kind::UInt;
        out.u = mag;
        if (mag <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out.i = static_cast<int64_t>(mag);
        out.f = static_cast<double>(mag);
        return true;
      }
      // "-0" and negatives beyond i64 are reals.
      if (mag != 0 && mag <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
        out.kind = Kind::Int;
        out.i = static_cast<int64_t>(0 - mag);
        out.f = static_cast<double>(out.i);
        return true;
      }
    }
    out.kind = Kind::Float;
    return real(begin, negative, out.f);
  }

  // The nearest real of the number text t_[begin, i_).
  bool real(std::size_t begin, bool negative, double& out) {
    const char* first = t_.data() + begin;
    const char* last = t_.data() + i_;
    auto r = std::from_chars(first, last, out, std::chars_format::general);
    if (r.ec == std::errc()) {
      if (std::isinf(out)) return fail_here("number out of range");
      return true;
    }
    if (r.ec != std::errc::result_out_of_range) return fail_here(kInvalidNumber);
    // Out of range either way: too large is an error, too small is zero.
    if (decimal_magnitude(first + (negative ? 1 : 0), last) > 0) return fail_here("number out of range");
    out = negative ? -0.0 : 0.0;
    return true;
  }

  // Roughly log10 of a nonzero number's magnitude: positive when it is 1 or more.
  static long long decimal_magnitude(const char* p, const char* last) {
    long long int_digits = 0, leading_frac_zeros = 0;
    bool seen_nonzero = false, in_frac = false;
    long long exp = 0;
    for (; p < last; ++p) {
      char c = *p;
      if (c == '.') {
        in_frac = true;
      } else if (c == 'e' || c == 'E') {
        ++p;
        bool neg = false;
        if (p < last && (*p == '+' || *p == '-')) neg = *p++ == '-';
        for (; p < last; ++p) {
          if (exp < 1000000000) exp = exp * 10 + (*p - '0');
        }
        if (neg) exp = -exp;
        break;
      } else if (!in_frac) {
        if (c != '0' || seen_nonzero) {
          seen_nonzero = true;
          ++int_digits;
        }
      } else if (!seen_nonzero) {
        if (c == '0') ++leading_frac_zeros;
        else seen_nonzero = true;
      }
    }
    long long mag = int_digits > 0 ? int_digits : -leading_frac_zeros;
    return mag + exp;
  }

  // After the opening quotation mark; leaves i_ after the closing one.
  bool string(std::string& out) {
    bool high = false;
    std::size_t run = i_;
    for (;;) {
      while (i_ < t_.size()) {
        unsigned char c = static_cast<unsigned char>(t_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c >= 0x80) high = true;
        ++i_;
      }
      if (eof()) return fail_here(kEofString);
      char c = t_[i_];
      if (c == '"') {
        out.append(t_.data() + run, i_ - run);
        ++i_;
        if (high && !text::is_valid_utf8(out)) return fail_here("invalid unicode code point");
        return true;
      }
      if (c == '\\') {
        out.append(t_.data() + run, i_ - run);
        ++i_;
        if (!escape(out)) return false;
        run = i_;
        continue;
      }
      ++i_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }

  bool escape(std::string& out) {
    if (eof()) return fail_here(kEofString);
    switch (t_[i_++]) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail_here(kInvalidEscape);
    }
    uint32_t n = 0;
    if (!hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(kLoneSurrogate);
    if (n >= 0xD800 && n <= 0xDBFF) {
      if (eof()) return fail_here(kEofString);
      if (t_[i_++] != '\\') return fail_here(kEndOfHexEscape);
      if (eof()) return fail_here(kEofString);
      if (t_[i_++] != 'u') return fail_here(kEndOfHexEscape);
      uint32_t n2 = 0;
      if (!hex4(n2)) return false;
      if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(kLoneSurrogate);
      n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    }
    append_utf8(out, n);
    return true;
  }

  bool hex4(uint32_t& n) {
    if (t_.size() - i_ < 4) {
      i_ = t_.size();
      return fail_here(kEofString);
    }
    n = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      int v = hex_val(t_[i_ + k]);
      if (v < 0) ok = false;
      n = (n << 4) | static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    i_ += 4;
    return ok || fail_here(kInvalidEscape);
  }

  bool enter() {
    if (--depth_left_ == 0) return fail_peek("recursion limit exceeded");
    ++i_;
    return true;
  }

  bool array(Value& out) {
    out.kind = Kind::Array;
    if (!enter()) return false;
    skip_ws();
    if (eof()) return fail_peek(kEofList);
    if (t_[i_] != ']') {
      for (;;) {
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
        skip_ws();
        if (eof()) return fail_peek(kEofList);
        char c = t_[i_];
        if (c == ']') break;
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        skip_ws();
        if (eof()) return fail_peek(kEofValue);
        if (t_[i_] == ']') return fail_peek("trailing comma");
      }
    }
    ++i_;
    ++depth_left_;
    return true;
  }

  bool object(Value& out) {
    out.kind = Kind::Object;
    if (!enter()) return false;
    skip_ws();
    if (eof()) return fail_peek(kEofObject);
    if (t_[i_] != '}') {
      for (;;) {
        if (t_[i_] != '"') return fail_peek("key must be a string");
        ++i_;
        out.members.emplace_back();
        auto& member = out.members.back();
        if (!string(member.first)) return false;
        member.second.key_line = cur_line();
        member.second.key_column = cur_column();
        skip_ws();
        if (eof()) return fail_peek(kEofObject);
        if (t_[i_] != ':') return fail_peek("expected `:`");
        ++i_;
        if (!value(member.second)) return false;
        skip_ws();
        if (eof()) return fail_peek(kEofObject);
        char c = t_[i_];
        if (c == '}') break;
        if (c != ',') return fail_peek("expected `,` or `}`");
        ++i_;
        skip_ws();
        if (eof()) return fail_peek(kEofValue);
        if (t_[i_] == '}') return fail_peek("trailing comma");
      }
    }
    ++i_;
    ++depth_left_;
    return true;
  }

  std::string_view t_;
  std::string& error_;
  std::size_t depth_left_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text, std::size_t max_depth) {
  Value out;
  std::string error;
  Reader reader(text, error, max_depth);
  if (!reader.document(out)) return Error{std::move(error)};
  return out;
}

// ---------------------------------------------------------------- writer

void write_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write_i64(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_u64(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

namespace {

// A finite real laid out from its shortest round-trip digits: plain between
// 1e-5 and 1e16 (keeping ".0" on whole numbers), an exponent otherwise.
void append_real(std::string& out, double v) {
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  // "d.ddde+XX": the digits and the exponent of the first one.
  char digits[20];
  int n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp10);
  const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  const int k = kk - n;      // exponent of the last digit
  if (k >= 0 && kk <= 16) {
    out.append(digits, n);
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, kk);
    out += '.';
    out.append(digits + kk, n - kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, n);
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, n - 1);
    }
    out += 'e';
    write_i64(out, kk - 1);
  }
}

}  // namespace

void write_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  append_real(out, v);
}

std::string format_f64(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s;
  append_real(s, v);
  return s;
}

void write_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

void write_opt_string(std::string& out, const std::optional<std::string>& s) {
  if (s) write_string(out, *s);
  else write_null(out);
}

void write_opt_i64(std::string& out, const std::optional<int64_t>& v) {
  if (v) write_i64(out, *v);
  else write_null(out);
}

void write_string_list(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k) out += ',';
    write_string(out, list[k]);
  }
  out += ']';
}

namespace {

template <bool Sorted>
void write_any(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: write_bool(out, v.b); return;
    case Kind::Int: write_i64(out, v.i); return;
    case Kind::UInt: write_u64(out, v.u); return;
    case Kind::Float: write_f64(out, v.f); return;
    case Kind::String: write_string(out, v.s); return;
    case Kind::Array:
      out += '[';
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        write_any<Sorted>(out, v.items[k]);
      }
      out += ']';
      return;
    case Kind::Object: break;
  }
  out += '{';
  if constexpr (Sorted) {
    // As a map holds them: by name, and of a name given twice the last value.
    std::vector<const std::pair<std::string, Value>*> order;
    order.reserve(v.members.size());
    for (const auto& m : v.members) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    bool first = true;
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && order[k + 1]->first == order[k]->first) continue;
      if (!first) out += ',';
      first = false;
      write_string(out, order[k]->first);
      out += ':';
      write_any<true>(out, order[k]->second);
    }
  } else {
    for (std::size_t k = 0; k < v.members.size(); ++k) {
      if (k) out += ',';
      write_string(out, v.members[k].first);
      out += ':';
      write_any<false>(out, v.members[k].second);
    }
  }
  out += '}';
}

// The text in double quotes, escaped the way the reader's messages show it:
// quotes, backslashes and the usual control characters with a backslash,
// characters that do not print (and combining marks) as \u{hex}.
void append_quoted(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t k = 0;
  while (k < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0x80) {
      len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (k + len > s.size()) len = s.size() - k;
      cp = c & (0x7F >> len);
      for (std::size_t j = 1; j < len; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[k + j]) & 0x3F);
    }
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default: {
        bool printable = true;
        if (cp < 0x20 || cp == 0x7F) {
          printable = false;
        } else if (cp >= 0x80) {
          int type = u_charType(static_cast<UChar32>(cp));
          printable = !(type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_SURROGATE ||
                        type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED || type == U_LINE_SEPARATOR ||
                        type == U_PARAGRAPH_SEPARATOR || type == U_SPACE_SEPARATOR) &&
                      !u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
        }
        if (printable) {
          out.append(s.data() + k, len);
        } else {
          out += "\\u{";
          bool started = false;
          for (int shift = 20; shift >= 0; shift -= 4) {
            unsigned d = (cp >> shift) & 0xF;
            if (d || started || shift == 0) {
              out += kHex[d];
              started = true;
            }
          }
          out += '}';
        }
      }
    }
    k += len;
  }
  out += '"';
}

}  // namespace

void write_value(std::string& out, const Value& v) { write_any<false>(out, v); }

void write_value_sorted(std::string& out, const Value& v) { write_any<true>(out, v); }

std::string describe(const Value& v) {
  std::string s;
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.b ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      s = "integer `";
      write_i64(s, v.i);
      s += '`';
      return s;
    case Kind::UInt:
      s = "integer `";
      write_u64(s, v.u);
      s += '`';
      return s;
    case Kind::Float: return "floating point `" + format_f64(v.f) + "`";
    case Kind::String:
      s = "string ";
      append_quoted(s, v.s);
      return s;
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return s;
}

}  // namespace bm::json
