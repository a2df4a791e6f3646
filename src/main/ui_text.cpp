#include "main/ui_text.h"

#include <mutex>

namespace orv {
namespace {

std::mutex g_ui_strings_mutex;
std::map<std::string, std::string>& ui_strings() {
  static std::map<std::string, std::string> strings;
  return strings;
}

// Length of the Unicode white-space character at s[i] (UTF-8), 0 when there is none.
size_t white_space_length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;  // NEL, no-break space
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;    // ogham space mark
  if (c == 0xE2 && at(1) == 0x80) {
    unsigned char d = at(2);
    // en quad .. hair space, line and paragraph separators, narrow no-break space
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // medium mathematical space
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // ideographic space
  return 0;
}

bool is_blank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = white_space_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

void set_ui_strings(std::map<std::string, std::string> strings) {
  std::lock_guard lock(g_ui_strings_mutex);
  ui_strings().swap(strings);
  // The old map is released here, after the swap, still under the lock; it is small.
}

std::string ui_text(std::string_view key, std::string_view fallback) {
  std::string text;
  {
    std::lock_guard lock(g_ui_strings_mutex);
    auto& map = ui_strings();
    auto it = map.find(std::string(key));
    if (it == map.end()) return std::string(fallback);
    text = it->second;
  }
  if (is_blank(text)) return std::string(fallback);
  return text;
}

}  // namespace orv
