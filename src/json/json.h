// Our own JSON: the reader keeps what the command frame needs to word its
// messages (integers apart from reals, members in document order, duplicates
// kept), and the writer produces the exact compact forms the pages expect.
// The reader is a pull reader (json/pull.h) with the tree built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "status.h"

namespace bm::json {

enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

class Member;

// A value's elements or members: a span that also answers at() with a bounds check.
template <class T>
class Span : public std::span<const T> {
 public:
  using std::span<const T>::span;
  const T& at(std::size_t k) const {
    if (k >= this->size()) throw std::out_of_range("json: no element " + std::to_string(k));
    return (*this)[k];
  }
};

// One JSON value in 16 bytes. Numbers: a number without fraction or exponent
// that fits is an integer, Int when negative (i), UInt otherwise (u);
// everything else is Float (f). For integers f() gives the nearest real, and
// i() a UInt that fits i64. Texts of up to 14 bytes (most names) are held
// inline, longer ones, elements and members in one block of their own, so a
// parsed document costs a small multiple of its text.
class Value {
 public:
  Value() noexcept : wide_{} {}
  Value(const Value& other);
  Value(Value&& other) noexcept {
    take_bits(other);
    other.wide_.kind = Kind::Null;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Value taken(std::move(other));  // `other` may lie inside this value
      if (kind() >= Kind::String) release();
      take_bits(taken);
      taken.wide_.kind = Kind::Null;
    }
    return *this;
  }
  ~Value() {
    if (kind() >= Kind::String) release();
  }

  Kind kind() const { return wide_.kind; }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_number() const { return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Float; }

  // The payload by kind; zero, false or empty for a value of another kind.
  bool b() const { return kind() == Kind::Bool && wide_.p.b; }
  int64_t i() const;
  uint64_t u() const { return kind() == Kind::UInt ? wide_.p.u : 0; }
  double f() const;
  std::string_view s() const;
  Span<Value> items() const;     // Array
  Span<Member> members() const;  // Object, document order, duplicates kept

  // The last member of that name (a later duplicate wins, as in a map), or null.
  const Value* find(std::string_view key) const;

  // Building: an element appended to an array, a member to an object.
  void add(Value item);
  void add(std::string_view name, Value value);

  static Value null() { return Value{}; }
  static Value boolean(bool v);
  static Value integer(int64_t v);
  static Value unsigned_integer(uint64_t v);
  static Value real(double v);
  static Value string(std::string_view v);
  static Value array() { return of_kind(Kind::Array); }
  static Value object() { return of_kind(Kind::Object); }

  // An array or object that takes over `n` values from `from` (an object's
  // as name and value in turn), leaving them null.
  static Value take_items(Value* from, std::size_t n);
  static Value take_members(Value* from, std::size_t n);

 private:
  static constexpr std::size_t kInline = 14;
  static constexpr uint8_t kOnHeap = 0xFF;  // tiny.len of a text held in a block
  static constexpr uint8_t kGrown = 1;      // wide.len of a container grown by add()

  // Both begin with the kind and a small count, which either may read.
  struct Tiny {
    Kind kind;
    uint8_t len;
    char chars[kInline];
  };
  struct Wide {
    Kind kind;
    uint8_t len;
    uint32_t size;  // a container's elements or members (a long text's length heads its block)
    union {  // u first: a Wide initialised with {} has all eight bytes zero
      uint64_t u;
      int64_t i;
      bool b;
      double f;
      char* chars;
      Value* items;
      Member* members;
    } p;
  };

  static Value of_kind(Kind kind);  // any kind but String: a zero payload, no elements
  bool is_tiny() const { return kind() == Kind::String && tiny_.len != kOnHeap; }
  // The 16 bytes of `other` (no padding lost for an inline text).
  void take_bits(const Value& other) noexcept {
    if (other.is_tiny()) tiny_ = other.tiny_;
    else wide_ = other.wide_;
  }
  void release() noexcept;
  template <class T>
  void grow(T*& block);

  union {
    Tiny tiny_;
    Wide wide_;
  };
};

// An object's member: its name and its value; `const auto& [name, value]`
// binds a std::string_view and the value.
class Member {
 public:
  std::string_view name() const { return name_.s(); }
  const Value& value() const { return value_; }

  template <std::size_t I>
  decltype(auto) get() const {
    if constexpr (I == 0) return name();
    else return (value_);
  }

 private:
  friend class Value;
  Member(Value&& name, Value&& value) noexcept : name_(std::move(name)), value_(std::move(value)) {}
  Value name_;
  Value value_;
};

inline Span<Value> Value::items() const {
  if (kind() != Kind::Array) return {};
  return {wide_.p.items, wide_.size};
}

inline Span<Member> Value::members() const {
  if (kind() != Kind::Object) return {};
  return {wide_.p.members, wide_.size};
}

// Reads one whole document (white space around it allowed, nothing else after it).
// A failure is the reader's message, which ends with " at line L column C". At
// most max_depth levels of nested arrays and objects (the top level counted);
// deeper fails with "recursion limit exceeded".
Result<Value> parse(std::string_view text, std::size_t max_depth = 127);

// ---- writer (compact) ----
void write_string(std::string& out, std::string_view s);
void write_i64(std::string& out, int64_t v);
void write_u64(std::string& out, uint64_t v);
// Shortest round-trip digits; "8.0", "0.5", "1e16", "2.5e-7"; non-finite as null.
void write_f64(std::string& out, double v);
void write_bool(std::string& out, bool v);
inline void write_null(std::string& out) { out += "null"; }
// Optional values: null when absent.
void write_opt_string(std::string& out, const std::optional<std::string>& s);
void write_opt_i64(std::string& out, const std::optional<int64_t>& v);
void write_string_list(std::string& out, const std::vector<std::string>& list);
// Any value, compact; object members in their stored order.
void write_value(std::string& out, const Value& v);
// Any value, compact; object members sorted by name in byte order (values held as data).
void write_value_sorted(std::string& out, const Value& v);
// An object's members in that order: sorted by name, of a name given twice
// only the last.
std::vector<const Member*> sorted_members(const Value& object);

// The real form used inside reader messages and the writer: same digits as write_f64.
std::string format_f64(double v);

// How a value is named in "invalid type: X, expected Y" messages.
std::string describe(const Value& v);

}  // namespace bm::json

template <>
struct std::tuple_size<bm::json::Member> : std::integral_constant<std::size_t, 2> {};
template <>
struct std::tuple_element<0, bm::json::Member> {
  using type = std::string_view;
};
template <>
struct std::tuple_element<1, bm::json::Member> {
  using type = const bm::json::Value;
};
