#include "base/xml_text.h"

namespace orv {

std::string blank_xml_comments(std::string_view text) {
  constexpr std::string_view kOpen = "<!--";
  constexpr std::string_view kClose = "-->";
  std::string out(text);
  size_t from = 0;
  for (;;) {
    const size_t open = out.find(kOpen, from);
    if (open == std::string::npos) break;
    // "<!-->" does not close itself: the closing "-->" is looked for after the opening one.
    const size_t close = out.find(kClose, open + kOpen.size());
    const size_t end = close == std::string::npos ? out.size() : close + kClose.size();
    out.replace(open, end - open, end - open, ' ');
    from = end;
  }
  return out;
}

}  // namespace orv
