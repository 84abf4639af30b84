/*
 * Holds a compact JSON value and its reader and writers. Value packs into 16 bytes: short strings
 * sit inline, while longer strings, arrays and objects point to heap blocks. Copies are deep, and
 * add grows blocks in powers of two. parse feeds a pull tokenizer into a tree reader. The writers
 * append to a caller's string: strings escaped, integers through to_chars, reals in their shortest
 * round-trip digits, and objects in document order or sorted by name, keeping the last of each
 * duplicate name. describe names a value as the reader's messages show it.
 */
#include "json/json.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "json/pull.h"

namespace bm::json {

// ---------------------------------------------------------------- values

static_assert(sizeof(Value) == 16);
static_assert(sizeof(Member) == 32);

namespace {

// Blocks of elements or members; their capacity is the count, or, once grown
// by add(), the count's next power of two.
template <class T>
T* allocate(std::size_t n) {
  // Raw memory only; callers construct elements with placement new, and a count of zero gives a
  // null pointer.
  return n ? static_cast<T*>(::operator new(n * sizeof(T))) : nullptr;
}

// Destroys the first n elements, then frees the block; deleting a null block does nothing.
template <class T>
void destroy(T* block, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) block[k].~T();
  ::operator delete(block);
}

// A long text's block: its length, then its bytes.
char* text_block(std::string_view v) {
  // The length is copied in with memcpy as an 8-byte prefix, so reading it back needs no
  // alignment.
  uint64_t n = v.size();
  char* block = static_cast<char*>(::operator new(sizeof n + v.size()));
  std::memcpy(block, &n, sizeof n);
  std::memcpy(block + sizeof n, v.data(), v.size());
  return block;
}

std::string_view block_text(const char* block) {
  uint64_t n = 0;
  std::memcpy(&n, block, sizeof n);
  return {block + sizeof n, static_cast<std::size_t>(n)};
}

// A block of copies of n elements; a copy that runs out of memory takes back
// the ones made before it.
template <class T>
T* copy_block(const T* from, std::size_t n) {
  // Allocates a block for n elements and copy-constructs each one in place.
  T* block = allocate<T>(n);
  std::size_t made = 0;
  try {
    for (; made < n; ++made) new (block + made) T(from[made]);
  } catch (...) {
    destroy(block, made);
    throw;
  }
  return block;
}

}  // namespace

// The copy's pointers are replaced by fresh blocks so the two values share nothing. len is reset
// to 0 because the new block holds exactly size elements, so grow must not treat it as already
// rounded up to a power of two.
Value::Value(const Value& other) {
  take_bits(other);
  switch (other.kind()) {
    case Kind::String:
      // A tiny string lives inside the value itself, so the copied bits are already complete.
      if (!other.is_tiny()) wide_.p.chars = text_block(other.s());
      break;
    case Kind::Array:
      wide_.len = 0;
      wide_.p.items = copy_block(other.wide_.p.items, wide_.size);
      break;
    case Kind::Object:
      wide_.len = 0;
      wide_.p.members = copy_block(other.wide_.p.members, wide_.size);
      break;
    default:
      break;
  }
}

// The copy is built first, so a copy that throws leaves this value unchanged.
Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

// The kind is set to Null afterwards, so a second release frees nothing.
void Value::release() noexcept {
  switch (kind()) {
    case Kind::String:
      if (!is_tiny()) ::operator delete(wide_.p.chars);
      break;
    case Kind::Array:
      destroy(wide_.p.items, wide_.size);
      break;
    case Kind::Object:
      destroy(wide_.p.members, wide_.size);
      break;
    default:
      break;
  }
  wide_.kind = Kind::Null;
}

// UInt values up to INT64_MAX are read back. Example: 2^63 and every non-integer kind give 0.
int64_t Value::i() const {
  if (kind() == Kind::Int) return wide_.p.i;
  if (kind() == Kind::UInt && wide_.p.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(wide_.p.u);
  return 0;
}

double Value::f() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(wide_.p.i);
    case Kind::UInt: return static_cast<double>(wide_.p.u);
    case Kind::Float: return wide_.p.f;
    default: return 0.0;
  }
}

std::string_view Value::s() const {
  if (kind() != Kind::String) return {};
  if (is_tiny()) return {tiny_.chars, tiny_.len};
  return block_text(wide_.p.chars);
}

// Searches from the last member, so a duplicated name resolves to its last occurrence, as
// sorted_members keeps it.
const Value* Value::find(std::string_view key) const {
  std::span<const Member> all = members();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->name() == key) return &it->value();
  return nullptr;
}

// Example: a parsed array of 5 has capacity 5, so adding a 6th moves it to a block of 8 and marks
// it grown. The 7th and 8th then fit, and the 9th moves it to a block of 16.
template <class T>
void Value::grow(T*& block) {
  const std::size_t n = wide_.size;
  const std::size_t capacity = n == 0 ? 0 : wide_.len == kGrown ? std::bit_ceil(n) : n;
  if (n < capacity) return;
  // Each old element is moved into the new block and then destroyed before the old block is freed.
  T* larger = allocate<T>(std::bit_ceil(n + 1));
  for (std::size_t k = 0; k < n; ++k) {
    new (larger + k) T(std::move(block[k]));
    block[k].~T();
  }
  ::operator delete(block);
  block = larger;
  wide_.len = kGrown;
}

// On a value that is not an array, this does nothing.
void Value::add(Value item) {
  if (kind() != Kind::Array) return;
  grow(wide_.p.items);
  new (wide_.p.items + wide_.size) Value(std::move(item));
  ++wide_.size;
}

void Value::add(std::string_view name, Value value) {
  if (kind() != Kind::Object) return;
  // The name may be one of this object's own: copied before the block moves.
  Value copied = string(name);
  grow(wide_.p.members);
  new (wide_.p.members + wide_.size) Member(std::move(copied), std::move(value));
  ++wide_.size;
}

Value Value::boolean(bool v) {
  Value x = of_kind(Kind::Bool);
  x.wide_.p.b = v;
  return x;
}

Value Value::integer(int64_t v) {
  // Non-negative integers are stored as UInt, so Int holds only negative numbers.
  if (v >= 0) return unsigned_integer(static_cast<uint64_t>(v));
  Value x = of_kind(Kind::Int);
  x.wide_.p.i = v;
  return x;
}

Value Value::unsigned_integer(uint64_t v) {
  Value x = of_kind(Kind::UInt);
  x.wide_.p.u = v;
  return x;
}

Value Value::real(double v) {
  Value x = of_kind(Kind::Float);
  x.wide_.p.f = v;
  return x;
}

// Texts of up to kInline bytes are stored inline with a length byte; longer ones go into a
// length-prefixed heap block.
Value Value::string(std::string_view v) {
  Value x;
  if (v.size() <= kInline) {
    x.tiny_.kind = Kind::String;
    x.tiny_.len = static_cast<uint8_t>(v.size());
    std::memcpy(x.tiny_.chars, v.data(), v.size());
  } else {
    x.wide_.kind = Kind::String;
    x.wide_.len = kOnHeap;
    x.wide_.p.chars = text_block(v);
  }
  return x;
}

Value Value::of_kind(Kind kind) {
  Value x;
  x.wide_.kind = kind;
  x.wide_.size = 0;
  x.wide_.p.u = 0;  // and so no block
  return x;
}

// Moves n values out of from, leaving the caller's values moved-from; the count is stored as 32
// bits.
Value Value::take_items(Value* from, std::size_t n) {
  Value x = array();
  x.wide_.p.items = allocate<Value>(n);
  for (std::size_t k = 0; k < n; ++k) new (x.wide_.p.items + k) Value(std::move(from[k]));
  x.wide_.size = static_cast<uint32_t>(n);
  return x;
}

// from holds name, value pairs: from[0] and from[1] make the first member, so it must hold 2n
// values.
Value Value::take_members(Value* from, std::size_t n) {
  Value x = object();
  x.wide_.p.members = allocate<Member>(n);
  for (std::size_t k = 0; k < n; ++k) new (x.wide_.p.members + k) Member(std::move(from[2 * k]), std::move(from[2 * k + 1]));
  x.wide_.size = static_cast<uint32_t>(n);
  return x;
}

// ---------------------------------------------------------------- reader

Result<Value> parse(std::string_view text, std::size_t max_depth) {
  Pull p(text, max_depth);
  // The buffer grows as values come: a text of few long values holds little,
  // where reserving for the most values it could hold would ask for 8 times
  // the text's size in address space.
  TreeReader tree;
  Result<Value> v = tree.read(p, p.next());
  // After a value reads successfully, a tokenizer error on the next token still fails the parse
  // with the tokenizer's message.
  if (v && p.next() == Token::Error) return Error{p.error()};
  return v;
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
  // 24 bytes hold the 20 characters of INT64_MIN.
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
  // The sign is written before anything else, so negative zero comes out as "-0.0".
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return;
  }
  char buf[40];
  // Example: 1234.5 gives "1.2345e+03". The digits are 12345 (n=5), exp10 is 3, so kk is 4 and k
  // is -1, and the second branch writes "1234.5".
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  // "d.ddde+XX": the digits and the exponent of the first one.
  char digits[20];
  int n = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp10 = 0;
  // Skips the 'e' and a '+'; a '-' is read by from_chars itself.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp10);
  const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  const int k = kk - n;      // exponent of the last digit
  // Example: 1500 gives digits 15 with kk 4 and k 2, written as "15", "00" and ".0", which is
  // "1500.0".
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

// JSON has no NaN or infinity, so those are written as null.
void write_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  append_real(out, v);
}

// Used for readable messages, so non-finite values get names instead of null.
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

// Example: names b, a, b give a and then the second b. The stable sort keeps the document order
// within equal names, and the loop below keeps only the last of each run.
std::vector<const Member*> sorted_members(const Value& object) {
  std::vector<const Member*> order;
  order.reserve(object.members().size());
  for (const Member& m : object.members()) order.push_back(&m);
  // Stable, so that among equal names the document order stays and the last one can win.
  std::stable_sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->name() < b->name(); });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 < order.size() && order[k + 1]->name() == order[k]->name()) continue;
    order[kept++] = order[k];
  }
  order.resize(kept);
  return order;
}

namespace {

// The Sorted choice carries into nested arrays and objects, so sorting applies at every level.
template <bool Sorted>
void write_any(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: write_bool(out, v.b()); return;
    case Kind::Int: write_i64(out, v.i()); return;
    case Kind::UInt: write_u64(out, v.u()); return;
    case Kind::Float: write_f64(out, v.f()); return;
    case Kind::String: write_string(out, v.s()); return;
    case Kind::Array: {
      out += '[';
      std::span<const Value> items = v.items();
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) out += ',';
        write_any<Sorted>(out, items[k]);
      }
      out += ']';
      return;
    }
    case Kind::Object: break;
  }
  out += '{';
  std::span<const Member> members = v.members();
  if constexpr (Sorted) {
    bool first = true;
    for (const Member* m : sorted_members(v)) {
      if (!first) out += ',';
      first = false;
      write_string(out, m->name());
      out += ':';
      write_any<true>(out, m->value());
    }
  } else {
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (k) out += ',';
      write_string(out, members[k].name());
      out += ':';
      write_any<false>(out, members[k].value());
    }
  }
  out += '}';
}

// The text in double quotes, escaped the way the reader's messages show it:
// quotes, backslashes and the usual control characters with a backslash,
// characters that do not print (and combining marks) as \u{hex}.
void append_quoted(std::string& out, std::string_view s) {
  // Decodes UTF-8 leniently: the lead byte fixes the length, cut short at the end of the text, and
  // continuation bytes are not checked. Example: bytes C3 A9 give 0xE9.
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
      // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for four.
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
        // ASCII controls and DEL always count as not printable.
        if (cp < 0x20 || cp == 0x7F) {
          printable = false;
        } else if (cp >= 0x80) {
          // Characters outside ASCII are judged by their ICU general category and by the
          // grapheme-extend property.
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

// The reader's messages use these wordings, for example "integer `5`" or "string \"x\"".
std::string describe(const Value& v) {
  std::string s;
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.b() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      s = "integer `";
      write_i64(s, v.i());
      s += '`';
      return s;
    case Kind::UInt:
      s = "integer `";
      write_u64(s, v.u());
      s += '`';
      return s;
    case Kind::Float: return "floating point `" + format_f64(v.f()) + "`";
    case Kind::String:
      s = "string ";
      append_quoted(s, v.s());
      return s;
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return s;
}

}  // namespace bm::json
