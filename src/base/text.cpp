/*
 * Checks, repairs, trims and lower-cases text without using the locale. utf8_sequence_length
 * decides how many bytes form one character, and validation, repair and Unicode trimming all
 * advance by its answer. The trimming functions and first_code_points return views into the
 * caller's text, which must outlive them.
 */
#include "base/text.h"

#include <cstdint>

namespace orv {

// Needs i < text.size(), as the lead byte is read without a check; later bytes are tested against
// the end, so a sequence cut off there gives 0.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
  auto continuation = [&](size_t k) { return i + k < text.size() && (byte(k) & 0xC0) == 0x80; };
  uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && byte(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// length must be the non-zero answer of utf8_sequence_length for the same place. Example: E3 80 80
// gives 3 << 12 with nothing added, which is U+3000.
char32_t decode(std::string_view text, size_t i, size_t length) {
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(text[i + k])); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

// Length of the white-space character that starts at text[i], 0 when there is none.
size_t white_space_at(std::string_view text, size_t i) {
  size_t n = utf8_sequence_length(text, i);
  return n != 0 && is_white_space(decode(text, i, n)) ? n : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      // One replacement for each rejected byte: a text that ends in the cut-off pair E2 82 gets
      // two. Each takes three bytes, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = white_space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // White-space characters are at most three bytes long.
    size_t found = 0;
    for (size_t n = 1; n <= 3 && n <= end - begin; ++n) {
      // Tries starts one, two and three bytes back; the length must equal n so that the character
      // ends exactly at end. For a trailing E3 80 80, n = 1 and 2 land on continuation bytes and
      // give 0, and n = 3 matches.
      if (white_space_at(text, end - n) == n) {
        found = n;
        break;
      }
    }
    if (found == 0) break;
    end -= found;
  }
  return text.substr(begin, end - begin);
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view first_code_points(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts_code_point = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // Cuts where character number count + 1 starts. With count 2, "aéb" (61 C3 A9 62) is cut at
    // byte 3 and gives "aé"; a count of 0 gives an empty view.
    if (starts_code_point && seen++ == count) return text.substr(0, i);
  }
  return text;
}

// Bytes of multi-byte UTF-8 characters are 0x80 or above, so they never fall between 'A' and 'Z',
// and folding byte by byte cannot damage them.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void ascii_lower_in_place(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  ascii_lower_in_place(out);
  return out;
}

}  // namespace orv
