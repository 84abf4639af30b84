/*
 * Writes the desktop entry text for the installed program, whose Exec value is built in two passes
 * over the path.
 */
#include "desktop_entry.h"

namespace bm::desktop_entry {

std::string exec_value(std::string_view path) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string arg;
  const bool quote = path.find_first_of(kReserved) != std::string_view::npos;
  if (quote) arg += '"';
  for (char c : path) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    if (c == '%') arg += '%';
    arg += c;
  }
  if (quote) arg += '"';

  std::string value;
  // Key-file escaping runs on the already quoted text, so a quoted '$' first becomes \$ and then
  // \\$, and a backslash in a quoted path ends as four.
  for (char c : arg) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::string render(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Billowmere\n"
         "Comment=High-performance billable time CRM\n"
         "Exec=" + exec_value(program) + "\n"
         "Icon=billowmere\n"
         "Terminal=false\n"
         "Categories=Office;ProjectManagement;\n"
         "StartupNotify=true\n";
}

}  // namespace bm::desktop_entry
