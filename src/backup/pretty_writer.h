// The indented JSON form of the backup file: one member or element per line,
// two blanks per level, "key": value, empty containers as [] and {}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace bm::backup {

// Takes a long text in pieces, as it is written.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void expect(std::size_t bytes) {}  // a guess at the whole length
  virtual void take(std::string_view piece) = 0;
};

class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}
  // Writes into `buffer` and hands it to `sink` whenever flush_if_large or flush is called.
  PrettyWriter(std::string& buffer, TextSink& sink) : out_(buffer), sink_(&sink) {}

  void flush_if_large() {
    if (sink_ && out_.size() >= kFlushBytes) flush();
  }
  void flush();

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

  static constexpr std::size_t kFlushBytes = 1 << 16;
  std::string& out_;
  TextSink* sink_ = nullptr;
  std::vector<uint64_t> counts_;  // members or elements written, per open container
  bool after_key_ = false;
};

}  // namespace bm::backup
