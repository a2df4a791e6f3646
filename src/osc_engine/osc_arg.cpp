/*
 * Turns JSON into OscArg values, and OscArg values into readable text. Reading starts in
 * ValueTraits<OscArg>::read, which accepts an object or an array; both forms settle the kind first
 * and then pass the payload to the reader for that kind. Bad input comes back as an Error with a
 * message, passed up unchanged by the callers. The text functions work the other way from the kind
 * stored in the variant, and nothing is kept between calls.
 */
#include "osc_engine/osc_arg.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/number_text.h"

namespace orv {

namespace {

// Repeats the names that read_kind accepts, so a kind added there has to be added here too.
constexpr const char* kExpectedKinds = "expected one of `int`, `float`, `string`, `bool`";
constexpr const char* kTaggedEnum = "adjacently tagged enum OscArg";

// The match is exact and case-sensitive: "Int" is an unknown variant, while a number in this place
// is a type error.
Result<OscArg::Kind> read_kind(const jr::Json& v) {
  if (!v.is_string()) return jr::invalid_type(v, "variant identifier");
  const auto& name = v.get_ref<const std::string&>();
  if (name == "int") return OscArg::Kind::Int;
  if (name == "float") return OscArg::Kind::Float;
  if (name == "string") return OscArg::Kind::Str;
  if (name == "bool") return OscArg::Kind::Bool;
  return Error{"unknown variant `" + name + "`, " + kExpectedKinds};
}

// Takes only numbers the JSON parser stored as integers: 5 passes, 5.0 is a type error, and
// 2147483648 is an integer but out of range, so it gets the "invalid value" message.
Result<OscArg> read_int(const jr::Json& v) {
  if (!v.is_number_integer()) return jr::invalid_type(v, "i32");
  bool fits = false;
  int64_t n = 0;
  // Unsigned values are compared as uint64_t. Read as int64_t, 18446744073709551615 would become
  // -1 and pass the range test.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    fits = u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    n = static_cast<int64_t>(fits ? u : 0);
  } else {
    n = v.get<int64_t>();
    fits = n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
  }
  if (!fits) return Error{"invalid value: " + jr::found_kind(v) + ", expected i32"};
  return OscArg::Int(static_cast<int32_t>(n));
}

// Any JSON number, rounded once more to the nearest 32-bit float; past its range, an infinity.
Result<OscArg> read_float(const jr::Json& v) {
  // The unsigned test has to come first, since is_number_integer is also true for unsigned values
  // and the largest ones would then turn negative.
  if (v.is_number_unsigned()) return OscArg::Float(static_cast<float>(v.get<uint64_t>()));
  if (v.is_number_integer()) return OscArg::Float(static_cast<float>(v.get<int64_t>()));
  if (v.is_number_float()) return OscArg::Float(static_cast<float>(v.get<double>()));
  return jr::invalid_type(v, "f32");
}

// Str and Bool go through shared readers that don't return an OscArg, so their error is wrapped
// again and their value converted here.
Result<OscArg> read_payload(OscArg::Kind kind, const jr::Json& v) {
  switch (kind) {
    case OscArg::Kind::Int:
      return read_int(v);
    case OscArg::Kind::Float:
      return read_float(v);
    case OscArg::Kind::Str: {
      auto text = jr::read_text(v);
      if (!text) return Error{text.error()};
      return OscArg::Str(std::move(*text));
    }
    case OscArg::Kind::Bool: {
      auto flag = jr::read_bool(v);
      if (!flag) return Error{flag.error()};
      return OscArg::Bool(*flag);
    }
  }
  return Error{"unknown OSC argument kind"};
}

// {"type": ..., "value": ...}. The kind is judged before the value (its key sorts first, and
// a value means nothing without its kind), so a bad kind is reported even when the value is
// bad or missing too.
Result<OscArg> read_object_form(const jr::Json& v) {
  // Only "type" and "value" are looked up; other keys in the object are ignored.
  const auto type = v.find("type");
  if (type == v.end()) return Error{"missing field `type`"};
  auto kind = read_kind(*type);
  if (!kind) return Error{kind.error()};
  const auto value = v.find("value");
  if (value == v.end()) return Error{"missing field `value`"};
  return read_payload(*kind, *value);
}

// [kind, value], read element by element; surplus elements are noticed after both were read.
Result<OscArg> read_array_form(const jr::Json& v) {
  const size_t n = v.size();
  // An out-of-range index through the const operator[] is undefined behaviour, so each length test
  // must stay ahead of the element it guards.
  if (n == 0) return Error{"invalid length 0, expected " + std::string(kTaggedEnum)};
  auto kind = read_kind(v[0]);
  if (!kind) return Error{kind.error()};
  if (n == 1) return Error{"invalid length 1, expected " + std::string(kTaggedEnum)};
  auto arg = read_payload(*kind, v[1]);
  // A payload error wins over the length error: ["int", 5, 6] reports length 3, but ["int", "x",
  // 6] reports the bad value.
  if (arg && n > 2) {
    return Error{"invalid length " + std::to_string(n) + ", expected fewer elements in array"};
  }
  return arg;
}

// The shortest digits that read back to the same float, as in "0.5", "1.0", "1e16", "1e-5".
std::string float_text(float f) {
  // NaN and the infinities have no digits, so they must be handled before shortest_digits.
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  // Zero would otherwise fall below the 1e-4 bound and take the exponent form. Both zeros compare
  // equal to 0.0f, so the sign bit picks the text.
  if (f == 0.0f) return std::signbit(f) ? "-0.0" : "0.0";
  // The bounds are compared as 32-bit values, so the float written 0.0001 stays decimal.
  const float magnitude = std::fabs(f);
  const DecimalDigits d = shortest_digits(f);
  return magnitude >= 1e16f || magnitude < 1e-4f ? exponent_text(d, false) : positional_text(d);
}

// Lower-case digits without leading zeros, so 0x1B gives "1b". Eight characters hold any 32-bit
// value, which is why the result of to_chars isn't checked.
void append_hex(std::string& out, unsigned value) {
  char buf[8];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
  out.append(buf, res.ptr);
}

// The text in double quotes; quotes, backslashes and control characters (C0, DEL, C1) behind
// a backslash.
std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    // Where plain char is signed, bytes from 0x80 up would be negative and be taken for control
    // characters by the test below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u{";
      append_hex(out, c);
      out += '}';
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += "\\u{";
      append_hex(out, static_cast<unsigned char>(text[i + 1]));
      out += '}';
      // The second byte is already covered by the escape; without this step it would follow as a
      // stray continuation byte.
      ++i;
    } else {
      // Other bytes pass through unchanged, which keeps multi-byte UTF-8 characters whole.
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

Result<OscArg> ValueTraits<OscArg>::read(const jr::Json& value) {
  if (value.is_object()) return read_object_form(value);
  if (value.is_array()) return read_array_form(value);
  return jr::invalid_type(value, kTaggedEnum);
}

// The kind is the variant's index, so each std::get here names the alternative actually held.
std::string osc_arg_text(const OscArg& arg) {
  switch (arg.kind()) {
    case OscArg::Kind::Int:
      return "Int(" + std::to_string(std::get<int32_t>(arg.value)) + ")";
    case OscArg::Kind::Float:
      return "Float(" + float_text(std::get<float>(arg.value)) + ")";
    case OscArg::Kind::Str:
      return "Str(" + quoted_text(std::get<std::string>(arg.value)) + ")";
    case OscArg::Kind::Bool:
      return std::get<bool>(arg.value) ? "Bool(true)" : "Bool(false)";
  }
  return {};
}

// An empty list gives "[]".
std::string osc_args_text(const std::vector<OscArg>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += osc_arg_text(args[i]);
  }
  out += ']';
  return out;
}

}  // namespace orv
