// The one reader of whole numbers in text: signs, bases, the ends of each type's range, and
// which failure a text gives.
#include "base/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {
namespace {

// What reading `text` as a T gives, as one comparable text: the value, or the failure.
template <class T>
std::string read_as(std::string_view text, IntegerSyntax syntax) {
  const IntegerRead<T> read = read_integer<T>(text, syntax);
  if (!read.error) return std::to_string(read.value);
  switch (*read.error) {
    case IntegerTextError::Empty:
      return "empty";
    case IntegerTextError::InvalidDigit:
      return "invalid";
    case IntegerTextError::OutOfRange:
      return "range";
  }
  return "?";
}

TEST(IntegerText, ReadsWholeTextsByOneRule) {
  using Reader = std::string (*)(std::string_view, IntegerSyntax);
  constexpr Reader u8 = read_as<uint8_t>;
  constexpr Reader u16 = read_as<uint16_t>;
  constexpr Reader u64 = read_as<uint64_t>;
  constexpr Reader i32 = read_as<int32_t>;
  constexpr Reader i64 = read_as<int64_t>;
  constexpr IntegerSyntax hex{.base = 16};
  constexpr IntegerSyntax digits_only{.sign = false};
  const struct {
    Reader read;
    std::string_view text;
    IntegerSyntax syntax;
    std::string expected;
  } cases[] = {
      {u16, "7000", {}, "7000"},
      {u16, "+7000", {}, "7000"},
      {u16, "0000000000000000000080", {}, "80"},  // leading zeros never overflow
      {u16, "65535", {}, "65535"},
      {u16, "65536", {}, "range"},
      {u8, "255", {}, "255"},
      {u8, "256", {}, "range"},
      {u64, "18446744073709551615", {}, "18446744073709551615"},
      {u64, "18446744073709551616", {}, "range"},
      {i64, "-9223372036854775808", {}, "-9223372036854775808"},
      {i64, "-9223372036854775809", {}, "range"},
      {i64, "9223372036854775808", {}, "range"},
      {i32, "-0", {}, "0"},
      {i32, "+12", {}, "12"},
      // Failures, and which one: what a digit-by-digit reader meets first.
      {u16, "", {}, "empty"},
      {u16, "+", {}, "invalid"},
      {i32, "-", {}, "invalid"},
      {u16, "-1", {}, "invalid"},  // no minus for an unsigned type
      {u16, "-0", {}, "invalid"},
      {i32, "+-1", {}, "invalid"},
      {i32, "-+1", {}, "invalid"},
      {i32, "--1", {}, "invalid"},
      {u16, "++1", {}, "invalid"},
      {u16, " 80", {}, "invalid"},  // blanks are the caller's to trim
      {u16, "80 ", {}, "invalid"},
      {u16, "8 0", {}, "invalid"},
      {u16, "80a", {}, "invalid"},
      {u16, "0x50", {}, "invalid"},
      {u16, "\xD9\xA3", {}, "invalid"},  // an Arabic-Indic digit
      {u64, "99999999999999999999x", {}, "range"},
      {u64, "1x99999999999999999999", {}, "invalid"},
      // Hexadecimal: either letter case, no prefix, 64 bits at most.
      {u64, "ffFF", hex, "65535"},
      {u64, "+00000000000000000000001", hex, "1"},
      {u64, "ffffffffffffffff", hex, "18446744073709551615"},
      {u64, "10000000000000000", hex, "range"},
      {u64, "0x1", hex, "invalid"},
      {u64, "g", hex, "invalid"},
      {u16, "ff", {}, "invalid"},  // not in base 10
      // Digits only: no sign of either kind.
      {u16, "80", digits_only, "80"},
      {u16, "+80", digits_only, "invalid"},
      {i32, "-80", digits_only, "invalid"},
      {u16, "", digits_only, "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.text, c.syntax), c.expected)
        << '"' << c.text << "\" base " << c.syntax.base << (c.syntax.sign ? "" : " digits only");
  }
  EXPECT_EQ(parse_integer<uint16_t>("+7000"), 7000);
  EXPECT_EQ(parse_integer<uint16_t>("70000"), std::nullopt);
}

}  // namespace
}  // namespace orv
