/*
 * Picks the client an e-mail or appointment belongs to, using case-blind substring and
 * domain-suffix tests, and writes the match as JSON members. Both sides of every comparison go
 * through outlook::lower_unicode.
 */
#include "outlook/match.h"

#include "json/json.h"
#include "outlook/text.h"

namespace bm {

namespace {

ClientMatch matched(const Client& c, const char* reason) {
  return ClientMatch{c.id, c.name, reason};
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ClientMatch match_client(std::string_view subject, const std::vector<std::string>& addresses,
                         const std::vector<Client>& clients) {
  const std::string lowered_subject = outlook::lower_unicode(subject);
  // These are lowered once, when the first client with a domain_match is reached, and reused for
  // every later client.
  std::vector<std::string> lowered_addresses;  // lower-cased on first use
  bool addresses_lowered = false;
  for (const Client& c : clients) {
    // This is a plain substring test: a client named "Ann" matches "Annual review", and an empty
    // name matches every subject.
    if (lowered_subject.find(outlook::lower_unicode(c.name)) != std::string::npos) return matched(c, "subject");
    for (const std::string& nick : c.nicknames) {
      if (lowered_subject.find(outlook::lower_unicode(nick)) != std::string::npos) return matched(c, "nickname");
    }
    if (c.domain_match) {
      if (!addresses_lowered) {
        for (const std::string& a : addresses) lowered_addresses.push_back(outlook::lower_unicode(a));
        addresses_lowered = true;
      }
      const std::string suffix = "@" + outlook::lower_unicode(*c.domain_match);
      for (const std::string& a : lowered_addresses) {
        if (ends_with(a, suffix)) return matched(c, "domain");
      }
    }
  }
  // With no match, the id and name stay empty and the reason is "".
  return ClientMatch{};
}

void write_match_members(std::string& out, const std::optional<int64_t>& client_id,
                         const std::optional<std::string>& client_name, const std::string& reason) {
  out += ",\"matched_client_id\":";
  json::write_opt_i64(out, client_id);
  out += ",\"matched_client_name\":";
  json::write_opt_string(out, client_name);
  out += ",\"match_reason\":";
  json::write_string(out, reason);
}

}  // namespace bm
