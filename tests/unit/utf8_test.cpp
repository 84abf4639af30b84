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

TEST(Utf8, RepairKeepsWellFormedRunsAndReplacesByEachRule) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string maximal_subpart;  // Repair::MaximalSubpart
    std::string each_byte;        // Repair::EachByte
  };
  const Case cases[] = {
      {"", "", ""},
      {"plain text", "plain text", "plain text"},
      {"\xE2\x80\x94\xF0\x9F\x98\x80", "\xE2\x80\x94\xF0\x9F\x98\x80", "\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"a\xE2\x82" "Bc", "a" + r + "Bc", "a" + r + r + "Bc"},              // cut short, then ASCII
      {"\xE2\x82", r, r + r},                                              // cut short at the end
      {"caf\xC3\xA9\xFFx\xF0\x9F\x98", "caf\xC3\xA9" + r + "x" + r,
       "caf\xC3\xA9" + r + "x" + r + r + r},                              // runs on both sides
      {"\xC0\xAF", r + r, r + r},                                          // overlong
      {"\xED\xA0\x80z", r + r + r + "z", r + r + r + "z"},                // a surrogate
      {"\x80\x80\xE2\x80\x94", r + r + "\xE2\x80\x94", r + r + "\xE2\x80\x94"},  // stray continuations first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repair_utf8(c.text, Repair::MaximalSubpart), c.maximal_subpart) << ::testing::PrintToString(c.text);
    EXPECT_EQ(repair_utf8(c.text, Repair::EachByte), c.each_byte) << ::testing::PrintToString(c.text);
  }
}

TEST(Utf8, AFileIsReadAsTextWithoutItsByteOrderMark) {
  const std::string r = "\xEF\xBF\xBD", bom = "\xEF\xBB\xBF";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {bom, ""},
      {bom + "{}", "{}"},
      {bom + bom + "{}", bom + "{}"},         // only the first is the file's mark
      {"{}" + bom, "{}" + bom},               // later ones are characters
      {"\xEF\xBB{}", r + "{}"},               // a mark cut short is a broken sequence
      {bom + "a\xE2\x82" "Bc", "a" + r + "Bc"},  // repaired by maximal subparts
      {"\xFE\xFF{}", r + r + "{}"},           // no other encoding's mark is read as one
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8_file(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace bm::text
