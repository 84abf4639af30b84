/*
 * A pull reader over JSON text with a tree builder on top. Each next() call returns one token,
 * steered by state_, by open_ (one 'a' or 'o' per open container) and by a depth budget. A
 * scalar's payload waits in bool_, uint_, int_, real_ or text_ until scalar() turns the last token
 * into a Value, so scalar() must run before the next next() call: text_ may view scratch_, which
 * the next escaped string rewrites. A failure stores the message with its position and leaves the
 * reader returning Error. TreeReader::read stacks finished values in done_ and folds each closed
 * container into one array or object.
 */
#include "json/pull.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "text/utf8.h"

namespace bm::json {

namespace {

// Message texts used at several failure sites; fail_at appends the position to each.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";

// Encodes one code point as 1 to 4 UTF-8 bytes; for example 0xE9 gives 0xC3 then 0xA9. The code
// points passed in from escape() are never surrogates and are at most 0x10FFFF.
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

// Gives -1 for a non-hex character so that hex4 can mark the escape invalid.
int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Roughly log10 of a nonzero number's magnitude: positive when it is 1 or more.
long long decimal_magnitude(const char* p, const char* last) {
  // Counts integer digits after any leading zeros, or zeros just after the point when there are
  // none, then adds the exponent. "12.5e400" gives 2 + 400 = 402, and "0.00012e3" gives -3 + 3 =
  // 0.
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
        // Stops growing the exponent near 1e9 so that a very long exponent cannot overflow long
        // long, while the magnitude stays decisive.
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

}  // namespace

// Positions follow one convention: a position is a byte index turned into
// (line, bytes since the line's start), so the column names the character
// just before the index. Errors about the character consumed last use the
// current index ("here"); errors about the character looked at but not
// consumed use the index after it ("peek").

Pull::Pull(std::string_view text, std::size_t max_depth, std::size_t from)
    : t_(text), i_(std::min(from, text.size())), depth_left_(max_depth + 1) {}

// Only the four JSON white space bytes count; any other byte ends the skip.
void Pull::skip_ws() {
  while (i_ < t_.size()) {
    char c = t_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++i_;
  }
}

std::string Pull::at(std::size_t index) const {
  std::size_t line = 1, line_start = 0;
  for (std::size_t k = 0; k < index && k < t_.size(); ++k) {
    if (t_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

// Once state_ is Failed, every later next() returns Error.
Token Pull::fail_at(const char* message, std::size_t index) {
  error_ = message;
  error_ += at(index);
  state_ = State::Failed;
  return Token::Error;
}

// The index is clamped so that an end-of-text failure points at the text's size.
Token Pull::fail_peek(const char* message) { return fail_at(message, std::min(t_.size(), i_ + 1)); }

Token Pull::next() {
  switch (state_) {
    case State::Value:
      return value();
    case State::FirstItem:
    case State::FirstMember:
    case State::NextItem:
    case State::NextMember: {
      // One branch serves arrays and objects. The First states skip the comma check, so "[]"
      // closes, while "[,1]" reaches value() and fails with "expected value".
      const bool list = state_ == State::FirstItem || state_ == State::NextItem;
      const char closing = list ? ']' : '}';
      skip_ws();
      if (eof()) return fail_peek(list ? kEofList : kEofObject);
      // The closer is tested before the comma, so "[1]" closes from NextItem.
      if (t_[i_] == closing) return close(list ? Token::EndArray : Token::EndObject);
      if (state_ == State::NextItem || state_ == State::NextMember) {
        if (t_[i_] != ',') return fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
        ++i_;
        skip_ws();
        if (eof()) return fail_peek(kEofValue);
        // "[1,]" fails here rather than in value().
        if (t_[i_] == closing) return fail_peek("trailing comma");
      }
      return list ? value() : key();
    }
    // Only white space may follow the top-level value.
    case State::AfterTop:
      skip_ws();
      if (!eof()) return fail_peek("trailing characters");
      state_ = State::Done;
      return Token::End;
    case State::Done:
      return Token::End;
    case State::Failed:
      break;
  }
  return Token::Error;
}

// Consumes one whole value, given its first token; a scalar token is returned as it is. It returns
// the token that closes the value, or stops early on Error or End.
Token Pull::skip(Token first) {
  if (first != Token::BeginArray && first != Token::BeginObject) return first;
  std::size_t depth = 1;
  for (;;) {
    Token t = next();
    switch (t) {
      case Token::BeginArray:
      case Token::BeginObject:
        ++depth;
        break;
      case Token::EndArray:
      case Token::EndObject:
        if (--depth == 0) return t;
        break;
      case Token::Error:
      case Token::End:
        return t;
      default:
        break;
    }
  }
}

// Picks the state after a finished value from the innermost open container.
void Pull::after_value() {
  if (open_.empty()) state_ = State::AfterTop;
  else state_ = open_.back() == 'a' ? State::NextItem : State::NextMember;
}

// bool_ is set before ident() checks the rest of the word, so scalar() can read it afterwards.
Token Pull::value() {
  skip_ws();
  if (eof()) return fail_peek(kEofValue);
  start_ = i_;
  Token t;
  switch (t_[i_]) {
    case 'n':
      ++i_;
      t = ident("ull", Token::Null);
      break;
    case 't':
      ++i_;
      bool_ = true;
      t = ident("rue", Token::Bool);
      break;
    case 'f':
      ++i_;
      bool_ = false;
      t = ident("alse", Token::Bool);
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
      t = number();
      break;
    case '"':
      ++i_;
      // string() has already recorded the failure.
      t = string() ? Token::String : Token::Error;
      break;
    case '[':
      // Containers return without after_value(); close() calls it once they end.
      return open(Token::BeginArray, 'a');
    case '{':
      return open(Token::BeginObject, 'o');
    default:
      return fail_peek("expected value");
  }
  // On failure the Failed state is kept rather than overwritten.
  if (t != Token::Error) after_value();
  return t;
}

// Called only by next() after it has checked that a byte is present, so t_[i_] exists. After the
// colon the state is Value, so the next call reads the member's value.
Token Pull::key() {
  start_ = i_;
  if (t_[i_] != '"') return fail_peek("key must be a string");
  ++i_;
  if (!string()) return Token::Error;
  skip_ws();
  if (eof()) return fail_peek(kEofObject);
  if (t_[i_] != ':') return fail_peek("expected `:`");
  ++i_;
  state_ = State::Value;
  return Token::Key;
}

Token Pull::open(Token t, char kind) {
  // depth_left_ starts at max_depth + 1, so with 127 the 127th nested open still succeeds and the
  // 128th reaches zero. With max_depth 0 every array and object is refused.
  if (--depth_left_ == 0) return fail_peek("recursion limit exceeded");
  ++i_;
  open_ += kind;
  state_ = kind == 'a' ? State::FirstItem : State::FirstMember;
  return t;
}

// Gives back the depth spent by open() before moving on.
Token Pull::close(Token t) {
  start_ = i_;
  ++i_;
  ++depth_left_;
  open_.pop_back();
  after_value();
  return t;
}

// Matches the word's remaining letters after its first: "nul" at the end of the text is an EOF
// failure, "nulx" is "expected ident".
Token Pull::ident(const char* rest, Token t) {
  for (const char* p = rest; *p; ++p) {
    if (eof()) return fail_here(kEofValue);
    if (t_[i_++] != *p) return fail_here("expected ident");
  }
  return t;
}

// Grammar: an optional minus, then 0 or 1-9 followed by digits, an optional fraction and an
// optional exponent. The integer part is accumulated while it fits in u64.
Token Pull::number() {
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
    // A leading zero followed by a digit, as in "01", is refused.
    if (!eof() && is_digit(t_[i_])) return fail_peek(kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    mag = static_cast<uint64_t>(c - '0');
    while (!eof() && is_digit(t_[i_])) {
      uint64_t d = static_cast<uint64_t>(t_[i_] - '0');
      // mag*10+d fits exactly when mag <= (max-d)/10. 18446744073709551615 fits, and one more
      // digit sets overflow.
      if (!overflow && mag > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      if (!overflow) mag = mag * 10 + d;
      ++i_;
    }
  } else {
    return fail_here(kInvalidNumber);
  }
  // An integer that overflowed is read as a real instead.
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
    if (!negative || mag == 0) {  // "-0" has neither fraction nor exponent: the integer 0
      number_kind_ = Kind::UInt;
      uint_ = mag;
      return Token::Number;
    }
    // Negatives beyond i64 are reals.
    if (mag <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
      number_kind_ = Kind::Int;
      // The subtraction wraps in unsigned arithmetic: for "-5" it gives 2^64-5, which converts to
      // -5. For mag 2^63 it gives INT64_MIN.
      int_ = static_cast<int64_t>(0 - mag);
      return Token::Number;
    }
  }
  number_kind_ = Kind::Float;
  // real() records its own failure.
  return real(begin, negative) ? Token::Number : Token::Error;
}

// The nearest real of the number text t_[begin, i_).
bool Pull::real(std::size_t begin, bool negative) {
  const char* first = t_.data() + begin;
  const char* last = t_.data() + i_;
  // The text was already checked by number(), and from_chars accepts its leading minus.
  auto r = std::from_chars(first, last, real_, std::chars_format::general);
  if (r.ec == std::errc()) {
    // An infinite result without an error code is also refused.
    if (std::isinf(real_)) {
      fail_here("number out of range");
      return false;
    }
    return true;
  }
  if (r.ec != std::errc::result_out_of_range) {
    fail_here(kInvalidNumber);
    return false;
  }
  // Out of range either way: too large is an error, too small is zero.
  if (decimal_magnitude(first + (negative ? 1 : 0), last) > 0) {
    fail_here("number out of range");
    return false;
  }
  // The zero keeps the sign of the text.
  real_ = negative ? -0.0 : 0.0;
  return true;
}

// After the opening quotation mark; leaves i_ after the closing one. A text
// without escapes is a view of the document, one with escapes is unescaped
// into scratch_.
bool Pull::string() {
  // run marks the start of the stretch not yet copied. high records any byte of 0x80 or more, so
  // UTF-8 validation runs only for such texts.
  bool high = false;
  bool escaped = false;
  std::size_t run = i_;
  for (;;) {
    while (i_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c >= 0x80) high = true;
      ++i_;
    }
    if (eof()) {
      fail_here(kEofString);
      return false;
    }
    char c = t_[i_];
    if (c == '"') {
      if (escaped) {
        scratch_.append(t_.data() + run, i_ - run);
        // This view lasts only until the next escaped string clears scratch_.
        text_ = scratch_;
      } else {
        text_ = t_.substr(run, i_ - run);
      }
      ++i_;
      // Checks the raw bytes; the escapes themselves always produce valid UTF-8.
      if (high && !text::is_valid_utf8(text_)) {
        fail_here("invalid unicode code point");
        return false;
      }
      return true;
    }
    if (c == '\\') {
      if (!escaped) {
        // scratch_ is cleared only at a string's first escape, so later escapes append to it.
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(t_.data() + run, i_ - run);
      ++i_;
      if (!escape(scratch_)) return false;
      run = i_;
      continue;
    }
    // Consumes the control character first, so the column names it.
    ++i_;
    fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    return false;
  }
}

bool Pull::escape(std::string& out) {
  if (eof()) {
    fail_here(kEofString);
    return false;
  }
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
    default:
      fail_here(kInvalidEscape);
      return false;
  }
  uint32_t n = 0;
  if (!hex4(n)) return false;
  const char* refused = nullptr;
  // A low surrogate cannot come first.
  if (n >= 0xDC00 && n <= 0xDFFF) {
    refused = kLoneSurrogate;
  } else if (n >= 0xD800 && n <= 0xDBFF) {
    if (eof()) {
      refused = kEofString;
    } else if (t_[i_++] != '\\') {
      refused = kEndOfHexEscape;
    } else if (eof()) {
      refused = kEofString;
    } else if (t_[i_++] != 'u') {
      refused = kEndOfHexEscape;
    } else {
      uint32_t n2 = 0;
      if (!hex4(n2)) return false;
      // A high surrogate must be followed by a low one.
      if (n2 < 0xDC00 || n2 > 0xDFFF) refused = kLoneSurrogate;
      else n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
    }
  }
  if (refused) {
    fail_here(refused);
    return false;
  }
  append_utf8(out, n);
  return true;
}

bool Pull::hex4(uint32_t& n) {
  // With fewer than four bytes left, the reader moves to the end of the text and reports EOF.
  if (t_.size() - i_ < 4) {
    i_ = t_.size();
    fail_here(kEofString);
    return false;
  }
  n = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int v = hex_val(t_[i_ + k]);
    if (v < 0) ok = false;
    n = (n << 4) | static_cast<uint32_t>(v < 0 ? 0 : v);
  }
  // All four bytes are consumed even when one is bad, so the error's column lies after them.
  i_ += 4;
  if (!ok) fail_here(kInvalidEscape);
  return ok;
}

// A Key token yields the member's name as a string; tokens without a payload yield null.
Value Pull::scalar(Token t) const {
  switch (t) {
    case Token::Bool:
      return Value::boolean(bool_);
    case Token::Number:
      if (number_kind_ == Kind::UInt) return Value::unsigned_integer(uint_);
      if (number_kind_ == Kind::Int) return Value::integer(int_);
      return Value::real(real_);
    case Token::String:
    case Token::Key:
      return Value::string(text_);
    default:
      return Value();
  }
}

// ---------------------------------------------------------------- the tree

Result<Value> TreeReader::read(Pull& p, Token first) {
  // Clearing both stacks lets one TreeReader be reused.
  done_.clear();
  opened_.clear();
  for (Token t = first;; t = p.next()) {
    switch (t) {
      case Token::Error:
        return Error{p.error()};
      // End arrives only when read is started on a reader that has already finished its value.
      case Token::End:  // only when called after the value
        return Error{"EOF while parsing a value" + p.at(p.pos())};
      case Token::BeginArray:
      case Token::BeginObject:
        // opened_ records where in done_ this container's values begin.
        opened_.push_back(done_.size());
        continue;
      case Token::EndArray:
      case Token::EndObject: {
        std::size_t begin = opened_.back();
        opened_.pop_back();
        Value v = t == Token::EndArray ? Value::take_items(done_.data() + begin, done_.size() - begin)
                                       : Value::take_members(done_.data() + begin, (done_.size() - begin) / 2);
        // Drops the entries left null after their values were taken.
        done_.resize(begin);
        if (opened_.empty()) return v;
        done_.push_back(std::move(v));
        continue;
      }
      default:  // a scalar or a member's name
        // A top-level scalar is returned at once; read does not check what follows it.
        if (opened_.empty()) return p.scalar(t);
        done_.push_back(p.scalar(t));
    }
  }
}

}  // namespace bm::json
