// Reading one JSON value from another program's text: white space around it, nothing else, no
// byte-order mark, and a bound on how deeply it nests.
#include <gtest/gtest.h>

#include <string>

#include "base/json_read.h"

namespace orv {
namespace {

TEST(JsonBounded, OneValueWithWhiteSpaceAround) {
  EXPECT_EQ(jr::parse_json_bounded(" \t\r\n[1,{\"a\":\"x\"}]\n", 8),
            nlohmann::json::parse(R"([1,{"a":"x"}])"));
  EXPECT_EQ(jr::parse_json_bounded("\"s\"", 0), "s");
  for (const char* text :
       {"", " ", "{", "[] []", "[]x", "\xEF\xBB\xBF[]", "[\"\xFF\"]", "\x0B[]"}) {
    EXPECT_FALSE(jr::parse_json_bounded(text, 8)) << text;
  }
}

TEST(JsonBounded, NestingBeyondTheBoundIsRefused) {
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_FALSE(jr::parse_json_bounded(deep, 128));
  EXPECT_TRUE(jr::parse_json_bounded(deep.substr(1, 256), 128));
  // Brackets inside strings, escaped quotes included, do not nest.
  const std::string in_text = "[\"\\\"" + std::string(200, '[') + "\"]";
  EXPECT_TRUE(jr::parse_json_bounded(in_text, 1));
}

}  // namespace
}  // namespace orv
