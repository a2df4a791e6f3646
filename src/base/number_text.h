// Numbers as text: the shortest decimal digits that read back to the same binary value, laid
// out positionally ("1000.0", "0.00000015") or with an exponent ("1e+16", "1e16"). Every
// writer of numbers (JSON output, failure texts, OSC argument texts) lays out these digits.
#pragma once

#include <string>

namespace orv {

// value = 0.d1 d2 d3 ... x 10^(exponent + 1), i.e. d1.d2d3... x 10^exponent.
struct DecimalDigits {
  bool negative = false;
  std::string digits;  // no trailing zeros, "0" for zero
  int exponent = 0;
};

// Finite values only.
DecimalDigits shortest_digits(double value);
DecimalDigits shortest_digits(float value);

// Without an exponent. With `point_zero`, a whole number ends in ".0" ("30.0"), else not ("30").
std::string positional_text(const DecimalDigits& d, bool point_zero = true);
// "1.5e-7"; with `plus_sign`, a positive exponent is written "e+16", else "e16".
std::string exponent_text(const DecimalDigits& d, bool plus_sign);

}  // namespace orv
