/*
 * Looks up one argument of a call and wraps every argument error in the frame's fixed wording.
 */
#include "commands/frame.h"

namespace bm {

Result<const json::Value*> Args::member(const char* key) const {
  if (call_.bytes_payload) {
    std::string m = "command ";
    m += command_;
    m += " expected a value for key ";
    m += key;
    m += " but the IPC call used a bytes payload";
    return fail(key, m);
  }
  const json::Value* v = nullptr;
  // A value that is not an object, null included, reads as if the key were missing.
  if (call_.value && call_.value->is_object()) v = call_.value->find(key);
  if (!v) {
    std::string m = "command ";
    m += command_;
    m += " missing required key ";
    m += key;
    return fail(key, m);
  }
  return v;
}

Error Args::fail(const char* key, const std::string& message) const {
  // E.g. a missing key id for delete_log gives "invalid args `id` for command `delete_log`:
  // command delete_log missing required key id".
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += message;
  return Error{std::move(text)};
}

}  // namespace bm
