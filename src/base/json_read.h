// Reading JSON values into typed fields, with the exact failure texts the page shows
// ("invalid type: floating point `2.5`, expected i64", ...). The JSON value itself is built by
// nlohmann-json, which keeps the last of repeated keys and keeps integers and floats apart.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orv::jr {

using Json = nlohmann::json;

// How a failure names the value it found: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string found_kind(const Json& value);
// "invalid type: <found>, expected <expected>"
Error invalid_type(const Json& value, std::string_view expected);

Result<std::string> read_text(const Json& value);
Result<bool> read_bool(const Json& value);
Result<int64_t> read_i64(const Json& value);
Result<double> read_f64(const Json& value);
// An integer in 0..max; `kind` names it in failures ("u8", "u16", "u32", "u64").
Result<uint64_t> read_unsigned(const Json& value, uint64_t max, std::string_view kind);
inline Result<uint64_t> read_u64(const Json& v) {
  return read_unsigned(v, UINT64_MAX, "u64");
}
inline Result<uint64_t> read_u32(const Json& v) {
  return read_unsigned(v, UINT32_MAX, "u32");
}
inline Result<uint64_t> read_u16(const Json& v) {
  return read_unsigned(v, UINT16_MAX, "u16");
}
inline Result<uint64_t> read_u8(const Json& v) {
  return read_unsigned(v, UINT8_MAX, "u8");
}

// A JSON array read element by element; the first failing element fails the list.
template <class T>
Result<std::vector<T>> read_list(const Json& value,
                                 const std::function<Result<T>(const Json&)>& element) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto r = element(item);
    if (!r) return Error{r.error()};
    out.push_back(std::move(r.value()));
  }
  return out;
}

// A JSON object whose every value is a string.
Result<std::map<std::string, std::string>> read_text_map(const Json& value);

// One JSON value from another program's text, white space around it allowed; nothing when the
// text is not exactly that, begins with a byte-order mark (no JSON white space), or nests
// arrays and objects deeper than `max_nesting`. The bound keeps every later walk over the
// value, such as the compact writer's, far from the end of the stack.
std::optional<Json> parse_json_bounded(std::string_view text, size_t max_nesting);

}  // namespace orv::jr
