// Record binding: reading JSON values into typed members by the rules every
// argument record follows, with the JSON reader's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace bm {

// ---- value readers: answer false and set `err` to the JSON reader's message ----
bool read_i64(const json::Value& v, int64_t& out, std::string& err);
bool read_u32(const json::Value& v, uint32_t& out, std::string& err);
bool read_f64(const json::Value& v, double& out, std::string& err);
bool read_text(const json::Value& v, std::string& out, std::string& err);
bool read_bool(const json::Value& v, bool& out, std::string& err);
bool read_opt_i64(const json::Value& v, std::optional<int64_t>& out, std::string& err);
bool read_opt_text(const json::Value& v, std::optional<std::string>& out, std::string& err);
bool read_text_list(const json::Value& v, std::vector<std::string>& out, std::string& err);
bool read_i64_list(const json::Value& v, std::vector<int64_t>& out, std::string& err);

// ---- records ----
struct FieldLayout {
  const char* name;
  bool required;  // optional fields read absent or null as absent
  // Reads the member's value into the record; an optional field's reader is
  // also called with null when the member is left out.
  bool (*read)(void* record, const json::Value& v, std::string& err);
};

struct RecordLayout {
  const char* name;         // "ClientInput": type text "struct ClientInput"
  const FieldLayout* fields;  // in the record's order
  std::size_t field_count;  // length text "struct ClientInput with N elements"
};

// Reads an object (members by name) or an array (every field in order).
bool read_record(const RecordLayout& layout, void* record, const json::Value& v, std::string& err);

// Record types provide `static const RecordLayout& layout();`.
template <class R>
bool read_record(R& out, const json::Value& v, std::string& err) {
  return read_record(R::layout(), &out, v, err);
}

// A list of X: an array, each element read by read(element, X&, err).
template <class T, class Read>
bool read_list(const json::Value& v, std::vector<T>& out, std::string& err, Read read) {
  if (!v.is_array()) {
    err = "invalid type: " + json::describe(v) + ", expected a sequence";
    return false;
  }
  out.clear();
  out.reserve(v.items.size());
  for (const json::Value& item : v.items) {
    T x{};
    if (!read(item, x, err)) return false;
    out.push_back(std::move(x));
  }
  return true;
}

template <class R>
bool read_record_list(std::vector<R>& out, const json::Value& v, std::string& err) {
  return read_list(v, out, err, [](const json::Value& item, R& r, std::string& e) { return read_record(r, item, e); });
}

}  // namespace bm
