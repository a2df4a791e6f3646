// UTF-8 checks and Unicode white-space trimming for the texts read from the video server's
// files and from the environment.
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

}  // namespace orv
