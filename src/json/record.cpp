#include "json/record.h"

#include <limits>

namespace bm {

namespace {

bool invalid_type(const json::Value& v, const char* expected, std::string& err) {
  err = "invalid type: ";
  err += json::describe(v);
  err += ", expected ";
  err += expected;
  return false;
}

bool invalid_value(const json::Value& v, const char* expected, std::string& err) {
  err = "invalid value: ";
  err += json::describe(v);
  err += ", expected ";
  err += expected;
  return false;
}

const json::Value kNull;

}  // namespace

bool read_i64(const json::Value& v, int64_t& out, std::string& err) {
  switch (v.kind) {
    case json::Kind::Int:
      out = v.i;
      return true;
    case json::Kind::UInt:
      if (v.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return invalid_value(v, "i64", err);
      out = static_cast<int64_t>(v.u);
      return true;
    default:
      return invalid_type(v, "i64", err);
  }
}

bool read_u32(const json::Value& v, uint32_t& out, std::string& err) {
  switch (v.kind) {
    case json::Kind::Int:
      return invalid_value(v, "u32", err);
    case json::Kind::UInt:
      if (v.u > std::numeric_limits<uint32_t>::max()) return invalid_value(v, "u32", err);
      out = static_cast<uint32_t>(v.u);
      return true;
    default:
      return invalid_type(v, "u32", err);
  }
}

bool read_f64(const json::Value& v, double& out, std::string& err) {
  switch (v.kind) {
    case json::Kind::Int:
      out = static_cast<double>(v.i);
      return true;
    case json::Kind::UInt:
      out = static_cast<double>(v.u);
      return true;
    case json::Kind::Float:
      out = v.f;
      return true;
    default:
      return invalid_type(v, "f64", err);
  }
}

bool read_text(const json::Value& v, std::string& out, std::string& err) {
  if (!v.is_string()) return invalid_type(v, "a string", err);
  out = v.s;
  return true;
}

bool read_bool(const json::Value& v, bool& out, std::string& err) {
  if (v.kind != json::Kind::Bool) return invalid_type(v, "a boolean", err);
  out = v.b;
  return true;
}

bool read_opt_i64(const json::Value& v, std::optional<int64_t>& out, std::string& err) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  int64_t x;
  if (!read_i64(v, x, err)) return false;
  out = x;
  return true;
}

bool read_opt_text(const json::Value& v, std::optional<std::string>& out, std::string& err) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return invalid_type(v, "a string", err);
  out = v.s;
  return true;
}

bool read_text_list(const json::Value& v, std::vector<std::string>& out, std::string& err) {
  return read_list(v, out, err, read_text);
}

bool read_i64_list(const json::Value& v, std::vector<int64_t>& out, std::string& err) {
  return read_list(v, out, err, read_i64);
}

bool read_record(const RecordLayout& layout, void* record, const json::Value& v, std::string& err) {
  if (v.is_object()) {
    uint64_t seen = 0;  // records have far fewer than 64 fields
    for (const auto& [name, value] : v.members) {
      std::size_t f = 0;
      while (f < layout.field_count && name != layout.fields[f].name) ++f;
      if (f == layout.field_count) continue;  // not ours: skipped whatever it holds
      const FieldLayout& field = layout.fields[f];
      if (seen & (uint64_t{1} << f)) {
        err = "duplicate field `";
        err += field.name;
        err += '`';
        return false;
      }
      seen |= uint64_t{1} << f;
      if (!field.read(record, value, err)) return false;
    }
    for (std::size_t f = 0; f < layout.field_count; ++f) {
      if (seen & (uint64_t{1} << f)) continue;
      if (layout.fields[f].required) {
        err = "missing field `";
        err += layout.fields[f].name;
        err += '`';
        return false;
      }
      layout.fields[f].read(record, kNull, err);  // an optional field left out is absent
    }
    return true;
  }
  if (v.is_array()) {
    for (std::size_t f = 0; f < layout.field_count; ++f) {
      if (f >= v.items.size()) {
        err = "invalid length " + std::to_string(v.items.size()) + ", expected struct " + layout.name + " with " +
              std::to_string(layout.field_count) + (layout.field_count == 1 ? " element" : " elements");
        return false;
      }
      if (!layout.fields[f].read(record, v.items[f], err)) return false;
    }
    if (v.items.size() > layout.field_count) {
      err = "invalid length " + std::to_string(v.items.size()) + ", expected fewer elements in array";
      return false;
    }
    return true;
  }
  err = "invalid type: " + json::describe(v) + ", expected struct " + layout.name;
  return false;
}

}  // namespace bm
