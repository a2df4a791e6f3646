/*
 * Appends JSON text to a string the caller owns: whole values through json_write_value, or objects
 * member by member, compact with JsonObj and indented with JsonPrettyObj. In both object writers
 * member() adds the separator, the quoted key and the colon, then returns the output string, to
 * which exactly one value must be appended before the next call. The field helpers pair these two
 * steps for one C++ type each. Names are not checked for repeats, so a name given twice appears
 * twice.
 */
#include "base/json_write.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/number_text.h"
#include "base/text.h"

namespace orv {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Shortest round-trip digits: plain notation for decimal exponents in [lo, hi], else d.ddde±x.
template <class F>
void write_float(std::string& out, F value, int lo, int hi) {
  // JSON has no form for NaN or the infinities, so they become null and do not survive a round
  // trip.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  DecimalDigits d = shortest_digits(value);
  out += d.exponent >= lo && d.exponent <= hi ? positional_text(d) : exponent_text(d, true);
}

}  // namespace

void json_write_str(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the UTF-8 branch below;
    // the cast prevents that.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = utf8_sequence_length(text, i);
      // Only one byte is dropped on failure, so reading resumes at the very next one: `a`, 0xFF,
      // `b` becomes `a`, U+FFFD, `b`, and no good character after a bad byte is lost.
      if (n == 0) {
        out += "\xEF\xBF\xBD";  // a byte that is not UTF-8 becomes U+FFFD
        ++i;
      } else {
        out.append(text, i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// Both bounds are inclusive: exponent 15 is still written plainly, 16 is not.
void json_write_f64(std::string& out, double value) {
  write_float(out, value, -5, 15);
}
// Compared with a double, a float leaves plain notation earlier for large numbers and later for
// small ones.
void json_write_f32(std::string& out, float value) {
  write_float(out, value, -6, 12);
}

void json_write_i64(std::string& out, int64_t value) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code needs no check. It writes no terminating zero, hence the append up to
  // res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void json_write_u64(std::string& out, uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// Recurses once per nesting level, so the depth of the value decides how much stack is used; bound
// it when parsing. Binary and discarded values have no JSON form and come out as null.
void json_write_value(std::string& out, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      out += "null";
      break;
    case T::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case T::number_integer:
      json_write_i64(out, value.get<int64_t>());
      break;
    case T::number_unsigned:
      json_write_u64(out, value.get<uint64_t>());
      break;
    case T::number_float:
      json_write_f64(out, value.get<double>());
      break;
    case T::string:
      json_write_str(out, value.get_ref<const std::string&>());
      break;
    case T::binary:
      out += "null";
      break;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        json_write_value(out, element);
      }
      out += ']';
      break;
    }
    case T::object: {
      // nlohmann's objects are std::map: iteration is already in byte order of the keys.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        json_write_str(out, key);
        out += ':';
        json_write_value(out, member);
      }
      out += '}';
      break;
    }
  }
}

std::string json_quote(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes may still make the string grow.
  out.reserve(text.size() + 2);
  json_write_str(out, text);
  return out;
}

std::string json_compact(const nlohmann::json& value) {
  std::string out;
  json_write_value(out, value);
  return out;
}

JsonObj::JsonObj(std::string& out) : out_(out) {
  out_ += '{';
}

std::string& JsonObj::member(std::string_view name) {
  // After `{"a":1` the flag is false, so member("b") continues with `,"b":`.
  if (!first_) out_ += ',';
  first_ = false;
  json_write_str(out_, name);
  out_ += ':';
  return out_;
}

void json_field_bool(JsonObj& obj, std::string_view name, bool value) {
  obj.member(name) += value ? "true" : "false";
}
void json_field_opt_bool(JsonObj& obj, std::string_view name, std::optional<bool> value) {
  // An absent value still writes its key, with null, so the member is present in all three cases.
  obj.member(name) += !value ? "null" : (*value ? "true" : "false");
}
void json_field_u8(JsonObj& obj, std::string_view name, uint8_t value) {
  // Widened to a number on purpose: 65 is written as `65`, whereas appending the uint8_t itself
  // would add the character `A`.
  json_write_u64(obj.member(name), value);
}
void json_field_u16(JsonObj& obj, std::string_view name, uint16_t value) {
  json_write_u64(obj.member(name), value);
}
void json_field_u32(JsonObj& obj, std::string_view name, uint32_t value) {
  json_write_u64(obj.member(name), value);
}
void json_field_u64(JsonObj& obj, std::string_view name, uint64_t value) {
  json_write_u64(obj.member(name), value);
}
void json_field_i32(JsonObj& obj, std::string_view name, int32_t value) {
  json_write_i64(obj.member(name), value);
}
void json_field_i64(JsonObj& obj, std::string_view name, int64_t value) {
  json_write_i64(obj.member(name), value);
}
void json_field_opt_u64(JsonObj& obj, std::string_view name, std::optional<uint64_t> value) {
  if (value) {
    json_write_u64(obj.member(name), *value);
  } else {
    obj.member(name) += "null";
  }
}
void json_field_f32(JsonObj& obj, std::string_view name, float value) {
  json_write_f32(obj.member(name), value);
}
void json_field_f64(JsonObj& obj, std::string_view name, double value) {
  json_write_f64(obj.member(name), value);
}
void json_field_str(JsonObj& obj, std::string_view name, std::string_view value) {
  json_write_str(obj.member(name), value);
}
void json_field_opt_str(JsonObj& obj, std::string_view name,
                        const std::optional<std::string>& value) {
  if (value) {
    json_write_str(obj.member(name), *value);
  } else {
    obj.member(name) += "null";
  }
}
void json_field_str_list(JsonObj& obj, std::string_view name,
                         const std::vector<std::string>& values) {
  std::string& out = obj.member(name);
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    json_write_str(out, values[i]);
  }
  out += ']';
}
// The text goes in as it is, neither escaped nor checked, so it must be one complete JSON value;
// an empty one would leave the key without a value.
void json_field_raw(JsonObj& obj, std::string_view name, std::string_view json_text) {
  obj.member(name) += json_text;
}

namespace {
void indent(std::string& out, int depth) {
  // Two spaces a level. The depth must not be negative, as the cast would turn it into an enormous
  // length.
  out.append(static_cast<size_t>(depth) * 2, ' ');
}
}  // namespace

// `depth` is the level of the object itself: at 0 its members are indented by two spaces and its
// closing brace by none.
JsonPrettyObj::JsonPrettyObj(std::string& out, int depth) : out_(out), depth_(depth) {
  out_ += '{';
}

std::string& JsonPrettyObj::member(std::string_view name) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += '\n';
  indent(out_, depth_ + 1);
  json_write_str(out_, name);
  out_ += ": ";
  return out_;
}

// Must be called once, after the last member's value. An object without members closes on the same
// line, as `{}`.
void JsonPrettyObj::end() {
  if (!first_) {
    out_ += '\n';
    indent(out_, depth_);
  }
  out_ += '}';
}

void json_pretty_field_bool(JsonPrettyObj& obj, std::string_view name, bool value) {
  obj.member(name) += value ? "true" : "false";
}
void json_pretty_field_u64(JsonPrettyObj& obj, std::string_view name, uint64_t value) {
  json_write_u64(obj.member(name), value);
}
void json_pretty_field_str(JsonPrettyObj& obj, std::string_view name, std::string_view value) {
  json_write_str(obj.member(name), value);
}
void json_pretty_field_str_list(JsonPrettyObj& obj, std::string_view name,
                                const std::vector<std::string>& values) {
  std::string& out = obj.member(name);
  if (values.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += '\n';
    // The key stands at depth + 1, so the elements go one level further: in an object at depth 0
    // they get four spaces, and the closing bracket lines up with the key at two.
    indent(out, obj.depth() + 2);
    json_write_str(out, values[i]);
  }
  out += '\n';
  indent(out, obj.depth() + 1);
  out += ']';
}
}  // namespace orv
