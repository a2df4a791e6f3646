// Reading OscArg from its two JSON forms, and its text form.
#include "osc_engine/osc_arg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orv {
namespace {

// The texts in the tables below are well-formed JSON, so an error that comes back is about the
// argument and not about the syntax.
Result<OscArg> read_arg(const char* json) {
  return read_value<OscArg>(jr::Json::parse(json));
}

TEST(OscArgRead, AcceptedForms) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // An int must be a whole number within 32 bits, while a float also takes integers and rounds
  // them. 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218, and goes to the
  // one with the even mantissa; 16777219 goes up to 16777220 by the same rule. A number too large
  // for a float, such as 1e39, becomes infinity and is not an error.
  const struct {
    // In the object form the two keys may come in either order and unknown keys are skipped; the
    // array form is fixed as kind, then value.
    const char* json;
    OscArg arg;
  } cases[] = {
      {R"({"type":"int","value":2})", OscArg::Int(2)},
      {R"({"value":2,"type":"int"})", OscArg::Int(2)},
      {R"(["int",2])", OscArg::Int(2)},
      {R"({"type":"int","value":1,"value":2})", OscArg::Int(2)},  // the last repeat wins
      {R"({"type":"int","value":2,"note":"x"})", OscArg::Int(2)},
      {R"({"Type":"bool","type":"int","value":2})", OscArg::Int(2)},  // "Type" is another key
      {R"(["int",-2147483648])", OscArg::Int(std::numeric_limits<int32_t>::min())},
      {R"(["int",2147483647])", OscArg::Int(std::numeric_limits<int32_t>::max())},
      {R"({"type":"float","value":1})", OscArg::Float(1.0f)},
      {R"(["float",-3])", OscArg::Float(-3.0f)},
      {R"(["float",0.1])", OscArg::Float(0.1f)},
      {R"(["float",2.5e-3])", OscArg::Float(0.0025f)},
      // Integers round to the nearest float, ties to the even one.
      {R"(["float",16777217])", OscArg::Float(16777216.0f)},
      {R"(["float",16777219])", OscArg::Float(16777220.0f)},
      {R"(["float",-16777219])", OscArg::Float(-16777220.0f)},
      {R"(["float",18446744073709551615])", OscArg::Float(18446744073709551616.0f)},
      {R"({"type":"float","value":1e39})", OscArg::Float(kInf)},
      {R"(["float",-1e39])", OscArg::Float(-kInf)},
      {R"(["float",3.4028235e38])", OscArg::Float(std::numeric_limits<float>::max())},
      {R"({"type":"string","value":""})", OscArg::Str("")},
      {R"(["string","  cue 1 \t"])", OscArg::Str("  cue 1 \t")},
      {R"(["string","caf\u00e9"])", OscArg::Str("caf\xC3\xA9")},
      {R"({"type":"bool","value":false})", OscArg::Bool(false)},
      {R"(["bool",true])", OscArg::Bool(true)},
  };
  for (const auto& c : cases) {
    auto r = read_arg(c.json);
    // A row that fails to read ends the test here, since *r below needs a value.
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
    EXPECT_EQ(*r, c.arg) << c.json;
    EXPECT_EQ(r->kind(), c.arg.kind()) << c.json;
  }
}

// The texts are compared word for word, so rewording a message breaks the test. "Invalid type"
// means the wrong sort of JSON value; "invalid value" means an integer outside 32 bits, such as
// 2147483648, one above the largest int32. A number written with a fraction or an exponent counts
// as floating point even when it is whole, so 1e3 is refused for an int and shown as 1000.0.
TEST(OscArgRead, FailureTexts) {
  const struct {
    // Arrays of the wrong length give two different texts: a short one names the expected enum, a
    // long one asks for fewer elements.
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"type":"int"})", "missing field `value`"},
      {R"({"value":1})", "missing field `type`"},
      {R"({})", "missing field `type`"},
      {R"({"TYPE":"int","value":1})", "missing field `type`"},
      {R"(["int"])", "invalid length 1, expected adjacently tagged enum OscArg"},
      {R"([])", "invalid length 0, expected adjacently tagged enum OscArg"},
      {R"(["int",1,2])", "invalid length 3, expected fewer elements in array"},
      {R"({"type":"Int","value":1})",
       "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"(["integer",1])",
       "unknown variant `integer`, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"type":"","value":1})",
       "unknown variant ``, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"type":5,"value":1})", "invalid type: integer `5`, expected variant identifier"},
      {R"([null,1])", "invalid type: null, expected variant identifier"},
      {R"({"type":["int"],"value":1})", "invalid type: sequence, expected variant identifier"},
      {R"({"type":"int","value":1.0})", "invalid type: floating point `1.0`, expected i32"},
      {R"(["int",5.0])", "invalid type: floating point `5.0`, expected i32"},
      {R"(["int",1e3])", "invalid type: floating point `1000.0`, expected i32"},
      {R"({"type":"int","value":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"(["int",3000000000])", "invalid value: integer `3000000000`, expected i32"},
      {R"(["int",-2147483649])", "invalid value: integer `-2147483649`, expected i32"},
      {R"(["int",18446744073709551615])",
       "invalid value: integer `18446744073709551615`, expected i32"},
      {R"(["int","5"])", R"(invalid type: string "5", expected i32)"},
      {R"(["int",true])", "invalid type: boolean `true`, expected i32"},
      {R"(["float","1"])", R"(invalid type: string "1", expected f32)"},
      {R"({"type":"float","value":null})", "invalid type: null, expected f32"},
      {R"(["string",5])", "invalid type: integer `5`, expected a string"},
      {R"(["string",null])", "invalid type: null, expected a string"},
      {R"(["bool",1])", "invalid type: integer `1`, expected a boolean"},
      {R"(["bool","true"])", R"(invalid type: string "true", expected a boolean)"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum OscArg"},
      {R"("int")", R"(invalid type: string "int", expected adjacently tagged enum OscArg)"},
      {"null", "invalid type: null, expected adjacently tagged enum OscArg"},
  };
  for (const auto& c : cases) {
    auto r = read_arg(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// When both halves are bad, the kind is reported: it is read first, and a value cannot be
// judged without it. In the array form, a bad element is reported before a bad length.
TEST(OscArgRead, WhichFailureWinsWhenSeveralPartsAreBad) {
  // A value that precedes its kind in the text has to be held back until the kind is known.
  // ["Int"] is too short and also of an unknown kind, and the kind is reported; ["int","x",3] is
  // too long, yet the bad "x" is reported.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"type":"Int","value":"x"})",
       "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"value":"x","type":"Int"})",
       "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"type":"Int"})",
       "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"({"type":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"value":"x"})", "missing field `type`"},
      {R"(["Int"])", "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"(["Int",1,2])", "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
      {R"(["int","x",3])", R"(invalid type: string "x", expected i32)"},
  };
  for (const auto& c : cases) {
    auto r = read_arg(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// Elements are read in order and the first error ends the read: where 7 is followed by
// ["int","x"], only the 7 is reported. The error text carries no position in the list.
TEST(OscArgRead, ListsMixFormsAndFailOnTheFirstBadElement) {
  auto list = read_value<std::vector<OscArg>>(
      jr::Json::parse(R"([["int",1],{"value":"a","type":"string"},["bool",false]])"));
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(*list, (std::vector<OscArg>{OscArg::Int(1), OscArg::Str("a"), OscArg::Bool(false)}));

  // An empty list is a valid result, unlike an empty array read as a single argument, which fails
  // with invalid length 0.
  auto empty = read_value<std::vector<OscArg>>(jr::Json::parse("[]"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  // A lone argument object is not taken as a list of one; it fails as a map where a sequence is
  // expected.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"([["int",1],["bool",true],7,["int","x"]])",
       "invalid type: integer `7`, expected adjacently tagged enum OscArg"},
      {R"([["int",1],["bool",true],["int",1.5]])",
       "invalid type: floating point `1.5`, expected i32"},
      {"null", "invalid type: null, expected a sequence"},
      {R"({"type":"int","value":1})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = read_value<std::vector<OscArg>>(jr::Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// Floats are written with the fewest digits that still read back as the same 32-bit value, so the
// smallest subnormal, about 1.4e-45, appears as 1e-45. The plain form keeps at least one decimal,
// as in 1.0, while the exponent form need not, as in 1e16. The sign of -0.0 is kept.
TEST(OscArgText, EachKindAndFloatDigits) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The float just below 1e16 is 9999999198822400. Seven digits are enough to identify it and
  // zeros fill the rest, which gives 9999999000000000.0.
  const struct {
    // Strings are quoted, with short escapes for quotes, backslashes, newline, tab, carriage
    // return and NUL, and hexadecimal ones in braces for the other control characters. The bytes
    // C2 85 are U+0085 and get escaped, while C3 A9, a printable letter, passes unchanged. The
    // length 5 given to one string keeps what follows its NUL.
    OscArg arg;
    const char* text;
  } cases[] = {
      {OscArg::Int(5), "Int(5)"},
      {OscArg::Int(std::numeric_limits<int32_t>::min()), "Int(-2147483648)"},
      {OscArg::Bool(true), "Bool(true)"},
      {OscArg::Bool(false), "Bool(false)"},
      {OscArg::Float(0.5f), "Float(0.5)"},
      {OscArg::Float(1.0f), "Float(1.0)"},
      {OscArg::Float(-0.25f), "Float(-0.25)"},
      {OscArg::Float(0.1f), "Float(0.1)"},  // shortest digits, not 0.100000001
      {OscArg::Float(123456.79f), "Float(123456.79)"},
      {OscArg::Float(16777216.0f), "Float(16777216.0)"},
      {OscArg::Float(0.0f), "Float(0.0)"},
      {OscArg::Float(-0.0f), "Float(-0.0)"},
      // Exponent form from 1e16 up and below 1e-4; both bounds as 32-bit values.
      {OscArg::Float(1e16f), "Float(1e16)"},
      {OscArg::Float(std::nextafter(1e16f, 0.0f)), "Float(9999999000000000.0)"},
      {OscArg::Float(-2.5e20f), "Float(-2.5e20)"},
      {OscArg::Float(std::numeric_limits<float>::max()), "Float(3.4028235e38)"},
      {OscArg::Float(1e-5f), "Float(1e-5)"},
      {OscArg::Float(1e-4f), "Float(0.0001)"},
      {OscArg::Float(9.9999e-5f), "Float(9.9999e-5)"},
      {OscArg::Float(-1.5e-7f), "Float(-1.5e-7)"},
      {OscArg::Float(std::numeric_limits<float>::denorm_min()), "Float(1e-45)"},
      {OscArg::Float(kInf), "Float(inf)"},
      {OscArg::Float(-kInf), "Float(-inf)"},
      {OscArg::Float(std::nanf("")), "Float(NaN)"},
      {OscArg::Str("x"), R"(Str("x"))"},
      {OscArg::Str(""), R"(Str(""))"},
      {OscArg::Str("say \"hi\" \\ there"), R"(Str("say \"hi\" \\ there"))"},
      {OscArg::Str("a\nb\tc\rd"), R"(Str("a\nb\tc\rd"))"},
      {OscArg::Str(std::string("a\0b\x1b\x7f", 5)), R"(Str("a\0b\u{1b}\u{7f}"))"},
      {OscArg::Str("caf\xC3\xA9 \xC2\x85"), "Str(\"caf\xC3\xA9 \\u{85}\")"},  // C1 control
      {OscArg::Str("it's"), R"(Str("it's"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(osc_arg_text(c.arg), c.text);
  }
}

TEST(OscArgText, Lists) {
  EXPECT_EQ(osc_args_text({}), "[]");
  EXPECT_EQ(osc_args_text({OscArg::Int(1), OscArg::Bool(false)}), "[Int(1), Bool(false)]");
  // The quotes keep a comma inside a string apart from the separators: the text has three commas
  // but holds three arguments, not four.
  EXPECT_EQ(osc_args_text({OscArg::Str("a, b"), OscArg::Float(2.0f), OscArg::Str("")}),
            R"([Str("a, b"), Float(2.0), Str("")])");
  // The kinds stay apart in the text: these lists differ only in kind.
  EXPECT_NE(osc_args_text({OscArg::Int(1)}), osc_args_text({OscArg::Float(1.0f)}));
  // Without the kind names and the quotes, the string 1 and the integer 1 would give the same
  // text.
  EXPECT_NE(osc_args_text({OscArg::Str("1")}), osc_args_text({OscArg::Int(1)}));
}

}  // namespace
}  // namespace orv
