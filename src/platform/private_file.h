// Files we write into the shared temporary folder, where another user may have
// planted a link, a pipe or a file of their own under the name we use.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/fd.h"
#include "status.h"

namespace bm::platform {

// Opens the folder without following a symbolic link, first creating it
// (mode 0700) when `create` and it is missing. Fails when it is not a folder
// of ours.
Result<Fd> open_private_dir(const std::filesystem::path& dir, bool create);

// Opens `name` in the folder `dirfd` (AT_FDCWD for a path) for writing, created
// with mode 0600 and never through a symbolic link. A pipe, a device, a file
// of another user or one with other hard links is left alone (a failure). The
// file is made 0600 and emptied unless `append`.
Result<Fd> open_private_file(int dirfd, const std::filesystem::path& name, bool append);

// Opens a file of our own folder for writing (created 0666 before the umask),
// emptied or appended to.
Result<Fd> open_for_writing(const std::filesystem::path& file, bool append);

// Writes everything, retrying short writes.
Status write_all(int fd, std::string_view data);

}  // namespace bm::platform
