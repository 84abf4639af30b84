// Text helpers for what Outlook's scripts print and what the matcher compares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bm::outlook {

// Strips the Unicode white-space characters from both ends.
std::string_view trim_unicode(std::string_view text);

// Full Unicode lower-casing (a character may become several), locale-neutral.
std::string lower_unicode(std::string_view text);

// Splits at every ",", trims each piece, drops the empty pieces, keeps order.
std::vector<std::string> split_addresses(std::string_view text);

}  // namespace bm::outlook
