// Reading JSON from outside the program within bounds: nesting, the number of values, repeated
// members up to a depth, a deadline, and the same checks without building the value, on a whole
// text or on one read in pieces.
#include "base/json_limited.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using namespace std::chrono_literals;

// `text` handed over `size` bytes at a time, then an empty piece.
JsonPieces pieces_of(const std::string& text, size_t size) {
  // The lambda keeps `text` by reference, so the string must outlive the reader, while `at` is the
  // lambda's own and moves on with each call. Clamping the start to the text's size makes a call
  // past the end give an empty piece instead of substr throwing. "[1,2]" by twos comes as "[1",
  // ",2", "]" and then empty.
  return [&text, size, at = size_t{0}]() mutable -> Result<std::string_view> {
    std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
    at += piece.size();
    return piece;
  };
}

// One expected text serves three readers: the one that builds the value, the check on a whole
// text, and the check in pieces. A bound that one of them counts differently fails here.
TEST(JsonLimited, BoundsTable) {
  JsonLimits shallow;
  shallow.max_depth = 2;
  JsonLimits few;
  // Containers count as values and member names do not. The array, 1, the object and null make
  // exactly 4, while [1,2,3,4] makes 5 with its array.
  few.max_values = 4;
  JsonLimits top_repeats;
  // Depth 1 is the outermost object only, so the two `k` inside `a` pass. At the top, the repeated
  // `k` must still be noticed after the nested object `a` has opened and closed between the two.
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
    // One and two bytes split the byte-order mark and the names across pieces, so state has to
    // carry over from piece to piece. 4096 hands each text over in one piece.
    for (size_t size : {size_t{1}, size_t{2}, size_t{4096}}) {
      const Status in_pieces = check_json_limited_in_pieces(pieces_of(c.text, size), c.limits);
      EXPECT_EQ(in_pieces ? std::string() : in_pieces.error(), c.error) << size << "-byte pieces";
    }
  }
}

TEST(JsonLimited, PiecesEndAtTheirEndAndAtAReadError) {
  for (const std::string text : {"", "  ", "[1,", "[1] 2", "{\"a\":1}x"}) {
    const Status whole = check_json_limited(text, {});
    const Status in_pieces = check_json_limited_in_pieces(pieces_of(text, 2), {});
    ASSERT_FALSE(in_pieces) << text;
    EXPECT_EQ(in_pieces.error(), whole.error()) << text;
  }
  // The first piece leaves the array open, which makes the check ask again. The second call fails,
  // and its own text must come through instead of a complaint about unfinished JSON.
  int calls = 0;
  const Status failed = check_json_limited_in_pieces(
      [&]() -> Result<std::string_view> {
        if (++calls == 1) return std::string_view("[1,2");
        return Error{"the disk went away"};
      },
      {});
  EXPECT_EQ(failed.error(), "the disk went away");
}

TEST(JsonLimited, ReadsWhatTheParserReadsAndReportsItsErrors) {
  // The default limits let the repeated `a` pass, so the result can be compared with the plain
  // parser's.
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
  // This makes 100,001 values, the array included, and they also fit the default value bound, as
  // the last expectation needs.
  std::string many = "[";
  for (int i = 0; i < 100'000; ++i) many += i ? ",0" : "0";
  many += "]";
  JsonLimits limits;
  // The deadline lies in the past before reading starts, so the outcome does not hang on the
  // machine's speed. With it an hour ahead the same text reads, which shows that the deadline
  // alone refused it.
  limits.deadline = std::chrono::steady_clock::now() - 1ms;
  EXPECT_EQ(parse_json_limited(many, limits).error(), "not read within the time allowed");
  EXPECT_EQ(check_json_limited(many, limits).error(), "not read within the time allowed");
  limits.deadline = std::chrono::steady_clock::now() + 1h;
  EXPECT_TRUE(parse_json_limited(many, limits));
}

}  // namespace
}  // namespace orv
