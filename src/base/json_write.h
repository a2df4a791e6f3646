// The one compact JSON form of every reply, event payload and datagram: no blanks, record
// members in declaration order, run-time objects in byte order of their keys, floats in their
// shortest round-trip digits, and a fixed small set of string escapes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Values.
void json_write_str(std::string& out, std::string_view text);
void json_write_f64(std::string& out, double value);
void json_write_f32(std::string& out, float value);
void json_write_i64(std::string& out, int64_t value);
void json_write_u64(std::string& out, uint64_t value);
// Any JSON value, compact; object members in byte order of their keys.
void json_write_value(std::string& out, const nlohmann::json& value);

std::string json_quote(std::string_view text);
std::string json_compact(const nlohmann::json& value);

// One object being written: "{" on construction, a comma before every member but the first.
class JsonObj {
 public:
  explicit JsonObj(std::string& out);
  // Writes the separator and "name": and returns the buffer for the value.
  std::string& member(std::string_view name);
  void end() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

void json_field_bool(JsonObj& obj, std::string_view name, bool value);
void json_field_opt_bool(JsonObj& obj, std::string_view name, std::optional<bool> value);
void json_field_u8(JsonObj& obj, std::string_view name, uint8_t value);
void json_field_u16(JsonObj& obj, std::string_view name, uint16_t value);
void json_field_u32(JsonObj& obj, std::string_view name, uint32_t value);
void json_field_u64(JsonObj& obj, std::string_view name, uint64_t value);
void json_field_i32(JsonObj& obj, std::string_view name, int32_t value);
void json_field_i64(JsonObj& obj, std::string_view name, int64_t value);
void json_field_opt_u64(JsonObj& obj, std::string_view name, std::optional<uint64_t> value);
void json_field_f32(JsonObj& obj, std::string_view name, float value);
void json_field_f64(JsonObj& obj, std::string_view name, double value);
void json_field_str(JsonObj& obj, std::string_view name, std::string_view value);
void json_field_opt_str(JsonObj& obj, std::string_view name,
                        const std::optional<std::string>& value);
void json_field_str_list(JsonObj& obj, std::string_view name,
                         const std::vector<std::string>& values);
// A member whose value is already compact JSON text.
void json_field_raw(JsonObj& obj, std::string_view name, std::string_view json_text);
inline void json_struct_end(JsonObj& obj) {
  obj.end();
}

// One object of a pretty-printed file being written: "{" on construction; every member on its
// own line, indented by two blanks per level and preceded by "," when it is not the first;
// end() writes a line break, the outer indentation and "}" with no line end after it.
class JsonPrettyObj {
 public:
  explicit JsonPrettyObj(std::string& out, int depth = 0);
  // Writes the separator, the line break, the indentation and "name": , and returns the buffer.
  std::string& member(std::string_view name);
  void end();
  int depth() const { return depth_; }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

void json_pretty_field_bool(JsonPrettyObj& obj, std::string_view name, bool value);
void json_pretty_field_u64(JsonPrettyObj& obj, std::string_view name, uint64_t value);
void json_pretty_field_str(JsonPrettyObj& obj, std::string_view name, std::string_view value);
// One string per line, one level deeper; an empty list as "[]".
void json_pretty_field_str_list(JsonPrettyObj& obj, std::string_view name,
                                const std::vector<std::string>& values);

}  // namespace orv
