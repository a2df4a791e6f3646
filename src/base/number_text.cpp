/*
 * Reduces a float or double to its shortest round-trip digits and a decimal exponent, then lays
 * these out as text. The layouts see only the digits, so both widths share them.
 */
#include "base/number_text.h"

#include <charconv>
#include <string_view>

#include "base/integer_text.h"

namespace orv {
namespace {

template <class F>
DecimalDigits digits_of(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // "-1.25e+16"
  DecimalDigits d;
  if (!sci.empty() && sci.front() == '-') {
    d.negative = true;
    sci.remove_prefix(1);
  }
  // "-1.25e+16" leaves the digits "125" and the exponent 16.
  auto e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  d.exponent = parse_integer<int>(sci.substr(e + 1)).value_or(0);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

}  // namespace

DecimalDigits shortest_digits(double value) {
  return digits_of(value);
}
// Must not widen to double: 0.1f gives "1" here, but "10000000149011612" as a double.
DecimalDigits shortest_digits(float value) {
  return digits_of(value);
}

std::string positional_text(const DecimalDigits& d, bool point_zero) {
  std::string out;
  if (d.negative) out += '-';
  if (d.exponent >= 0) {
    size_t int_len = static_cast<size_t>(d.exponent) + 1;
    // Digits "125" with exponent 4 are padded to "12500"; with exponent 1 they split into "12.5".
    if (d.digits.size() <= int_len) {
      out += d.digits;
      out.append(int_len - d.digits.size(), '0');
      if (point_zero) out += ".0";
    } else {
      out.append(d.digits, 0, int_len);
      out += '.';
      out.append(d.digits, int_len);
    }
  } else {
    out += "0.";
    // Digits "15" with exponent -7 get six zeros after the point: "0.00000015".
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
  return out;
}

std::string exponent_text(const DecimalDigits& d, bool plus_sign) {
  std::string out;
  if (d.negative) out += '-';
  // Needs at least one digit; zero arrives as "0".
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  if (d.exponent < 0) {
    out += '-';
  } else if (plus_sign) {
    out += '+';
  }
  out += std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
  return out;
}

}  // namespace orv
