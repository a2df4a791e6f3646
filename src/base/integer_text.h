// Whole numbers read from text. Every reader of decimal or hexadecimal integers (ports, counters,
// ids, MIDI keys, hashes) goes through std::from_chars here, so that all share one rule for
// signs and overflow; each caller adds only its own limits (blanks trimmed or not, a range, a
// number of digits) around it.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace orv {

// How a text fails to be a number. The order of the checks follows a reader that takes the
// digits one by one: digits that overflow before a stray character are OutOfRange.
enum class IntegerTextError {
  Empty,         // the text is empty
  InvalidDigit,  // a lone sign, a second sign, or anything but a digit of the base
  OutOfRange,    // the digits do not fit the type
};

struct IntegerSyntax {
  int base = 10;     // 10, or 16 for the digits 0-9, a-f and A-F (no "0x")
  bool sign = true;  // one leading "+", or for a signed type one "+" or "-"; false: digits only
};

template <std::integral T>
struct IntegerRead {
  T value{};
  std::optional<IntegerTextError> error;  // none: `value` holds the number
};

// The whole of `text` as a T: the optional sign of `syntax`, then one or more digits of its
// base, nothing else (no blanks, no "0x", no digits of other scripts).
template <std::integral T>
IntegerRead<T> read_integer(std::string_view text, IntegerSyntax syntax = {}) {
  if (text.empty()) return {.error = IntegerTextError::Empty};
  const char* first = text.data();
  const char* const last = text.data() + text.size();
  const bool has_sign = syntax.sign && (*first == '+' || (std::is_signed_v<T> && *first == '-'));
  // std::from_chars takes a "-" itself (for signed types only) and never a "+".
  const char* digits = has_sign ? first + 1 : first;
  if (digits == last || *digits == '+' || *digits == '-') {
    return {.error = IntegerTextError::InvalidDigit};
  }
  if (*first == '+') first = digits;
  T value{};
  const auto [end, error] = std::from_chars(first, last, value, syntax.base);
  if (error == std::errc::result_out_of_range) return {.error = IntegerTextError::OutOfRange};
  if (error != std::errc() || end != last) return {.error = IntegerTextError::InvalidDigit};
  return {.value = value};
}

// The same, for callers to whom every failure is alike.
template <std::integral T>
std::optional<T> parse_integer(std::string_view text, IntegerSyntax syntax = {}) {
  const IntegerRead<T> read = read_integer<T>(text, syntax);
  if (read.error) return std::nullopt;
  return read.value;
}

}  // namespace orv
