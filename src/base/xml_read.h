// XML files of other programs (the video server's preferences and MIDI presets), read with expat
// as a stream of start and end tags. Comments, processing instructions and CDATA are passed
// over, character and entity references are decoded, and both quote styles are read, as XML
// has it; the readers keep only the few values they want, so a large file costs no tree.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace orv {

// How attribute names are matched: exactly, or with ASCII letters in any case.
enum class XmlNameCase { Exact, AnyCase };

// One start tag while it is reported; its texts live only as long as the call that gets it.
class XmlTag {
 public:
  XmlTag(const char* name, const char** attributes) : name_(name), attributes_(attributes) {}

  // The element's name as written.
  std::string_view name() const { return name_; }
  bool named(std::string_view name, XmlNameCase match = XmlNameCase::Exact) const;
  // The decoded value of the first attribute called `name`, none when the tag has none.
  std::optional<std::string_view> attr(std::string_view name,
                                       XmlNameCase match = XmlNameCase::Exact) const;

 private:
  const char* name_;
  const char** attributes_;  // name, value, name, value, ..., null
};

struct XmlEvents {
  std::function<void(const XmlTag&)> start;
  std::function<void(std::string_view name)> end;
};

// Reads UTF-8 `text` (whatever encoding its declaration names) and reports its tags in document
// order. Reading stops where the text stops being well-formed XML: what came before it has been
// reported, and the elements still open then get no end. True when the whole text was read.
// What a handler throws ends the reading and reaches the caller.
bool read_xml(std::string_view text, const XmlEvents& events);

}  // namespace orv
