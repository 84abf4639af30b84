/*
 * Writes indented JSON into a caller's string and keeps one count per open container. A member or
 * element that is not its container's first gets a comma, and each starts on a new line indented
 * two blanks per open level. After a key, the value stays on the key's line. With a sink, flush
 * hands the buffer over and empties it.
 */
#include "backup/pretty_writer.h"

#include <algorithm>

namespace bm::backup {

void PrettyWriter::flush() {
  if (!sink_ || out_.empty()) return;
  sink_->take(out_);
  out_.clear();
}

void PrettyWriter::newline_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;  // the top-level value
  // The post-increment tests the count before it grows. A container's first item (count 0) gets no
  // comma; its second (count 1) gets one.
  if (counts_.back()++ > 0) out_ += ',';
  newline_indent(counts_.size());
}

void PrettyWriter::raw_key(std::string_view quoted) {
  if (counts_.back()++ > 0) out_ += ',';
  newline_indent(counts_.size());
  out_ += quoted;
  after_key_ = true;
}

void PrettyWriter::key(std::string_view name) {
  if (counts_.back()++ > 0) out_ += ',';
  newline_indent(counts_.size());
  json::write_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

std::string PrettyWriter::quoted_key(std::string_view name) {
  std::string s;
  json::write_string(s, name);
  s += ": ";
  return s;
}

void PrettyWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  counts_.push_back(0);
}

void PrettyWriter::close(char bracket) {
  // An empty container closes on the same line, giving [] or {}. Otherwise the bracket goes on its
  // own line at the parent's depth, one level less than its items.
  bool had_items = counts_.back() > 0;
  counts_.pop_back();
  if (had_items) newline_indent(counts_.size());
  out_ += bracket;
}

void PrettyWriter::null() {
  before_value();
  json::write_null(out_);
}

void PrettyWriter::boolean(bool v) {
  before_value();
  json::write_bool(out_, v);
}

void PrettyWriter::i64(int64_t v) {
  before_value();
  json::write_i64(out_, v);
}

void PrettyWriter::u64(uint64_t v) {
  before_value();
  json::write_u64(out_, v);
}

void PrettyWriter::f64(double v) {
  before_value();
  json::write_f64(out_, v);
}

void PrettyWriter::string(std::string_view v) {
  before_value();
  json::write_string(out_, v);
}

void PrettyWriter::value_sorted(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: null(); return;
    case json::Kind::Bool: boolean(v.b()); return;
    case json::Kind::Int: i64(v.i()); return;
    case json::Kind::UInt: u64(v.u()); return;
    case json::Kind::Float: f64(v.f()); return;
    case json::Kind::String: string(v.s()); return;
    case json::Kind::Array:
      begin_array();
      for (const json::Value& item : v.items()) value_sorted(item);
      end_array();
      return;
    case json::Kind::Object:
      begin_object();
      for (const json::Member* m : json::sorted_members(v)) {
        key(m->name());
        value_sorted(m->value());
      }
      end_object();
      return;
  }
}

}  // namespace bm::backup
