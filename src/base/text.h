// Text helpers: UTF-8 checks, Unicode white-space trimming and ASCII case folding.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// `text` without the characters of the Unicode White_Space property at either end. The text is
// taken as UTF-8; bytes that do not form a white-space character are kept.
std::string_view trim_white_space(std::string_view text);

// ASCII letters lower-cased; every other byte (UTF-8 included) kept as it is. OSC addresses and
// file extensions compare this way.
char ascii_lower(char c);
void ascii_lower_in_place(std::string& text);
std::string ascii_lower(std::string_view text);

}  // namespace orv
