#include "commands/frame.h"

namespace bm {

const json::Value* Args::member(const char* key) {
  if (call_.bytes_payload) {
    std::string m = "command ";
    m += command_;
    m += " expected a value for key ";
    m += key;
    m += " but the IPC call used a bytes payload";
    fail(key, m);
    return nullptr;
  }
  const json::Value* v = nullptr;
  if (call_.value && call_.value->is_object()) v = call_.value->find(key);
  if (!v) {
    std::string m = "command ";
    m += command_;
    m += " missing required key ";
    m += key;
    fail(key, m);
  }
  return v;
}

bool Args::fail(const char* key, const std::string& message) {
  if (error_.empty()) {
    error_ = "invalid args `";
    error_ += key;
    error_ += "` for command `";
    error_ += command_;
    error_ += "`: ";
    error_ += message;
  }
  return false;
}

#define BM_ARGS_READER(method, type, reader)        \
  bool Args::method(const char* key, type& out) {   \
    const json::Value* v = member(key);             \
    if (!v) return false;                           \
    std::string err;                                \
    if (!reader(*v, out, err)) return fail(key, err); \
    return true;                                    \
  }
BM_ARGS_READER(i64, int64_t, read_i64)
BM_ARGS_READER(u32, uint32_t, read_u32)
BM_ARGS_READER(f64, double, read_f64)
BM_ARGS_READER(text, std::string, read_text)
BM_ARGS_READER(i64_list, std::vector<int64_t>, read_i64_list)
#undef BM_ARGS_READER

bool Args::any(const char* key, const json::Value*& out) {
  const json::Value* v = member(key);
  if (!v) return false;
  out = v;
  return true;
}

}  // namespace bm
