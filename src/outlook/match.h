// Which client a sent e-mail or an appointment belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace bm {

struct ClientMatch {
  std::optional<int64_t> client_id;
  std::optional<std::string> client_name;
  std::string reason;  // "subject", "nickname", "domain" or ""
};

// Clients are tried in list order; for each, its name in the subject, then
// its nicknames, then its domain among the addresses. Unicode case-blind.
ClientMatch match_client(std::string_view subject, const std::vector<std::string>& addresses,
                         const std::vector<Client>& clients);

// The members ,"matched_client_id":…,"matched_client_name":…,"match_reason":…
// that every suggestion record writes after its own leading fields.
void write_match_members(std::string& out, const std::optional<int64_t>& client_id,
                         const std::optional<std::string>& client_name, const std::string& reason);

}  // namespace bm
