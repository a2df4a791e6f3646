// The small start-tag and attribute scanner that the shortcut, preset and MIDI device files
// need.
#include <algorithm>

#include "resolume_map/resolume_map.h"
#include "base/text.h"

namespace orv {
namespace {

bool ends_tag_name(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

bool is_ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool starts_name(char c) {
  return is_ascii_letter_or_digit(c) || c == '_';
}

bool continues_name(char c) {
  return is_ascii_letter_or_digit(c) || c == '-' || c == '.' || c == ':' || c == '_';
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (true) {
    size_t hit = text.find(from, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(text, at);
  text = std::move(out);
}

// "&amp;" goes last, so that an escaped ampersand is never decoded a second time.
std::string unescape(std::string_view raw) {
  std::string value(raw);
  if (value.find('&') == std::string::npos) return value;
  replace_all(value, "&quot;", "\"");
  replace_all(value, "&apos;", "'");
  replace_all(value, "&lt;", "<");
  replace_all(value, "&gt;", ">");
  replace_all(value, "&amp;", "&");
  return value;
}

}  // namespace

std::vector<std::string_view> find_start_tags(std::string_view text, std::string_view name) {
  std::vector<std::string_view> tags;
  std::string needle = "<" + std::string(name);
  size_t from = 0;
  while (true) {
    size_t at = text.find(needle, from);
    if (at == std::string_view::npos) return tags;
    size_t after = at + needle.size();
    // "<Shortcuts" is not a Shortcut tag.
    if (after < text.size() && !ends_tag_name(text[after])) {
      from = after;
      continue;
    }
    size_t close = text.find('>', after);
    if (close == std::string_view::npos) return tags;
    tags.push_back(text.substr(after, close - after));
    from = close + 1;
  }
}

std::vector<XmlAttr> parse_xml_attrs(std::string_view text) {
  std::vector<XmlAttr> attrs;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!starts_name(text[i])) {
      ++i;
      continue;
    }
    size_t name_begin = i;
    while (i < n && continues_name(text[i])) ++i;
    std::string_view name = text.substr(name_begin, i - name_begin);
    // Only blanks may stand around "="; a tab or line break there leaves the name without a
    // value, and the scan goes on from that character.
    while (i < n && text[i] == ' ') ++i;
    if (i >= n || text[i] != '=') continue;
    ++i;
    while (i < n && text[i] == ' ') ++i;
    if (i >= n || (text[i] != '"' && text[i] != '\'')) continue;  // unquoted values are not read
    char quote = text[i++];
    size_t value_begin = i;
    size_t close = text.find(quote, value_begin);
    size_t value_end = close == std::string_view::npos ? n : close;
    attrs.push_back(
        {std::string(name), unescape(text.substr(value_begin, value_end - value_begin))});
    i = close == std::string_view::npos ? n : close + 1;
  }
  return attrs;
}

void push_unique_trimmed(std::vector<std::string>& list, std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return;
  if (std::find(list.begin(), list.end(), trimmed) != list.end()) return;
  list.emplace_back(trimmed);
}

}  // namespace orv
