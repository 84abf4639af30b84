// Record binding: reading JSON values into typed members by the rules every
// argument record follows, with the JSON reader's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "status.h"

namespace bm {

// ---- value readers: a failure is the JSON reader's message ----
Result<int64_t> read_i64(const json::Value& v);
Result<uint32_t> read_u32(const json::Value& v);
Result<double> read_f64(const json::Value& v);
Result<std::string> read_text(const json::Value& v);
Result<std::string_view> read_text_view(const json::Value& v);  // valid while `v` is
Result<bool> read_bool(const json::Value& v);
Result<std::optional<int64_t>> read_opt_i64(const json::Value& v);
Result<std::optional<std::string>> read_opt_text(const json::Value& v);
Result<std::vector<std::string>> read_text_list(const json::Value& v);
Result<std::vector<int64_t>> read_i64_list(const json::Value& v);

// ---- records ----
struct FieldLayout {
  const char* name;
  bool required;  // optional fields read absent or null as absent
  // Reads the member's value into the record; an optional field's reader is
  // also called with null when the member is left out.
  Status (*read)(void* record, const json::Value& v);
};

struct RecordLayout {
  const char* name;         // "ClientInput": type text "struct ClientInput"
  const FieldLayout* fields;  // in the record's order
  std::size_t field_count;  // length text "struct ClientInput with N elements"
};

// Reads an object (members by name) or an array (every field in order).
Status read_record(const RecordLayout& layout, void* record, const json::Value& v);

// Record types provide `static const RecordLayout& layout();`.
template <class R>
Result<R> read_record(const json::Value& v) {
  // Read in place and answered as it stands: one record, never moved.
  Result<R> out{R{}};
  if (Status read = read_record(R::layout(), &*out, v); !read) out = read.take_error();
  return out;
}

// A list of T: an array, each element read by read(element) -> Result<T>.
template <class T, class Read>
Result<std::vector<T>> read_list(const json::Value& v, Read read) {
  if (!v.is_array()) return Error{"invalid type: " + json::describe(v) + ", expected a sequence"};
  std::vector<T> out;
  out.reserve(v.items().size());
  for (const json::Value& item : v.items()) {
    BM_TRY_ASSIGN(T x, read(item));
    out.push_back(std::move(x));
  }
  return out;
}

template <class R>
Result<std::vector<R>> read_record_list(const json::Value& v) {
  return read_list<R>(v, [](const json::Value& item) { return read_record<R>(item); });
}

}  // namespace bm
