// The record reading rules, on a small record of every field kind.
#include "base/json_record.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// Has one required member and one with a default, so a list element can be given as short as
// ["a"].
struct Inner {
  std::string k;
  double v = 0.5;
};

// The initial values are what a record keeps for members its JSON leaves out.
struct Sample {
  std::string id;
  int64_t frame = 0;
  uint16_t port = 0;
  // Not zero, so that a kept default can be told from a value that was merely zeroed.
  uint32_t layer = 7;
  bool strict = false;
  std::vector<Inner> inner;
  std::optional<std::string> folder;
  uint64_t seq = 0;
};

}  // namespace

// A specialization has to stand in a namespace enclosing its template, which the unnamed one is
// not. That is why the unnamed namespace closes before this and opens again after.
template <>
struct RecordTraits<Inner> {
  static const RecordDesc<Inner>& desc() {
    // Built on the first call and then shared, so the returned reference stays valid for later
    // readers.
    static const RecordDesc<Inner> d{"Inner",
                                     {field("k", &Inner::k, kRequired), field("v", &Inner::v)}};
    return d;
  }
};

template <>
struct RecordTraits<Sample> {
  static const RecordDesc<Sample>& desc() {
    // The order of the fields is also the order of the elements in the array form: `frame` is the
    // second element, `layer` the fourth. Moving a field changes how existing arrays are read.
    static const RecordDesc<Sample> d{
        "Sample",
        {field("id", &Sample::id, kRequired), field("frame", &Sample::frame, kRequired),
         field("port", &Sample::port), field("layer", &Sample::layer),
         field("strict", &Sample::strict), field("inner", &Sample::inner),
         field("folder", &Sample::folder), field("seq", &Sample::seq)}};
    return d;
  }
};

namespace {

Result<Sample> read(const char* text) {
  return read_record<Sample>(jr::Json::parse(text));
}

// The first text names its members out of order and leaves out `port`, `layer` and `seq`. The
// second is positional and stops after `folder`, since trailing fields that are not required may
// be missing. Each mixes both forms inside `inner`.
TEST(JsonRecord, ObjectAndArrayFormsGiveTheSameRecord) {
  auto a = read(R"({"strict":true,"frame":-5,"id":"x","inner":[{"k":"a"},["b",2]],"folder":null})");
  auto b = read(R"(["x",-5,0,7,true,[["a"],{"v":2,"k":"b"}],null])");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  for (const auto* r : {&*a, &*b}) {
    EXPECT_EQ(r->id, "x");
    EXPECT_EQ(r->frame, -5);
    // The default only for the object form, as the array has to give 7 to reach the fields after
    // it.
    EXPECT_EQ(r->layer, 7u);  // default
    EXPECT_TRUE(r->strict);
    ASSERT_EQ(r->inner.size(), 2u);
    // Neither {"k":"a"} nor ["a"] gives `v`, so both keep 0.5.
    EXPECT_EQ(r->inner[0].v, 0.5);
    EXPECT_EQ(r->inner[1].k, "b");
    EXPECT_EQ(r->inner[1].v, 2.0);
    EXPECT_FALSE(r->folder);
  }
}

// An array must reach the last required field and may not pass the last field. With 8 fields,
// length 1 lacks `frame` and length 9 has one too many. Null is accepted for the optional `folder`
// but refused for `id` and for the list `inner`, where leaving the member out is the way to get
// the default.
TEST(JsonRecord, FailureTexts) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"frame":1})", "missing field `id`"},
      {R"({"id":"a"})", "missing field `frame`"},
      {R"({"ID":"a","frame":1})", "missing field `id`"},  // letter case: an unknown member
      {R"(["a"])", "invalid length 1, expected struct Sample with 8 elements"},
      {R"(["a",1,0,0,false,[],null,0,9])", "invalid length 9, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Sample"},
      {R"({"id":"a","frame":"x","port":"y"})", "invalid type: string \"x\", expected i64"},
      {R"({"frame":"x"})",
       "invalid type: string \"x\", expected i64"},  // bad member before missing
      {R"({"id":"a","frame":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a","frame":2.5})", "invalid type: floating point `2.5`, expected i64"},
      {R"({"id":"a","frame":10.0})", "invalid type: floating point `10.0`, expected i64"},
      {R"({"id":"a","frame":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"id":"a","frame":1,"port":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"id":"a","frame":1,"layer":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","frame":1,"strict":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"id":"a","frame":1,"strict":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"a","frame":1,"inner":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"a","frame":1,"inner":[["a"],["b"],[1],["d"]]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","frame":1,"inner":[5]})", "invalid type: integer `5`, expected struct Inner"},
      {R"({"id":"a","frame":1,"folder":3})", "invalid type: integer `3`, expected a string"},
      {R"({"id":"a","frame":1,"seq":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":null,"frame":1})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read(c.json);
    // Stops the test when a text reads after all, because there is then no error to compare.
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(JsonRecord, RepeatedKeysLastWinsUnlessTheReaderRefusesThem) {
  // The parser has already kept only the last `id` before the record reader sees the object. The
  // unknown `color` is skipped, whatever it holds.
  auto r = read(R"({"id":"a","id":"b","frame":1,"color":{"x":[1,2]}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->id, "b");
  // This check has to work on the text, since a parsed object no longer shows its repeats. It
  // reaches nested objects: the repeated `a` sits inside `x`.
  auto strict = parse_json_rejecting_repeats(R"({"enabled":true,"x":{"a":1,"a":2}})");
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error(), "duplicate field `a`");
  // The same name in an outer and an inner object, or in two elements of a list, is not a repeat.
  EXPECT_TRUE(parse_json_rejecting_repeats(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})").ok());
  // Malformed text comes back as a failed result, not as an exception.
  EXPECT_FALSE(parse_json_rejecting_repeats("not json").ok());
}

}  // namespace
}  // namespace orv
