/*
 * Tests of match_client, which takes a subject, a list of addresses and a list of clients and
 * answers the chosen client's id, its stored name and the rule that chose it ("subject",
 * "nickname" or "domain"), or nothing. Clients are tried in list order, and each client's name,
 * then its nicknames, then its domain are tried before the next client. The table shows matching
 * as a case-blind search inside the text, using full Unicode lower-casing without trimming or case
 * folding. The last tests cover the address splitting and trimming helpers.
 */
#include <gtest/gtest.h>

#include "outlook/match.h"
#include "outlook/text.h"

namespace bm {
namespace {

// Sets only id, name, nicknames and domain_match. A missing domain means the client can never be
// matched by address.
Client client(int64_t id, std::string name, std::vector<std::string> nicknames = {},
              std::optional<std::string> domain = std::nullopt) {
  Client c;
  c.id = id;
  c.name = std::move(name);
  c.nicknames = std::move(nicknames);
  c.domain_match = std::move(domain);
  return c;
}

// An empty id means no client is expected, and the reason is then "".
struct Case {
  const char* label;
  std::string subject;
  std::vector<std::string> addresses;
  std::vector<Client> clients;
  std::optional<int64_t> id;
  std::string reason;
};

// A domain matches only the lower-cased text that follows an at-sign, compared whole. So
// "@acme.com" needs "bob@@acme.com", and an empty domain matches "bob@".
TEST(MatchClient, Rules) {
  const std::vector<Case> cases = {
      {"name in capitals", "ACME QUARTERLY", {}, {client(1, "Acme")}, 1, "subject"},
      {"name inside a longer word", "Reacmeing plans", {}, {client(1, "acme")}, 1, "subject"},
      {"nickname", "call with the roadrunner", {}, {client(2, "Wile", {"coyote", "Roadrunner"})}, 2, "nickname"},
      {"domain in any case", "hello", {"Bob@ACME.Com"}, {client(3, "Zed", {}, "acme.com")}, 3, "domain"},
      {"domain is case-blind both ways", "hello", {"bob@acme.com"}, {client(3, "Zed", {}, "ACME.COM")}, 3, "domain"},
      {"sub-domain does not match", "hello", {"bob@mail.acme.com"}, {client(3, "Zed", {}, "acme.com")}, {}, ""},
      {"longer domain does not match", "hello", {"bob@notacme.com"}, {client(3, "Zed", {}, "acme.com")}, {}, ""},
      {"leading at-sign needs two in a row", "hi", {"bob@acme.com"}, {client(3, "Z", {}, "@acme.com")}, {}, ""},
      {"leading at-sign, doubled address", "hi", {"bob@@acme.com"}, {client(3, "Z", {}, "@acme.com")}, 3, "domain"},
      {"empty domain is the at-sign alone", "hi", {"bob@"}, {client(3, "Z", {}, "")}, 3, "domain"},
      {"null domain never by address", "hi", {"bob@acme.com"}, {client(3, "Z")}, {}, ""},
      {"empty nickname matches everything", "anything", {}, {client(4, "Nope", {""})}, 4, "nickname"},
      {"empty name matches everything", "anything", {}, {client(4, "", {"x"})}, 4, "subject"},
      {"no clients", "Acme", {"a@acme.com"}, {}, {}, ""},
      {"nothing matches", "weekly report", {"a@b.c"}, {client(1, "Acme", {"acm"}, "acme.com")}, {}, ""},
      {"nothing is trimmed", "acme", {}, {client(1, " acme")}, {}, ""},
      {"lower-casing is not case folding", "STRASSE", {}, {client(5, "stra\u00DFe")}, {}, ""},
      {"Unicode: Greek capitals with tonos", "\u039A\u0391\u039B\u0397\u039C\u0388\u03A1\u0391", {},
       {client(6, "\u03BA\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1")}, 6, "subject"},
      {"Unicode: Cyrillic", "\u041C\u041E\u0421\u041A\u0412\u0410 team", {}, {client(7, "\u043C\u043E\u0441\u043A\u0432\u0430")},
       7, "subject"},
      {"Unicode: dotted capital I lower-cases to two characters", "\u0130stanbul office", {},
       {client(8, "i\u0307stanbul")}, 8, "subject"},
      {"Unicode: final sigma", "\u039F\u0394\u039F\u03A3", {}, {client(9, "\u03BF\u03B4\u03BF\u03C2")}, 9, "subject"},
  };
  // client_name must be present exactly when an id is, so a failed match leaves no name behind.
  for (const Case& c : cases) {
    ClientMatch m = match_client(c.subject, c.addresses, c.clients);
    EXPECT_EQ(m.client_id, c.id) << c.label;
    EXPECT_EQ(m.reason, c.reason) << c.label;
    EXPECT_EQ(m.client_name.has_value(), c.id.has_value()) << c.label;
  }
}

TEST(MatchClient, UnicodeCapitalsMatchTheirLowerCase) {
  // Full lower-casing: capital sharp S, accented capitals.
  EXPECT_EQ(match_client("\u00C9COLE \u1E9E", {}, {client(1, "\u00E9cole \u00DF")}).reason, "subject");
  EXPECT_EQ(match_client("\u00D6STERREICH", {}, {client(1, "\u00F6sterreich")}).reason, "subject");
  EXPECT_EQ(match_client("x", {"MAX@M\u00DCLLER.DE"}, {client(1, "Q", {}, "m\u00FCller.de")}).reason, "domain");
}

TEST(MatchClient, ListOrderDecidesBeforeRuleOrder) {
  std::vector<Client> clients = {client(1, "First", {}, "acme.com"), client(2, "Second")};
  // Client 1 wins by domain even though the subject names client 2, because every rule for one
  // client is tried before the next client in the list.
  ClientMatch m = match_client("Second thoughts", {"bob@acme.com"}, clients);
  EXPECT_EQ(m.client_id, 1);
  EXPECT_EQ(m.client_name, "First");
  EXPECT_EQ(m.reason, "domain");

  // Within one client the name comes before its nickname and its domain.
  m = match_client("acme / ac", {"x@acme.com"}, {client(3, "Acme", {"ac"}, "acme.com")});
  // "acme" is found in the subject, so the name rule answers before the nickname "ac" is tried.
  EXPECT_EQ(m.reason, "subject");
  m = match_client("the ac call", {"x@acme.com"}, {client(3, "Acme", {"ac"}, "acme.com")});
  EXPECT_EQ(m.reason, "nickname");
  // Nicknames in stored order; the name as stored comes back.
  m = match_client("MEGACORP", {}, {client(4, "MegaCorp Ltd", {"zzz", "megacorp"})});
  // "zzz" fails and "megacorp" matches, yet the stored name "MegaCorp Ltd" comes back.
  EXPECT_EQ(m.client_name, "MegaCorp Ltd");
  EXPECT_EQ(m.reason, "nickname");
}

TEST(MatchClient, AddressesTriedInOrderForEachClient) {
  std::vector<Client> clients = {client(1, "A", {}, "one.com"), client(2, "B", {}, "two.com")};
  EXPECT_EQ(match_client("-", {"x@two.com", "y@one.com"}, clients).client_id, 1);
  EXPECT_EQ(match_client("-", {"x@two.com"}, clients).client_id, 2);
}

TEST(TextHelpers, SplitAddressesTrimsAndDropsEmptyPieces) {
  // Pieces are split on commas and trimmed, and a no-break space trims to an empty piece, which is
  // dropped.
  EXPECT_EQ(outlook::split_addresses(" a@b.c , ,d@e.f,\u00A0,"), (std::vector<std::string>{"a@b.c", "d@e.f"}));
  EXPECT_EQ(outlook::split_addresses(""), std::vector<std::string>{});
  // Text without an at-sign is still kept as an address.
  EXPECT_EQ(outlook::split_addresses("Room 4"), std::vector<std::string>{"Room 4"});
}

TEST(TextHelpers, TrimUsesUnicodeWhiteSpace) {
  // Ideographic space, tab, CR, LF and the line separator all count as white space at either end.
  EXPECT_EQ(outlook::trim_unicode("\u3000\t x y \r\n\u2028"), "x y");
  EXPECT_EQ(outlook::trim_unicode("\u200Bx"), "\u200Bx");  // zero-width space is not white space
  EXPECT_EQ(outlook::trim_unicode(" \n "), "");
}

}  // namespace
}  // namespace bm
