/*
 * Checks the JSON writers by comparing their output byte for byte. The number writers append to a
 * string the caller owns. A record is written by opening a JsonObj over such a string, adding
 * fields in order and closing it with json_struct_end, and the string is compared only after that.
 * json_quote and json_compact return their text instead.
 */
#include "base/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orv {
namespace {

struct F64Case {
  double value;
  const char* text;
};

// Plain notation holds for 1e15 and gives way to an exponent at 1e16, and at the small end it
// holds for 0.00001 but not for 0.000001. Plain whole numbers keep a ".0", and negative zero keeps
// its sign.
TEST(JsonWriteFloat, SixtyFourBitFollowsThePlainAndExponentRanges) {
  const F64Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {30.0, "30.0"},
      {1.5, "1.5"},
      {0.25, "0.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {0.00001, "0.00001"},
      {0.00001234, "0.00001234"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-1234.5678, "-1234.5678"},
      {0.1, "0.1"},
      {123456789012345680.0, "1.2345678901234568e+17"},
  };
  for (const auto& c : cases) {
    std::string out;
    json_write_f64(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

TEST(JsonWriteFloat, ThirtyTwoBitUsesShortestFloatDigits) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},   {1e12f, "1000000000000.0"}, {1e13f, "1e+13"}, {0.000001f, "0.000001"},
      {1e-7f, "1e-7"}, {-2.75f, "-2.75"},
  };
  for (const auto& c : cases) {
    std::string out;
    json_write_f32(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

// JSON has no way to write NaN or infinity. The member stays, with null as its value, and the
// comma before the next one is still right.
TEST(JsonWriteFloat, NonFiniteBecomesNullAndTheRecordGoesOn) {
  std::string out;
  JsonObj obj(out);
  json_field_f64(obj, "a", std::nan(""));
  json_field_f32(obj, "b", std::numeric_limits<float>::infinity());
  json_field_u32(obj, "c", 7);
  json_struct_end(obj);
  EXPECT_EQ(out, R"({"a":null,"b":null,"c":7})");
}

TEST(JsonWriteString, EscapesOnlyTheFixedSet) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"tab\there", R"("tab\there")"},
      {"line\nfeed\r", R"("line\nfeed\r")"},
      {std::string("ctl\x01\x1f", 5), R"("ctl\u0001\u001f")"},
      {"quote\" back\\", R"("quote\" back\\")"},
      {"\b\f", R"("\b\f")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\xC3\xA9 \xE2\x96\xB8", "\"\xC3\xA9 \xE2\x96\xB8\""},
      {"bad\xFFutf8", "\"bad\xEF\xBF\xBDutf8\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out);
}

TEST(JsonWriteRecord, MembersInOrderOptionalsNullAndNoBlanks) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "name", "x");
  // An absent optional is written as null and not left out, so the set of members stays the same.
  // An empty list is [] and not null.
  json_field_opt_str(obj, "path", std::nullopt);
  json_field_opt_bool(obj, "flag", std::nullopt);
  json_field_opt_u64(obj, "n", 42);
  json_field_i64(obj, "neg", -5);
  json_field_str_list(obj, "empty", {});
  json_field_str_list(obj, "two", {"a", "b"});
  json_struct_end(obj);
  EXPECT_EQ(out,
            R"({"name":"x","path":null,"flag":null,"n":42,"neg":-5,"empty":[],"two":["a","b"]})");
}

// The members come out sorted by name, whatever the order they were set in.
TEST(JsonWriteValue, RunTimeObjectsAreWrittenInKeyOrder) {
  nlohmann::json status;
  status["dir"] = "/tmp/a";
  status["writes"] = 3;
  status["error"] = nullptr;
  status["busy"] = false;
  status["setAside"] = nullptr;
  EXPECT_EQ(json_compact(status),
            R"({"busy":false,"dir":"/tmp/a","error":null,"setAside":null,"writes":3})");
  // Sorting reaches objects inside arrays, while array elements keep their places. Integers stay
  // without ".0", and 1e16 takes the same form as in the 64-bit float table.
  EXPECT_EQ(json_compact(nlohmann::json::parse(R"({"b":[1,2.5,{"z":1,"a":true}],"a":1e16})")),
            R"({"a":1e+16,"b":[1,2.5,{"a":true,"z":1}]})");
}

}  // namespace
}  // namespace orv
