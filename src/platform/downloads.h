// Where the web view's downloads are stored: the desktop's download folder,
// under a name of their own that never replaces a file.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "status.h"

namespace bm::platform {

// The desktop's download folder (XDG user dirs), made when missing; the home
// folder when there is none or it cannot be made.
std::filesystem::path download_folder();
// The same choice from the given folders.
std::filesystem::path download_folder(const std::optional<std::filesystem::path>& configured,
                                      const std::filesystem::path& home);

// The name a page suggested, reduced to a plain file name: what follows the
// last '/', without leading dots (no hidden files); "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// The n-th choice of a name: the name itself for 0, else " (n)" before its
// extension ("a.zyl" -> "a (2).zyl"; a leading dot starts no extension).
std::string numbered_file_name(std::string_view name, unsigned n);

// A file created for one download; `device` and `inode` tell it from a file
// that might later take its name.
struct ReservedFile {
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

// Creates the first free numbered choice of download_file_name(suggested) in
// `folder`, empty and exclusively: a file or link already there is never
// opened, so nothing is replaced, also not by one made at the same moment.
Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder, std::string_view suggested);

// Removes a reserved file after its download failed, unless another file has
// taken its place.
void remove_reserved_file(const ReservedFile& file);

// A file operation's failure in the user's words: "The disk is full" for a
// full file system or an exhausted quota, else the system's own text.
std::string file_error_text(int error);

// Whether the folder's file system has room for a file of `size` bytes, asked
// by reserving them for a nameless file there that goes again at once: the
// reason it has not, or ok (also when the system cannot tell). The engine
// reports a failed write without its cause, and removes what it wrote; this
// finds the cause out.
Status room_in(const std::filesystem::path& folder, std::uint64_t size);

}  // namespace bm::platform
