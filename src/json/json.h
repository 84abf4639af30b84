// Our own JSON: the reader keeps what the command frame needs to word its
// messages (integers apart from reals, members in document order, duplicates
// kept), and the writer produces the exact compact forms the pages expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status.h"

namespace bm::json {

enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

// Numbers: a number without fraction or exponent that fits is an integer,
// Int when negative (i), UInt otherwise (u); everything else is Float (f).
// For integers f also holds the nearest real, and a UInt that fits i64 sets i.
struct Value {
  // Declared so that the default constructor is not implicit: an implicit one
  // is checked while std::pair<std::string, Value> (members) is still
  // incomplete, which clang refuses.
  Value() = default;
  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0.0;
  std::string s;
  std::vector<Value> items;                            // Array
  std::vector<std::pair<std::string, Value>> members;  // Object, document order
  // Where the reader stood right after this value (1-based line, column of
  // the value's last character), for messages about a value that was read.
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  // Where it stood right before the value's first character (the column of
  // the character before it, 0 at a line's start): where a message about an
  // array or object found in the wrong place points.
  uint32_t start_line = 0;
  uint32_t start_column = 0;
  // For an object member's value: right after the member's name (its closing
  // quotation mark), where a message about a field given twice points.
  uint32_t key_line = 0;
  uint32_t key_column = 0;

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  bool is_number() const { return kind == Kind::Int || kind == Kind::UInt || kind == Kind::Float; }

  // The last member of that name (a later duplicate wins, as in a map), or null.
  const Value* find(std::string_view key) const;

  static Value null() { return Value{}; }
  static Value boolean(bool v) { Value x; x.kind = Kind::Bool; x.b = v; return x; }
  static Value integer(int64_t v);
  static Value real(double v) { Value x; x.kind = Kind::Float; x.f = v; return x; }
  static Value string(std::string v) { Value x; x.kind = Kind::String; x.s = std::move(v); return x; }
  static Value array() { Value x; x.kind = Kind::Array; return x; }
  static Value object() { Value x; x.kind = Kind::Object; return x; }
};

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

// The real form used inside reader messages and the writer: same digits as write_f64.
std::string format_f64(double v);

// How a value is named in "invalid type: X, expected Y" messages.
std::string describe(const Value& v);

}  // namespace bm::json
