// The command frame: reading a call's arguments by the dispatcher's rules and
// wording its errors, and the answer every handler gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "runtime/out_of_memory.h"
#include "status.h"

namespace bm {

// One answer: ok with JSON text, or an error text.
struct Reply {
  bool ok = false;
  std::string body;

  Reply() = default;
  Reply(Error e) : body(std::move(e.text)) {}
  static Reply value(std::string json) { return Reply(true, std::move(json)); }
  static Reply null() { return Reply(true, "null"); }
  static Reply error(std::string text) { return Reply(false, std::move(text)); }

 private:
  Reply(bool ok_, std::string body_) : ok(ok_), body(std::move(body_)) {}
};

// Room an answer may keep past its text for its wrapping on the way to the
// page (the bridge's envelope): an answer that keeps it is wrapped without
// an allocation.
inline constexpr std::size_t kAnswerWrapRoom = 24;

// The arguments of one call as the bridge hands them over.
struct CallArgs {
  const json::Value* value = nullptr;  // the arguments (any JSON; normally an object)
  bool bytes_payload = false;          // the call carried raw bytes instead of JSON
};

// Reads one command's arguments. A failure carries the frame's whole text
// ("invalid args `K` for command `C`: ..."); handlers read their arguments in
// order and answer the first failure.
class Args {
 public:
  Args(std::string_view command, const CallArgs& call) : command_(command), call_(call) {}

  Result<int64_t> i64(const char* key) const { return read(key, read_i64); }
  Result<uint32_t> u32(const char* key) const { return read(key, read_u32); }
  Result<double> f64(const char* key) const { return read(key, read_f64); }
  Result<std::string> text(const char* key) const { return read(key, read_text); }
  // The text without a copy, valid while the call's arguments are.
  Result<std::string_view> text_view(const char* key) const { return read(key, read_text_view); }
  Result<std::vector<int64_t>> i64_list(const char* key) const { return read(key, read_i64_list); }
  Result<const json::Value*> any(const char* key) const { return member(key); }
  template <class R>
  Result<R> record(const char* key) const {
    return read(key, read_record<R>);
  }
  template <class R>
  Result<std::vector<R>> record_list(const char* key) const {
    return read(key, read_record_list<R>);
  }

 private:
  // The value under `key`; a missing key or a bytes payload fails.
  Result<const json::Value*> member(const char* key) const;
  Error fail(const char* key, const std::string& message) const;

  template <class Read>
  auto read(const char* key, Read reader) const -> decltype(reader(std::declval<const json::Value&>())) {
    using Answer = decltype(reader(std::declval<const json::Value&>()));
    // One answer object from start to end, so that the value read is never
    // moved on its way out (a missing key already carries the frame's text).
    Result<const json::Value*> member_read = member(key);
    Answer value = member_read ? reader(**member_read) : Answer(member_read.take_error());
    if (!value && member_read) value = Answer(fail(key, value.error()));
    return value;
  }

  std::string_view command_;
  const CallArgs& call_;
};

}  // namespace bm
