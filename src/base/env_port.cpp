#include "base/env_port.h"

#include <cstdlib>

#include "base/text.h"

namespace orv {

std::optional<uint16_t> parse_port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Leading zeros keep the value small, so a long run of them still names a port.
    if (value > UINT16_MAX) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::optional<uint16_t> port_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // A value that is not text at all names no port either; the digit rule would refuse its
  // bytes anyway, the check says why.
  if (!is_valid_utf8(value)) return std::nullopt;
  return parse_port_text(value);
}

}  // namespace orv
