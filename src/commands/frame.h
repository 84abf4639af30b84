// The command frame: reading a call's arguments by the dispatcher's rules and
// wording its errors, and the answer every handler gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "json/record.h"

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

}  // namespace bm
