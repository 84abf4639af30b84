// The command frame: reading a call's arguments by the dispatcher's rules and
// wording its errors, and the answer every handler gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace bm {

// One answer: ok with JSON text, or an error text.
struct Reply {
  bool ok = false;
  std::string body;
  static Reply value(std::string json) { return Reply{true, std::move(json)}; }
  static Reply null() { return Reply{true, "null"}; }
  static Reply error(std::string text) { return Reply{false, std::move(text)}; }
};

// The arguments of one call as the bridge hands them over.
struct CallArgs {
  const json::Value* value = nullptr;  // the arguments (any JSON; normally an object)
  bool bytes_payload = false;          // the call carried raw bytes instead of JSON
};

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

template <class R>
bool read_record_list(std::vector<R>& out, const json::Value& v, std::string& err);

// Reads one command's arguments in order; the first failure keeps its full
// frame text ("invalid args `K` for command `C`: ...") in error().
class Args {
 public:
  Args(std::string_view command, const CallArgs& call) : command_(command), call_(call) {}

  bool i64(const char* key, int64_t& out);
  bool u32(const char* key, uint32_t& out);
  bool f64(const char* key, double& out);
  bool text(const char* key, std::string& out);
  bool any(const char* key, const json::Value*& out);
  bool i64_list(const char* key, std::vector<int64_t>& out);
  template <class R>
  bool record(const char* key, R& out) {
    const json::Value* v = member(key);
    if (!v) return false;
    std::string err;
    if (!read_record(out, *v, err)) return fail(key, err);
    return true;
  }
  template <class R>
  bool record_list(const char* key, std::vector<R>& out) {
    const json::Value* v = member(key);
    if (!v) return false;
    std::string err;
    if (!read_record_list(out, *v, err)) return fail(key, err);
    return true;
  }

  // The frame's text for the first failure; empty while none.
  const std::string& error() const { return error_; }
  Reply error_reply() const { return Reply::error(error_); }

 private:
  const json::Value* member(const char* key);  // sets the error when absent
  bool fail(const char* key, const std::string& message);

  std::string_view command_;
  const CallArgs& call_;
  std::string error_;
};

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
