/*
 * Converts parsed JSON values into typed C++ values and fills records from a RecordLayout table,
 * failing with messages such as "invalid type: …, expected …". The scalar readers check the
 * value's kind, and for integers its range, and return a Result. read_record accepts two forms.
 * For an object it finds each member's field by name and calls that field's read pointer, which
 * writes straight into the record through the void pointer. For an array it reads the items by
 * position and needs exactly field_count of them.
 */
#include "json/record.h"

#include <limits>

namespace bm {

namespace {

// invalid_type is for a value of the wrong JSON kind and invalid_value for the right kind out of
// range; both describe the offending value with json::describe.
Error invalid_type(const json::Value& v, const char* expected) {
  return Error{"invalid type: " + json::describe(v) + ", expected " + expected};
}

Error invalid_value(const json::Value& v, const char* expected) {
  return Error{"invalid value: " + json::describe(v) + ", expected " + expected};
}

// The null value that read_record hands to an optional field's reader when its member is left out;
// being static, it outlives every call.
const json::Value kNull;

}  // namespace

Result<int64_t> read_i64(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Int:
      return v.i();
    case json::Kind::UInt:
      // A UInt above 9223372036854775807 cannot fit in int64_t, so it fails as an invalid value
      // instead of wrapping; a Float such as 1.5 falls to the default case and fails as an invalid
      // type.
      if (v.u() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return invalid_value(v, "i64");
      return static_cast<int64_t>(v.u());
    default:
      return invalid_type(v, "i64");
  }
}

Result<uint32_t> read_u32(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Int:
      // An Int is refused as an invalid value rather than an invalid type; only a UInt up to
      // 4294967295 passes.
      return invalid_value(v, "u32");
    case json::Kind::UInt:
      if (v.u() > std::numeric_limits<uint32_t>::max()) return invalid_value(v, "u32");
      return static_cast<uint32_t>(v.u());
    default:
      return invalid_type(v, "u32");
  }
}

Result<double> read_f64(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Int:
      // Integers widen to double, so one above 2^53 may round: 9007199254740993 reads as
      // 9007199254740992.
      return static_cast<double>(v.i());
    case json::Kind::UInt:
      return static_cast<double>(v.u());
    case json::Kind::Float:
      return v.f();
    default:
      return invalid_type(v, "f64");
  }
}

Result<std::string_view> read_text_view(const json::Value& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.s();
}

Result<std::string> read_text(const json::Value& v) {
  BM_TRY_ASSIGN(std::string_view text, read_text_view(v));
  return std::string(text);
}

Result<bool> read_bool(const json::Value& v) {
  if (v.kind() != json::Kind::Bool) return invalid_type(v, "a boolean");
  return v.b();
}

// Null is checked first and reads as an empty optional, so it never fails; any other value must
// pass read_i64.
Result<std::optional<int64_t>> read_opt_i64(const json::Value& v) {
  if (v.is_null()) return std::optional<int64_t>();
  BM_TRY_ASSIGN(int64_t x, read_i64(v));
  return std::optional<int64_t>(x);
}

Result<std::optional<std::string>> read_opt_text(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return invalid_type(v, "a string");
  return std::optional<std::string>(std::string(v.s()));
}

Result<std::vector<std::string>> read_text_list(const json::Value& v) { return read_list<std::string>(v, read_text); }

Result<std::vector<int64_t>> read_i64_list(const json::Value& v) { return read_list<int64_t>(v, read_i64); }

Status read_record(const RecordLayout& layout, void* record, const json::Value& v) {
  if (v.is_object()) {
    // Field f's bit is 1 << f, with f its index in the layout, so the mask covers field indices 0
    // to 63.
    uint64_t seen = 0;  // records have far fewer than 64 fields
    for (const auto& [name, value] : v.members()) {
      std::size_t f = 0;
      while (f < layout.field_count && name != layout.fields[f].name) ++f;
      if (f == layout.field_count) continue;  // not ours: skipped whatever it holds
      const FieldLayout& field = layout.fields[f];
      // A repeated name fails before its second value is read: {"name":"a","name":"b"} gives
      // "duplicate field `name`".
      if (seen & (uint64_t{1} << f)) return Error{std::string("duplicate field `") + field.name + '`'};
      seen |= uint64_t{1} << f;
      // The first failing reader ends the whole read, so members after it are not examined and
      // missing fields go unreported.
      BM_TRY(field.read(record, value));
    }
    // Unseen fields are checked in layout order, so the missing required field reported is the
    // first one in that order.
    for (std::size_t f = 0; f < layout.field_count; ++f) {
      if (seen & (uint64_t{1} << f)) continue;
      if (layout.fields[f].required) return Error{std::string("missing field `") + layout.fields[f].name + '`'};
      // An optional field left out is absent; null is always read as that.
      (void)layout.fields[f].read(record, kNull);
    }
    return {};
  }
  if (v.is_array()) {
    std::span<const json::Value> items = v.items();
    for (std::size_t f = 0; f < layout.field_count; ++f) {
      // For LogInput (5 fields) and a 3-item array, fields 0 to 2 are read and then "invalid
      // length 3, expected struct LogInput with 5 elements" is returned.
      if (f >= items.size()) {
        return Error{"invalid length " + std::to_string(items.size()) + ", expected struct " + layout.name +
                     " with " + std::to_string(layout.field_count) +
                     (layout.field_count == 1 ? " element" : " elements")};
      }
      BM_TRY(layout.fields[f].read(record, items[f]));
    }
    // Extra items are caught only after every field has been read: 7 items for 5 fields gives
    // "invalid length 7, expected fewer elements in array".
    if (items.size() > layout.field_count)
      return Error{"invalid length " + std::to_string(items.size()) + ", expected fewer elements in array"};
    return {};
  }
  return Error{"invalid type: " + json::describe(v) + ", expected struct " + layout.name};
}

}  // namespace bm
