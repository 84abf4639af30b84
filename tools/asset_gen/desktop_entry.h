// The desktop entry that starts the installed program.
#pragma once

#include <string>
#include <string_view>

namespace bm::desktop_entry {

// `path` as the Exec key's program: quoted when it holds a character that the
// command line reserves, with '%' doubled (it starts a field code) and the
// key file's own escapes applied last.
std::string exec_value(std::string_view path);

// The whole entry, with Exec naming `program` (an absolute path).
std::string render(std::string_view program);

}  // namespace bm::desktop_entry
