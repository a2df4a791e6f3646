#include "base/env_port.h"

#include <cstdlib>

#include "base/integer_text.h"
#include "base/text.h"

namespace orv {

std::optional<uint16_t> parse_port_text(std::string_view text) {
  return parse_integer<uint16_t>(text);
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
