#include "base/ui_text.h"

#include <mutex>

#include "base/text.h"

namespace orv {
namespace {

std::mutex g_ui_strings_mutex;
std::map<std::string, std::string>& ui_strings() {
  static std::map<std::string, std::string> strings;
  return strings;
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
  if (trim_white_space(text).empty()) return std::string(fallback);
  return text;
}

}  // namespace orv
