/*
 * Checks the JSON reader and writers against exact texts. It covers how reals are printed and read
 * back, which string bytes are escaped, how numbers split into UInt, Int and Float kinds, and the
 * message and line/column for each malformed input. It also covers the Value container, whose
 * members keep document order with duplicates, whose find returns the last match, and whose add
 * grows arrays and objects. Further tests cover the Pull tokenizer with its byte offsets and skip,
 * and describe, which names a value inside the frame's argument errors.
 */
#include "json/json.h"
#include "json/pull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace bm::json {
namespace {

// Reports a failed parse with its message and still answers a null Value, so the caller's own
// check fails too.
Value parse_ok(std::string_view text) {
  Result<Value> v = parse(text);
  EXPECT_TRUE(v.ok()) << "text: " << text << "\nerror: " << v.error();
  return v.value_or(Value());
}

// Collects write_f64's output in a fresh string so it can be compared with format_f64, which must
// give the same text.
std::string real_text(double v) {
  std::string s;
  write_f64(s, v);
  return s;
}

// ---------------------------------------------------------------- reals

TEST(JsonWriteReal, ShortestDigitsInOurLayout) {
  // Reals use the shortest digits that read back to the same value. Plain notation runs from 1e-5
  // up to just below 1e16, with ".0" added to whole numbers. Outside that range exponent notation
  // is used, with no ".0" and no "+", so 9999999999999998.0 stays plain while 1e16 and 9.99e-6
  // switch.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {8.0, "8.0"},
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.25e16, "1.25e16"},
      {1e21, "1e21"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {1.5e300, "1.5e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {1e-5, "0.00001"},
      {1.2345e-5, "0.000012345"},
      {9.99e-6, "9.99e-6"},
      {2.5e-7, "2.5e-7"},
      {1e-7, "1e-7"},
      {-2.5e-7, "-2.5e-7"},
      {5e-324, "5e-324"},
  };
  // Both writers are checked on each case so their outputs cannot differ.
  for (const Case& c : cases) {
    EXPECT_EQ(real_text(c.value), c.text) << c.text;
    EXPECT_EQ(format_f64(c.value), c.text) << c.text;
  }
}

// JSON has no infinity or NaN, so each non-finite value is written as null.
TEST(JsonWriteReal, NonFiniteIsNull) {
  EXPECT_EQ(real_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(real_text(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(real_text(std::nan("")), "null");
}

// Each text must parse as a Float equal to the original, including 5e-324 and the largest double.
// The ".0" is what makes "8.0" read as a Float rather than an integer.
TEST(JsonWriteReal, EveryFormReadsBackToTheSameValue) {
  const double values[] = {8.0, 0.1 + 0.2, 1e16, 2.5e-7, 1.2345e-5, 5e-324, 1.7976931348623157e308,
                           12345678901234567890.0, 1.0 / 3.0, -123.456e-10};
  for (double d : values) {
    Value v = parse_ok(real_text(d));
    EXPECT_EQ(v.kind(), Kind::Float) << real_text(d);
    EXPECT_EQ(v.f(), d) << real_text(d);
  }
}

// ---------------------------------------------------------------- strings and values

TEST(JsonWriteString, EscapesOnlyWhatTheRulesSay) {
  std::string out;
  write_string(out, "q\"b\\s\nn\tt\rr\ff\bb\x01\x1b\x1f/\x7f \xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(out, "\"q\\\"b\\\\s\\nn\\tt\\rr\\ff\\bb\\u0001\\u001b\\u001f/\x7f \xc3\xa9\xf0\x9f\x98\x80\"");
  out.clear();
  write_string(out, std::string_view("a\0b", 3));
  EXPECT_EQ(out, "\"a\\u0000b\"");
}

TEST(JsonWrite, ListsOptionalsAndIntegers) {
  // An empty list writes [], an absent optional writes null, and both 64-bit integer extremes are
  // written in full.
  std::string out;
  write_string_list(out, {});
  EXPECT_EQ(out, "[]");
  out.clear();
  write_string_list(out, {"a", "b\"c"});
  EXPECT_EQ(out, "[\"a\",\"b\\\"c\"]");
  out.clear();
  std::string s = "x";
  write_opt_string(out, s);
  out += ',';
  write_opt_string(out, std::nullopt);
  out += ',';
  write_i64(out, std::numeric_limits<int64_t>::min());
  out += ',';
  write_u64(out, std::numeric_limits<uint64_t>::max());
  out += ',';
  write_bool(out, false);
  EXPECT_EQ(out, "\"x\",null,-9223372036854775808,18446744073709551615,false");
}

// Compact text is reproduced exactly, including member order, -0.0, 1e16 and integers at both ends
// of their kinds, because the reader keeps every member and number kind the writer needs.
TEST(JsonRoundTrip, CompactTextComesBackUnchanged) {
  const char* texts[] = {
      "null",
      "[1,-2,3.5,\"x\\u0001y\",true,false,null,{},[]]",
      "{\"b\":{\"z\":[1e16,-0.0,1.0]},\"a\":\"\\\"\\\\\\n\"}",
      "[18446744073709551615,-9223372036854775808,9223372036854775807]",
      "\"\xc3\xa9/\x7f\"",
  };
  for (const char* text : texts) {
    std::string out;
    write_value(out, parse_ok(text));
    EXPECT_EQ(out, text);
  }
}

TEST(JsonRoundTrip, ReaderNormalisesToTheWriterForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" [ 1 , 2 ]\n", "[1,2]"},
      {"1E2", "100.0"},
      {"1.50", "1.5"},
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"0.00001", "0.00001"},
      {"25e-8", "2.5e-7"},
      {"123456789012345678901234567890", "1.2345678901234568e29"},
      {"\"\\u00e9\\ud83d\\ude00\\/\\b\\f\"", "\"\xc3\xa9\xf0\x9f\x98\x80/\\b\\f\""},
      {"\"\\u001B\"", "\"\\u001b\""},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_value(out, parse_ok(c.in));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Names are ordered by raw bytes, so "B" precedes "a" and a name starting with a byte of 0x80 or
// above comes last. Nested objects are sorted too, while array order is kept.
TEST(JsonWriteSorted, MembersByNameInByteOrderAtEveryDepth) {
  std::string out;
  write_value_sorted(out, parse_ok("{\"b\":1,\"\xc3\xa9\":3,\"B\":2,\"a\":0,\"x\":{\"z\":1,\"y\":[{\"d\":1,\"c\":2}]}}"));
  EXPECT_EQ(out, "{\"B\":2,\"a\":0,\"b\":1,\"x\":{\"y\":[{\"c\":2,\"d\":1}],\"z\":1},\"\xc3\xa9\":3}");
}

// Storage keeps every member. The sorted writer and find both take the last value of a repeated
// name, and find answers nullptr for an absent one.
TEST(JsonWriteSorted, ANameGivenTwiceKeepsItsLastValue) {
  std::string sorted, stored;
  Value v = parse_ok("{\"a\":1,\"b\":2,\"a\":3}");
  write_value_sorted(sorted, v);
  write_value(stored, v);
  EXPECT_EQ(sorted, "{\"a\":3,\"b\":2}");
  EXPECT_EQ(stored, "{\"a\":1,\"b\":2,\"a\":3}");
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(v.find("a")->u(), 3u);
  EXPECT_EQ(v.find("c"), nullptr);
}

// ---------------------------------------------------------------- numbers read

TEST(JsonReadNumber, IntegersApartFromReals) {
  // A number without fraction or exponent is UInt when it fits 0 to 2^64-1 and Int when negative
  // down to -2^63. Anything else becomes a Float, including -0.0, 0e0 and integers past those
  // ends.
  struct Case {
    const char* text;
    Kind kind;
  } cases[] = {
      {"0", Kind::UInt},
      {"7", Kind::UInt},
      {"18446744073709551615", Kind::UInt},
      {"18446744073709551616", Kind::Float},
      {"-1", Kind::Int},
      {"-9223372036854775808", Kind::Int},
      {"-9223372036854775809", Kind::Float},
      {"-18446744073709551615", Kind::Float},
      {"-0", Kind::UInt},  // an integer: neither fraction nor exponent
      {"-0.0", Kind::Float},
      {"-0e0", Kind::Float},
      {"1.0", Kind::Float},
      {"1e2", Kind::Float},
      {"0e0", Kind::Float},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ok(c.text).kind(), c.kind) << c.text;

  // f() converts the integer kinds, so -5 reads as -5.0, and an integer past u64 is kept as its
  // nearest double.
  EXPECT_EQ(parse_ok("18446744073709551615").u(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parse_ok("-9223372036854775808").i(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_ok("9223372036854775807").i(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(parse_ok("-5").f(), -5.0);
  EXPECT_EQ(parse_ok("18446744073709551616").f(), 18446744073709551616.0);
  EXPECT_EQ(parse_ok("-0").u(), 0u);
  // -0.0 compares equal to 0.0, so only signbit shows that the sign survived.
  Value neg_zero = parse_ok("-0.0");
  EXPECT_EQ(neg_zero.f(), 0.0);
  EXPECT_TRUE(std::signbit(neg_zero.f()));
  EXPECT_EQ(parse_ok("0.1").f(), 0.1);  // nearest real
  EXPECT_EQ(parse_ok("2.2250738585072011e-308").f(), 2.2250738585072011e-308);
}

TEST(JsonValue, IntegerFactoryFollowsTheReadersKinds) {
  // integer() picks Int only for negatives, as the reader does, so a built 3 and a read 3 have the
  // same kind and print alike.
  Value neg = Value::integer(-3);
  EXPECT_EQ(neg.kind(), Kind::Int);
  EXPECT_EQ(neg.i(), -3);
  Value pos = Value::integer(3);
  EXPECT_EQ(pos.kind(), Kind::UInt);
  EXPECT_EQ(pos.u(), 3u);
  std::string out;
  write_value(out, neg);
  out += ',';
  write_value(out, pos);
  EXPECT_EQ(out, "-3,3");
}

TEST(JsonValue, CompactFormKeepsEveryValueExact) {
  // Integers past 2^53 that no real holds, reals at the ends of their range,
  // texts on both sides of the inline length with escapes and a NUL inside,
  // duplicate names (short and long), and 127 levels of nesting.
  std::string deep;
  // The 63 pairs of array and object make 126 levels, and the outer object brings the total to
  // 127, the reader's default limit.
  for (int k = 0; k < 63; ++k) deep += "[{\"k\":";
  deep += "\"bottom\"";
  for (int k = 0; k < 63; ++k) deep += "}]";
  const std::string text = "{\"big\":[9007199254740993,18446744073709551615,-9007199254740993,"
                           "-9223372036854775808],"
                           "\"reals\":[0.1,1.7976931348623157e308,5e-324,-0.0,2.5e-7],"
                           "\"texts\":[\"\",\"fourteen bytes\",\"fifteen  bytes!\",\"a\\u0000b\\n\\\"\\u00e9\","
                           "\"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\"],"
                           "\"d\":1,\"a name longer than fourteen\":1,\"d\":2,\"a name longer than fourteen\":2,"
                           "\"deep\":" + deep + "}";
  const Value v = parse_ok(text);

  // The integer accessors are exact where the value fits and answer 0 otherwise. u() of a negative
  // and i() of a value past i64 both give 0, while f() rounds 2^53+1 down to 2^53.
  Span<Value> big = v.find("big")->items();
  ASSERT_EQ(big.size(), 4u);
  EXPECT_EQ(big[0].u(), 9007199254740993u);
  EXPECT_EQ(big[0].i(), 9007199254740993);
  EXPECT_EQ(big[1].u(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(big[1].i(), 0);  // beyond i64
  EXPECT_EQ(big[2].i(), -9007199254740993);
  EXPECT_EQ(big[2].u(), 0u);
  EXPECT_EQ(big[3].i(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(big[0].f(), 9007199254740992.0);  // the nearest real

  Span<Value> reals = v.find("reals")->items();
  ASSERT_EQ(reals.size(), 5u);
  EXPECT_EQ(reals[0].f(), 0.1);
  EXPECT_EQ(reals[1].f(), std::numeric_limits<double>::max());
  EXPECT_EQ(reals[2].f(), std::numeric_limits<double>::denorm_min());
  EXPECT_TRUE(std::signbit(reals[3].f()));
  EXPECT_EQ(reals[4].f(), 2.5e-7);

  Span<Value> texts = v.find("texts")->items();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].s(), "");
  EXPECT_EQ(texts[1].s(), "fourteen bytes");
  EXPECT_EQ(texts[2].s(), "fifteen  bytes!");
  EXPECT_EQ(texts[3].s(), std::string_view("a\0b\n\"\xc3\xa9", 7));
  EXPECT_EQ(texts[4].s(), "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");

  // members() yields every stored pair in document order, duplicates included, whereas find picks
  // the last.
  std::vector<std::pair<std::string, uint64_t>> named;
  for (const auto& [name, value] : v.members())
    if (value.kind() == Kind::UInt) named.emplace_back(name, value.u());
  EXPECT_EQ(named, (std::vector<std::pair<std::string, uint64_t>>{
                       {"d", 1}, {"a name longer than fourteen", 1}, {"d", 2}, {"a name longer than fourteen", 2}}));
  EXPECT_EQ(v.find("a name longer than fourteen")->u(), 2u);

  const Value* level = v.find("deep");
  // Walks the 63 levels down through element 0 and member k. The "&& level" condition stops early
  // if a find fails, so the ASSERT below reports it.
  for (int k = 0; k < 63 && level; ++k) level = level->items().at(0).find("k");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->s(), "bottom");

  // Written back, copied and moved, nothing changes.
  std::string once;
  write_value(once, v);
  EXPECT_EQ(parse_ok(once).kind(), Kind::Object);
  // A moved-from Value is left null, as the check below requires.
  Value copy = v;
  Value moved = std::move(copy);
  std::string again;
  write_value(again, moved);
  EXPECT_EQ(again, once);
  EXPECT_TRUE(copy.is_null());
  // Parsing the written text and writing it again gives the same bytes, so the compact form
  // reproduces itself.
  std::string reread;
  write_value(reread, parse_ok(once));
  EXPECT_EQ(reread, once);
}

TEST(JsonValue, AddAppendsToReadAndBuiltContainers) {
  // A read array is exactly as large as its elements; adding to it, and to a
  // built one, has to grow it past each power of two without losing any.
  for (Value list : {parse_ok("[0,1,2]"), Value::array()}) {
    // Each pass starts after what the list already holds, 3 for the read array and 0 for the built
    // one, so both end at 70 elements; list is a copy of each initialiser element.
    const std::size_t first = list.items().size();
    for (std::size_t k = first; k < 70; ++k)
      list.add(k % 2 ? Value::integer(static_cast<int64_t>(k)) : Value::string(std::string(k, 'x')));
    ASSERT_EQ(list.items().size(), 70u);
    for (std::size_t k = first; k < 70; ++k) {
      if (k % 2) EXPECT_EQ(list.items()[k].u(), k);
      else EXPECT_EQ(list.items()[k].s(), std::string(k, 'x'));
    }
  }
  Value object = parse_ok("{\"a\":1}");
  // Twenty new members are added, then a second "a". The written text still starts with the
  // original member and the first additions, and the 40 bytes run exactly through "key number
  // 1":1, while find("a") now gives the later true.
  for (int k = 0; k < 20; ++k) object.add("key number " + std::to_string(k), Value::integer(k));
  object.add("a", Value::boolean(true));
  std::string out;
  write_value(out, object);
  EXPECT_EQ(out.substr(0, 40), "{\"a\":1,\"key number 0\":0,\"key number 1\":1");
  EXPECT_TRUE(object.find("a")->b());
  EXPECT_EQ(object.find("key number 19")->u(), 19u);
  // Adding to a value of another kind changes nothing.
  Value text = Value::string("t");
  text.add(Value::null());
  text.add("k", Value::null());
  EXPECT_EQ(text.s(), "t");
}

TEST(JsonValue, AddTakesANameFromTheObjectsOwnMembers) {
  // The name read from one of the object's members lies in the block that a
  // growing object gives up: a short name inside it, a long one beside it.
  // Under the sanitizers a read of the freed block fails at once.
  struct Case {
    const char* object;  // read, or built by add() when empty
    std::size_t from;    // the member whose name is given again
  };
  const Case cases[] = {
      {"", 0},  // built: 1 member, growing to 2
      {R"({"a":1})", 0},
      {R"({"a":1,"b":2})", 1},
      {R"({"a":1,"b":2,"c":3,"d":4})", 3},
      {R"({"a name longer than fourteen":1,"b":2})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    Value object = *c.object ? parse_ok(c.object) : Value::object();
    if (!*c.object) object.add("a", Value::integer(1));
    // The name is copied first, because the member's own name is what gets passed to add and it is
    // compared against afterwards.
    const std::string name(object.members()[c.from].name());
    for (int k = 0; k < 5; ++k) {
      const std::size_t last = object.members().size() - 1;
      // Even rounds pass the original member's name, and odd rounds pass the name of the member
      // just appended, which repeats that same name.
      object.add(object.members()[k % 2 == 0 ? c.from : last].name(), Value::integer(100 + k));
      EXPECT_EQ(object.members().back().name(), name);
      EXPECT_EQ(object.members().back().value().u(), static_cast<uint64_t>(100 + k));
    }
    // The source member must still hold its name after five additions.
    EXPECT_EQ(object.members()[c.from].name(), name);
  }
}

// ---------------------------------------------------------------- reader messages

struct BadCase {
  const char* text;
  const char* message;
};

TEST(JsonReadError, MessagesAndPositions) {
  const BadCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      // numbers
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ea", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1.5x", "trailing characters at line 1 column 4"},
      // strings
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"[\"\xed\xa0\x80\"]", "invalid unicode code point at line 1 column 6"},  // an encoded surrogate
      // arrays
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,\n]", "trailing comma at line 2 column 1"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      // objects
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"name\":1", "EOF while parsing an object at line 1 column 9"},
      {"{\"name\"", "EOF while parsing an object at line 1 column 7"},
      {"{\"name\":", "EOF while parsing a value at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,,}", "key must be a string at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\r\n  1,\r\n  x]", "expected value at line 3 column 3"},
  };
  // Each position is where reading stopped: 1e400 is reported at column 5, past its last digit,
  // while a trailing comma is reported at the closing bracket that follows it.
  for (const BadCase& c : cases) {
    Result<Value> v = parse(c.text);
    EXPECT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error(), c.message) << "text: " << c.text;
  }
}

TEST(JsonReadError, RecursionLimitCountsTheTopLevel) {
  // Depth 127 is accepted and 128 refused, with the outermost bracket counted as level one; the
  // error points at the 128th opening bracket.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).ok()) << parse(ok).error();

  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_FALSE(parse(deep).ok());
  EXPECT_EQ(parse(deep).error(), "recursion limit exceeded at line 1 column 128");

  // Each "{\"a\":" is 5 bytes, so the 128th brace starts at byte 127*5 = 635 and is reported as
  // column 636.
  std::string objects;
  for (int k = 0; k < 128; ++k) objects += "{\"a\":";
  objects += "1";
  objects += std::string(128, '}');
  EXPECT_FALSE(parse(objects).ok());
  EXPECT_EQ(parse(objects).error(), "recursion limit exceeded at line 1 column 636");  // the 128th "{"

  // A smaller limit for callers that want one.
  EXPECT_FALSE(parse("[[1]]", 1).ok());
  // The second argument replaces the limit; with 1, only the outer array of [[1]] is allowed.
  EXPECT_EQ(parse("[[1]]", 1).error(), "recursion limit exceeded at line 1 column 2");
  EXPECT_TRUE(parse("[1]", 1).ok()) << parse("[1]", 1).error();
}

TEST(JsonRead, KeepsMembersInDocumentOrderWithDuplicates) {
  Value v = parse_ok("{\"b\":1,\"a\":2,\"b\":3}");
  ASSERT_EQ(v.members().size(), 3u);
  EXPECT_EQ(v.members()[0].name(), "b");
  EXPECT_EQ(v.members()[1].name(), "a");
  EXPECT_EQ(v.members()[2].name(), "b");
  EXPECT_EQ(v.members()[2].value().u(), 3u);
}

TEST(JsonPull, GivesEachTokenWithWhereItStartsAndHowFarItRead) {
  // line 1: {
  // line 2:   "a": [1, {"b": "x"}],
  // line 3:   "c": null
  // line 4: }
  const std::string_view text = "{\n  \"a\": [1, {\"b\": \"x\"}],\n  \"c\": null\n}";
  struct Step {
    Token token;
    const char* text;   // a key's or string's text
    std::size_t start;  // the token's first byte
    std::size_t pos;    // just past what was read (a key's colon included)
  };
  const Step steps[] = {
      {Token::BeginObject, "", 0, 1}, {Token::Key, "a", 4, 8},     {Token::BeginArray, "", 9, 10},
      {Token::Number, "", 10, 11},    {Token::BeginObject, "", 13, 14}, {Token::Key, "b", 14, 18},
      {Token::String, "x", 19, 22},   {Token::EndObject, "", 22, 23},   {Token::EndArray, "", 23, 24},
      {Token::Key, "c", 28, 32},      {Token::Null, "", 33, 37},    {Token::EndObject, "", 38, 39},
  };
  // Offsets are 0-based bytes. The key "a" starts at its quote (4), and its pos of 8 is past the
  // colon, so the blank at 9 before "[" belongs to neither token.
  Pull p(text);
  for (const Step& step : steps) {
    ASSERT_EQ(p.next(), step.token) << step.start;
    if (step.token == Token::Key || step.token == Token::String) {
      EXPECT_EQ(p.text(), step.text);
    }
    EXPECT_EQ(p.start(), step.start) << step.start;
    EXPECT_EQ(p.pos(), step.pos) << step.start;
  }
  // After the last token, next() keeps answering End.
  EXPECT_EQ(p.next(), Token::End);
  EXPECT_EQ(p.next(), Token::End);

  // Positions are worded as the reader's messages word them.
  EXPECT_EQ(p.at(0), " at line 1 column 0");
  EXPECT_EQ(p.at(9), " at line 2 column 7");   // the blank before "["
  EXPECT_EQ(p.at(24), " at line 2 column 22");  // the "]"
  EXPECT_EQ(p.at(39), " at line 4 column 1");
}

TEST(JsonPull, SkipsWhatIsLeftOfAValueAndStopsAtAnError) {
  // skip() is given the token just read and consumes through its matching close, here the object
  // ending at byte 18, which leaves pos at 19.
  Pull p(R"([{"a":[1,{"b":[]}]},2] )");
  ASSERT_EQ(p.next(), Token::BeginArray);
  ASSERT_EQ(p.next(), Token::BeginObject);
  EXPECT_EQ(p.skip(Token::BeginObject), Token::EndObject);
  EXPECT_EQ(p.pos(), 19u);
  ASSERT_EQ(p.next(), Token::Number);
  EXPECT_EQ(p.skip(Token::Number), Token::Number);  // a scalar has nothing left
  // scalar() reads the value of the number token just returned.
  EXPECT_EQ(p.scalar(Token::Number).u(), 2u);
  EXPECT_EQ(p.next(), Token::EndArray);
  EXPECT_EQ(p.next(), Token::End);

  // A syntax error inside the skipped value ends skip with Error and keeps the message, and every
  // later next() answers Error as well.
  Pull broken(R"([[1,]])");
  ASSERT_EQ(broken.next(), Token::BeginArray);
  ASSERT_EQ(broken.next(), Token::BeginArray);
  EXPECT_EQ(broken.skip(Token::BeginArray), Token::Error);
  EXPECT_EQ(broken.error(), "trailing comma at line 1 column 5");
  EXPECT_EQ(broken.next(), Token::Error);
}

// ---------------------------------------------------------------- naming values

TEST(JsonDescribe, NamesTheValueFound) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"7.5", "floating point `7.5`"},
      {"7.0", "floating point `7.0`"},
      {"1e16", "floating point `1e16`"},
      {"-0", "integer `0`"},
      {"-0.0", "floating point `-0.0`"},
      {"[1]", "sequence"},
      {"{}", "map"},
      {"\"7\"", "string \"7\""},
      {"\"\"", "string \"\""},
      {"\"a\\\"b\\\\c'd\"", "string \"a\\\"b\\\\c'd\""},
      {"\"\\n\\t\\r\\u0000\\u001b\\u007f\"", "string \"\\n\\t\\r\\0\\u{1b}\\u{7f}\""},
      {"\"\xc3\xa9\xf0\x9f\x98\x80\"", "string \"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"\"e\xcc\x81\"", "string \"e\\u{301}\""},            // a combining mark
      {"\"a\xc2\xa0z\"", "string \"a\\u{a0}z\""},           // no-break space
      {"\"\xe2\x80\x8b\"", "string \"\\u{200b}\""},         // zero width space
      {"\"a b\"", "string \"a b\""},
  };
  // -0 is named as the integer 0 because the reader already made it a UInt.
  for (const Case& c : cases) EXPECT_EQ(describe(parse_ok(c.text)), c.name) << c.text;
}

}  // namespace
}  // namespace bm::json
