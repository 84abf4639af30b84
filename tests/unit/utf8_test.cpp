#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace bm::text {
namespace {

TEST(Utf8, ValidAndInvalidTexts) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain/ascii", true},
      {"caf\xc3\xa9", true},                 // é
      {"\xe2\x80\x94", true},                // em dash
      {"\xf0\x9f\x98\x80", true},            // U+1F600
      {"\xf4\x8f\xbf\xbf", true},            // U+10FFFF
      {"\xff", false},                       // never a lead byte
      {"\x80", false},                       // a lone continuation byte
      {"\xc3", false},                       // cut short
      {"\xe2\x80", false},                   // cut short
      {"\xc0\xaf", false},                   // overlong slash
      {"\xe0\x80\xaf", false},               // overlong
      {"\xf0\x80\x80\xaf", false},           // overlong
      {"\xed\xa0\x80", false},               // surrogate U+D800
      {"\xf4\x90\x80\x80", false},           // above U+10FFFF
      {"ok\xc3(", false},                    // continuation expected
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace bm::text
