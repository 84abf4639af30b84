// The indented JSON form of the backup file: one member or element per line,
// two blanks per level, "key": value, empty containers as [] and {}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace bm::backup {

class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // The next member's name; its value follows with one of the calls below.
  void key(std::string_view name);
  // Same, with the name already written as `"name": ` (see quoted_key).
  void raw_key(std::string_view quoted);

  void null();
  void boolean(bool v);
  void i64(int64_t v);
  void u64(uint64_t v);
  void f64(double v);  // non-finite as null
  void string(std::string_view v);
  // Any value held as data: object members sorted by name in byte order,
  // a name given twice keeping its last value.
  void value_sorted(const json::Value& v);

  // `"name": ` as raw_key takes it.
  static std::string quoted_key(std::string_view name);

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline_indent(std::size_t depth);

  std::string& out_;
  std::vector<uint64_t> counts_;  // members or elements written, per open container
  bool after_key_ = false;
};

// The members of an object in the order they are written: sorted by name,
// duplicates reduced to their last occurrence.
std::vector<const std::pair<std::string, json::Value>*> sorted_members(const json::Value& object);

}  // namespace bm::backup
