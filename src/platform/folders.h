// The per-user folders in place of the Windows known folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "status.h"

namespace bm::platform {

// Roaming application data: $XDG_DATA_HOME, else $HOME/.local/share.
// Fails with "unknown path" when neither is set as valid UTF-8.
Result<std::filesystem::path> roaming_data_dir();
// The database folder: roaming data + "com.billowmere.app".
Result<std::filesystem::path> app_data_dir();
// Local application data, in place of LOCALAPPDATA: $XDG_STATE_HOME, else
// $HOME/.local/state; nullopt (unset) when neither is set as valid UTF-8.
std::optional<std::filesystem::path> local_data_dir();
// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

}  // namespace bm::platform
