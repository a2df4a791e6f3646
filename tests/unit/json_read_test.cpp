/*
 * Checks the readers that turn one parsed JSON value into a C++ number, boolean, text, list or
 * map, or into a failure text. Each case goes through the local `parse` first and then to one
 * reader, so the readers see values and not raw text. The first test compares failure texts word
 * for word, and the second reads values at the ends of the integer ranges and small containers.
 */
#include "base/json_read.h"

#include <gtest/gtest.h>

namespace orv::jr {
namespace {

// Malformed text throws here, so a mistyped case stops its test with an exception and is not taken
// for a reader's failure.
Json parse(const char* text) {
  return Json::parse(text);
}

// "invalid type" is for a value of the wrong kind, "invalid value" for an integer outside the
// range. 10.0 is the wrong kind although it is whole. 9223372036854775808 still fits an unsigned
// 64-bit integer, so it stays an integer and is out of range for i64. 18446744073709551616 fits no
// 64-bit integer, so the parser keeps it as a double and the text shows that double's shortest
// digits.
TEST(JsonRead, FailureTextsNameWhatWasFoundAndWhatWasExpected) {
  const struct {
    const char* json;
    // Each lambda takes the error straight from the result, so a case belongs here only if its
    // read fails.
    std::function<std::string(const Json&)> read;
    const char* text;
  } cases[] = {
      {"2.5", [](const Json& v) { return read_i64(v).error(); },
       "invalid type: floating point `2.5`, expected i64"},
      {"10.0", [](const Json& v) { return read_i64(v).error(); },
       "invalid type: floating point `10.0`, expected i64"},
      {"1e3", [](const Json& v) { return read_u32(v).error(); },
       "invalid type: floating point `1000.0`, expected u32"},
      {"18446744073709551616", [](const Json& v) { return read_u64(v).error(); },
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"-1.5e-7", [](const Json& v) { return read_i64(v).error(); },
       "invalid type: floating point `-0.00000015`, expected i64"},
      {"9223372036854775808", [](const Json& v) { return read_i64(v).error(); },
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"-1", [](const Json& v) { return read_u32(v).error(); },
       "invalid value: integer `-1`, expected u32"},
      {"70000", [](const Json& v) { return read_u16(v).error(); },
       "invalid value: integer `70000`, expected u16"},
      {"1", [](const Json& v) { return read_bool(v).error(); },
       "invalid type: integer `1`, expected a boolean"},
      {"null", [](const Json& v) { return read_text(v).error(); },
       "invalid type: null, expected a string"},
      {"true", [](const Json& v) { return read_f64(v).error(); },
       "invalid type: boolean `true`, expected f64"},
      {R"("a\"b")", [](const Json& v) { return read_u64(v).error(); },
       R"(invalid type: string "a\"b", expected u64)"},
      {"{}", [](const Json& v) { return read_text(v).error(); },
       "invalid type: map, expected a string"},
      {"[1]", [](const Json& v) { return read_bool(v).error(); },
       "invalid type: sequence, expected a boolean"},
      {"null", [](const Json& v) { return read_list<std::string>(v, read_text).error(); },
       "invalid type: null, expected a sequence"},
      {R"(["a","b",3,"d"])",
       [](const Json& v) { return read_list<std::string>(v, read_text).error(); },
       "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(parse(c.json)), c.text) << c.json;
}

TEST(JsonRead, AcceptsValuesInRange) {
  EXPECT_EQ(*read_i64(parse("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(*read_u16(parse("65535")), 65535u);
  EXPECT_EQ(*read_u64(parse("18446744073709551615")), UINT64_MAX);
  // The widening goes one way: a whole number reads as f64, while a floating point is refused for
  // the integer types.
  EXPECT_DOUBLE_EQ(*read_f64(parse("12")), 12.0);
  EXPECT_EQ(*read_text(parse(R"("")")), "");
  auto map = read_text_map(parse(R"({"b":"2","a":"1"})"));
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->size(), 2u);
  // One value that is not a string fails the whole map, and the good entry before it is not handed
  // back.
  EXPECT_EQ(read_text_map(parse(R"({"a":"1","b":2})")).error(),
            "invalid type: integer `2`, expected a string");
}

}  // namespace
}  // namespace orv::jr
