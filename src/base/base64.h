#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

std::string base64_encode(std::string_view bytes);
// Standard base64 of `bytes` appended to `out` (padding only at the end); encoding a large
// payload slice by slice into one buffer gives the same text as encoding it whole.
void append_base64(std::string& out, std::string_view bytes);
// Standard alphabet with padding; white space is not allowed. nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orv
