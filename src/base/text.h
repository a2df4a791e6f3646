// Text helpers: UTF-8 checks, Unicode and ASCII white-space trimming, and ASCII case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts at text[i], 0 when it is ill-formed.
size_t utf8_sequence_length(std::string_view text, size_t i);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The first `count` characters (code points) of well-formed UTF-8 text; all of it when it has
// no more. Names from other programs are kept to a number of characters, never cut inside one.
std::string_view first_code_points(std::string_view text, size_t count);

// `text` without the characters of the Unicode White_Space property at either end. The text is
// taken as UTF-8; bytes that do not form a white-space character are kept.
std::string_view trim_white_space(std::string_view text);

// The ASCII blanks of the C locale: space, tab, line feed, carriage return, form feed and
// vertical tab. Paths, MIME types and counters from files are trimmed of these only.
bool is_ascii_space(char c);
std::string_view trim_ascii_space(std::string_view text);

// ASCII letters lower-cased; every other byte (UTF-8 included) kept as it is. OSC addresses and
// file extensions compare this way.
char ascii_lower(char c);
void ascii_lower_in_place(std::string& text);
std::string ascii_lower(std::string_view text);

}  // namespace orv
