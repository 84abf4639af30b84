#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace bm::json {
namespace {

Value parse_ok(std::string_view text) {
  Result<Value> v = parse(text);
  EXPECT_TRUE(v.ok()) << "text: " << text << "\nerror: " << v.error();
  return v.value_or(Value());
}

std::string real_text(double v) {
  std::string s;
  write_f64(s, v);
  return s;
}

// ---------------------------------------------------------------- reals

TEST(JsonWriteReal, ShortestDigitsInOurLayout) {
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
  for (const Case& c : cases) {
    EXPECT_EQ(real_text(c.value), c.text) << c.text;
    EXPECT_EQ(format_f64(c.value), c.text) << c.text;
  }
}

TEST(JsonWriteReal, NonFiniteIsNull) {
  EXPECT_EQ(real_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(real_text(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(real_text(std::nan("")), "null");
}

TEST(JsonWriteReal, EveryFormReadsBackToTheSameValue) {
  const double values[] = {8.0, 0.1 + 0.2, 1e16, 2.5e-7, 1.2345e-5, 5e-324, 1.7976931348623157e308,
                           12345678901234567890.0, 1.0 / 3.0, -123.456e-10};
  for (double d : values) {
    Value v = parse_ok(real_text(d));
    EXPECT_EQ(v.kind, Kind::Float) << real_text(d);
    EXPECT_EQ(v.f, d) << real_text(d);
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
      {"-0", "-0.0"},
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

TEST(JsonWriteSorted, MembersByNameInByteOrderAtEveryDepth) {
  std::string out;
  write_value_sorted(out, parse_ok("{\"b\":1,\"\xc3\xa9\":3,\"B\":2,\"a\":0,\"x\":{\"z\":1,\"y\":[{\"d\":1,\"c\":2}]}}"));
  EXPECT_EQ(out, "{\"B\":2,\"a\":0,\"b\":1,\"x\":{\"y\":[{\"c\":2,\"d\":1}],\"z\":1},\"\xc3\xa9\":3}");
}

TEST(JsonWriteSorted, ANameGivenTwiceKeepsItsLastValue) {
  std::string sorted, stored;
  Value v = parse_ok("{\"a\":1,\"b\":2,\"a\":3}");
  write_value_sorted(sorted, v);
  write_value(stored, v);
  EXPECT_EQ(sorted, "{\"a\":3,\"b\":2}");
  EXPECT_EQ(stored, "{\"a\":1,\"b\":2,\"a\":3}");
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(v.find("a")->u, 3u);
  EXPECT_EQ(v.find("c"), nullptr);
}

// ---------------------------------------------------------------- numbers read

TEST(JsonReadNumber, IntegersApartFromReals) {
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
      {"-0", Kind::Float},
      {"1.0", Kind::Float},
      {"1e2", Kind::Float},
      {"0e0", Kind::Float},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ok(c.text).kind, c.kind) << c.text;

  EXPECT_EQ(parse_ok("18446744073709551615").u, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parse_ok("-9223372036854775808").i, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_ok("9223372036854775807").i, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(parse_ok("-5").f, -5.0);
  EXPECT_EQ(parse_ok("18446744073709551616").f, 18446744073709551616.0);
  Value neg_zero = parse_ok("-0");
  EXPECT_EQ(neg_zero.f, 0.0);
  EXPECT_TRUE(std::signbit(neg_zero.f));
  EXPECT_EQ(parse_ok("0.1").f, 0.1);  // nearest real
  EXPECT_EQ(parse_ok("2.2250738585072011e-308").f, 2.2250738585072011e-308);
}

TEST(JsonValue, IntegerFactoryFollowsTheReadersKinds) {
  Value neg = Value::integer(-3);
  EXPECT_EQ(neg.kind, Kind::Int);
  EXPECT_EQ(neg.i, -3);
  Value pos = Value::integer(3);
  EXPECT_EQ(pos.kind, Kind::UInt);
  EXPECT_EQ(pos.u, 3u);
  std::string out;
  write_value(out, neg);
  out += ',';
  write_value(out, pos);
  EXPECT_EQ(out, "-3,3");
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
  for (const BadCase& c : cases) {
    Result<Value> v = parse(c.text);
    EXPECT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error(), c.message) << "text: " << c.text;
  }
}

TEST(JsonReadError, RecursionLimitCountsTheTopLevel) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).ok()) << parse(ok).error();

  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_FALSE(parse(deep).ok());
  EXPECT_EQ(parse(deep).error(), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  for (int k = 0; k < 128; ++k) objects += "{\"a\":";
  objects += "1";
  objects += std::string(128, '}');
  EXPECT_FALSE(parse(objects).ok());
  EXPECT_EQ(parse(objects).error(), "recursion limit exceeded at line 1 column 636");  // the 128th "{"

  // A smaller limit for callers that want one.
  EXPECT_FALSE(parse("[[1]]", 1).ok());
  EXPECT_EQ(parse("[[1]]", 1).error(), "recursion limit exceeded at line 1 column 2");
  EXPECT_TRUE(parse("[1]", 1).ok()) << parse("[1]", 1).error();
}

TEST(JsonRead, KeepsMembersInDocumentOrderWithDuplicates) {
  Value v = parse_ok("{\"b\":1,\"a\":2,\"b\":3}");
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members[0].first, "b");
  EXPECT_EQ(v.members[1].first, "a");
  EXPECT_EQ(v.members[2].first, "b");
  EXPECT_EQ(v.members[2].second.u, 3u);
}

TEST(JsonRead, RecordsWhereEachValueStands) {
  // line 1: {
  // line 2:   "a": [1, {"b": "x"}],
  // line 3:   "c": null
  // line 4: }
  Value v = parse_ok("{\n  \"a\": [1, {\"b\": \"x\"}],\n  \"c\": null\n}");
  EXPECT_EQ(v.start_line, 1u);
  EXPECT_EQ(v.start_column, 0u);
  EXPECT_EQ(v.end_line, 4u);
  EXPECT_EQ(v.end_column, 1u);

  const Value& a = v.members[0].second;
  EXPECT_EQ(a.key_line, 2u);
  EXPECT_EQ(a.key_column, 5u);  // the closing quote of "a"
  EXPECT_EQ(a.start_line, 2u);
  EXPECT_EQ(a.start_column, 7u);  // the blank before "["
  EXPECT_EQ(a.end_line, 2u);
  EXPECT_EQ(a.end_column, 22u);  // the "]"

  EXPECT_EQ(a.items[0].start_column, 8u);
  EXPECT_EQ(a.items[0].end_column, 9u);
  const Value& x = a.items[1].members[0].second;
  EXPECT_EQ(x.start_column, 17u);
  EXPECT_EQ(x.end_column, 20u);

  const Value& c = v.members[1].second;
  EXPECT_EQ(c.key_line, 3u);
  EXPECT_EQ(c.key_column, 5u);
  EXPECT_EQ(c.start_column, 7u);
  EXPECT_EQ(c.end_line, 3u);
  EXPECT_EQ(c.end_column, 11u);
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
      {"-0", "floating point `-0.0`"},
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
  for (const Case& c : cases) EXPECT_EQ(describe(parse_ok(c.text)), c.name) << c.text;
}

}  // namespace
}  // namespace bm::json
