#include "platform/folders.h"

#include <cstdlib>

namespace bm::platform {

namespace {

// A base folder from the environment: set, not empty, absolute and valid
// UTF-8 (the XDG rules: an empty or relative value counts as unset).
std::optional<std::filesystem::path> env_folder(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;
  std::string_view s(v);
  if (!is_valid_utf8(s)) return std::nullopt;
  return std::filesystem::path(std::string(s));
}

std::optional<std::filesystem::path> xdg_or_home(const char* var, const char* home_suffix) {
  if (auto p = env_folder(var)) return p;
  if (auto home = env_folder("HOME")) return *home / home_suffix;
  return std::nullopt;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;  // a continuation byte, an overlong lead (C0, C1) or above F4
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;  // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;                             // surrogate
    if (cp > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

Result<std::filesystem::path> roaming_data_dir() {
  if (auto p = xdg_or_home("XDG_DATA_HOME", ".local/share")) return *p;
  return Error{"unknown path"};
}

Result<std::filesystem::path> app_data_dir() {
  BM_TRY_ASSIGN(std::filesystem::path roaming, roaming_data_dir());
  return roaming / "com.billowmere.app";
}

std::optional<std::filesystem::path> local_data_dir() { return xdg_or_home("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path temp_dir() {
  const char* v = std::getenv("TMPDIR");
  if (v && *v) return std::filesystem::path(v);
  return "/tmp";
}

}  // namespace bm::platform
