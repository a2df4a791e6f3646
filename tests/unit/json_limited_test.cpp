// Reading JSON from outside the program within bounds: nesting, the number of values, repeated
// members up to a depth, a deadline, and the same checks without building the value.
#include "base/json_limited.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using namespace std::chrono_literals;

TEST(JsonLimited, BoundsTable) {
  JsonLimits shallow;
  shallow.max_depth = 2;
  JsonLimits few;
  few.max_values = 4;
  JsonLimits top_repeats;
  top_repeats.refuse_repeats_to_depth = 1;
  JsonLimits all_repeats;
  all_repeats.refuse_repeats_to_depth = kRefuseRepeatsEverywhere;
  const struct {
    const char* what;
    std::string text;
    JsonLimits limits;
    std::string error;  // empty: read
  } cases[] = {
      {"two levels", R"( {"a":[1]} )", shallow, ""},
      {"three levels", R"({"a":[[1]]})", shallow, "nested deeper than 2 levels"},
      {"four values", R"([1,{"k":null}])", few, ""},
      {"five values", R"([1,2,3,4])", few, "more than 4 values"},
      {"repeat below the refusing depth", R"({"a":{"k":1,"k":2}})", top_repeats, ""},
      {"repeat at the top", R"({"k":1,"a":{},"k":2})", top_repeats, "duplicate field `k`"},
      {"repeat anywhere", R"([{"a":{"k":1,"k":2}}])", all_repeats, "duplicate field `k`"},
      {"same key in sibling objects", R"([{"k":1},{"k":2}])", all_repeats, ""},
      {"byte-order mark", "\xEF\xBB\xBF{}", {}, "a byte-order mark before the value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto built = parse_json_limited(c.text, c.limits);
    const Status checked = check_json_limited(c.text, c.limits);
    EXPECT_EQ(built ? std::string() : built.error(), c.error);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
  }
}

TEST(JsonLimited, ReadsWhatTheParserReadsAndReportsItsErrors) {
  const std::string text = R"({"b":[1,2.5,"x",true,null],"a":{"k":-3},"a":{"k":4}})";
  const auto read = parse_json_limited(text, {});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), jr::Json::parse(text));  // the last repeated member wins, as there
  const auto bad = parse_json_limited(R"({"a":1} x)", {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("[json.exception.parse_error.101] parse error at line 1"))
      << bad.error();
}

TEST(JsonLimited, DeadlinePassedRefusesALongText) {
  std::string many = "[";
  for (int i = 0; i < 100'000; ++i) many += i ? ",0" : "0";
  many += "]";
  JsonLimits limits;
  limits.deadline = std::chrono::steady_clock::now() - 1ms;
  EXPECT_EQ(parse_json_limited(many, limits).error(), "not read within the time allowed");
  EXPECT_EQ(check_json_limited(many, limits).error(), "not read within the time allowed");
  limits.deadline = std::chrono::steady_clock::now() + 1h;
  EXPECT_TRUE(parse_json_limited(many, limits));
}

}  // namespace
}  // namespace orv
