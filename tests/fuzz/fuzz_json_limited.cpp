// libFuzzer target: arbitrary bytes read as JSON within small bounds. The building reader and the
// checking one agree; what reads is what nlohmann-json reads, within the bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_limited.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  orv::JsonLimits limits;
  limits.max_depth = 1 + data[0] % 16;
  limits.max_values = 1 + data[0] * 4;
  limits.refuse_repeats_to_depth = data[0] % 3;
  const auto built = orv::parse_json_limited(text, limits);
  const auto checked = orv::check_json_limited(text, limits);
  if (built.ok() != checked.ok()) __builtin_trap();
  if (!built.ok()) {
    if (built.error() != checked.error() || built.error().empty()) __builtin_trap();
    return 0;
  }
  const auto plain = orv::jr::Json::parse(text.begin(), text.end(), nullptr, false);
  if (plain.is_discarded() || plain != built.value()) __builtin_trap();
  return 0;
}
