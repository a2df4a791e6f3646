/*
 * Converts parsed JSON values to C++ types and words the failure when a value has the wrong kind
 * or is out of range. Each reader tests the kind before it calls nlohmann's get, which converts
 * between number kinds silently and throws on other mismatches; found_kind then names the
 * offending value. Parsing stands apart: parse_json_bounded measures nesting on the raw text and
 * builds a value only when that is within bounds.
 */
#include "base/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/json_write.h"
#include "base/number_text.h"

namespace orv::jr {

namespace {
// Positional, with ".0" on whole numbers: 1e3 is "1000.0", 2^64 "18446744073709552000.0".
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return positional_text(shortest_digits(d));
}
}  // namespace

std::string found_kind(const Json& value) {
  using T = Json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      return "null";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case T::string:
      return "string " + json_quote(value.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
  }
  return "null";
}

Error invalid_type(const Json& value, std::string_view expected) {
  return Error{"invalid type: " + found_kind(value) + ", expected " + std::string(expected)};
}

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<int64_t> read_i64(const Json& value) {
  // is_number_integer holds for unsigned values too, and nlohmann's parser stores integers without
  // a minus sign as unsigned. So `-5` returns here, while `5` takes the next branch, where
  // 9223372036854775808, one past INT64_MAX, is an invalid value, not an invalid type.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) {
      return Error{"invalid value: " + found_kind(value) + ", expected i64"};
    }
    return static_cast<int64_t>(u);
  }
  return invalid_type(value, "i64");
}

Result<double> read_f64(const Json& value) {
  // Integers are accepted too: `3` reads as 3.0, and one beyond 2^53 may be rounded.
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

Result<uint64_t> read_unsigned(const Json& value, uint64_t max, std::string_view kind) {
  if (!value.is_number_integer()) return invalid_type(value, kind);
  // The sign is tested before the conversion, as -1 would turn into 18446744073709551615 and pass
  // as a u64. Negative numbers and those above `max`, such as 256 for a u8, fall to the error
  // below.
  if (value.is_number_unsigned() || value.get<int64_t>() >= 0) {
    uint64_t u = value.get<uint64_t>();
    if (u <= max) return u;
  }
  return Error{"invalid value: " + found_kind(value) + ", expected " + std::string(kind)};
}

Result<std::map<std::string, std::string>> read_text_map(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [key, member] : value.items()) {
    auto text = read_text(member);
    if (!text) return Error{text.error()};
    out.emplace(key, std::move(text.value()));
  }
  return out;
}

namespace {

// The deepest nesting of arrays and objects outside strings; stops counting past `limit`.
size_t nesting_depth(std::string_view text, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    switch (text[i]) {
      case '"':
        // Brackets inside a string do not nest: `["[["]` has depth 1. This loop stops on the
        // closing quote and the outer one steps past it; a backslash skips the next character, so
        // an escaped quote does not end the string.
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        break;
      case '[':
      case '{':
        deepest = std::max(deepest, ++depth);
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned depth; the parser refuses such text later.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

}  // namespace

std::optional<Json> parse_json_bounded(std::string_view text, size_t max_nesting) {
  // nlohmann skips a leading byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The limit itself is allowed: with 1, `[1]` passes and `[[1]]` does not.
  if (nesting_depth(text, max_nesting) > max_nesting) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace orv::jr
