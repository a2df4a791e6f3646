// The native texts: the few texts the back end shows itself (the quit watchdog's dialog, the
// file dialogs, the firewall help page), in the language the front end chose.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace orv {

// Replaces the whole map (keys the new map lacks are gone afterwards).
void set_ui_strings(std::map<std::string, std::string> strings);

// The text for `key`, or `fallback` when the map has none or only white space for it. The
// stored text is returned exactly as given, blanks included. Any thread.
std::string ui_text(std::string_view key, std::string_view fallback);

}  // namespace orv
