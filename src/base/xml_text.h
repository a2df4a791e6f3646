// Other programs' XML files (the video server's preferences and MIDI presets) are searched as
// text for the few start tags and attributes the readers want; they are never parsed as a whole
// document, so a file that a hand edit left not quite well-formed still gives what it holds.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// `text` with every comment, from "<!--" through the next "-->" (or to the end of the text when
// none closes it), turned into blanks byte for byte. Offsets stay those of `text`; a tag that was
// commented out is no longer found by a search of the copy.
std::string blank_xml_comments(std::string_view text);

}  // namespace orv
