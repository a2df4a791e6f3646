// One typed OSC argument: the four kinds the program sends (int, float, string, bool).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json_record.h"

namespace orv {

struct OscArg {
  // The index is the kind, in the order Int, Float, Str, Bool.
  std::variant<int32_t, float, std::string, bool> value;

  enum class Kind : uint8_t { Int = 0, Float = 1, Str = 2, Bool = 3 };
  Kind kind() const { return static_cast<Kind>(value.index()); }

  static OscArg Int(int32_t v) { return OscArg{v}; }
  static OscArg Float(float v) { return OscArg{v}; }
  static OscArg Str(std::string v) { return OscArg{std::move(v)}; }
  static OscArg Bool(bool v) { return OscArg{v}; }

  bool operator==(const OscArg&) const = default;
};

// Reads {"type": "int"|"float"|"string"|"bool", "value": ...} or ["int", 5].
template <>
struct ValueTraits<OscArg> {
  static Result<OscArg> read(const jr::Json& value);
};

// "Int(5)", "Float(0.5)", "Str(\"x\")", "Bool(true)"; a list as "[Int(1), Bool(false)]".
std::string osc_arg_text(const OscArg& arg);
std::string osc_args_text(const std::vector<OscArg>& args);

}  // namespace orv
