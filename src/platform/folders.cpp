#include "platform/folders.h"

#include <cstdlib>

#include "text/utf8.h"

namespace bm::platform {

namespace {

// A base folder from the environment: set, not empty, absolute and valid
// UTF-8 (the XDG rules: an empty or relative value counts as unset).
std::optional<std::filesystem::path> env_folder(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;
  std::string_view s(v);
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return std::filesystem::path(std::string(s));
}

std::optional<std::filesystem::path> xdg_or_home(const char* var, const char* home_suffix) {
  if (auto p = env_folder(var)) return p;
  if (auto home = env_folder("HOME")) return *home / home_suffix;
  return std::nullopt;
}

}  // namespace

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
