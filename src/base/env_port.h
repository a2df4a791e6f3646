// Port numbers taken from the environment (ORVA_BPM_PORT, ORVA_BPM_HTTP, ORVA_PADLIGHT_PORT,
// ORVA_TEST_MIDI_UDP, ORVA_TEST_MIDI_OUT_UDP): one rule for all of them, so a value that one
// link accepts is never refused by another.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

// The port a text names: the whole text is an optional "+" and decimal digits whose value
// fits 0 to 65535. Blanks are not trimmed; "+" alone, "-5", "80 " or "65536" name none.
std::optional<uint16_t> parse_port_text(std::string_view text);

// The port the variable `name` names by that rule, read anew at every call; nothing when it
// is unset or names none. What nothing (or 0) stands for is the caller's default.
std::optional<uint16_t> port_from_env(const char* name);

}  // namespace orv
