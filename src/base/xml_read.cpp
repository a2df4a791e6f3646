#include "base/xml_read.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

#include "base/text.h"

namespace orv {
namespace {

bool names_match(std::string_view a, std::string_view b, XmlNameCase match) {
  if (match == XmlNameCase::Exact || a.size() != b.size()) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// What the parser's C callbacks reach: the handlers and the first exception one of them threw,
// kept to be rethrown once the parser has returned (it must not unwind through expat's frames).
struct Reading {
  XML_Parser parser;
  const XmlEvents* events;
  std::exception_ptr thrown;
};

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* reading = static_cast<Reading*>(data);
  if (!reading->events->start || reading->thrown) return;
  try {
    reading->events->start(XmlTag(name, attributes));
  } catch (...) {
    reading->thrown = std::current_exception();
    XML_StopParser(reading->parser, XML_FALSE);
  }
}

void on_end(void* data, const XML_Char* name) {
  auto* reading = static_cast<Reading*>(data);
  if (!reading->events->end || reading->thrown) return;
  try {
    reading->events->end(name);
  } catch (...) {
    reading->thrown = std::current_exception();
    XML_StopParser(reading->parser, XML_FALSE);
  }
}

}  // namespace

bool XmlTag::named(std::string_view name, XmlNameCase match) const {
  return names_match(name_, name, match);
}

std::optional<std::string_view> XmlTag::attr(std::string_view name, XmlNameCase match) const {
  for (const char** at = attributes_; at[0] != nullptr; at += 2) {
    if (names_match(at[0], name, match)) return std::string_view(at[1]);
  }
  return std::nullopt;
}

bool read_xml(std::string_view text, const XmlEvents& events) {
  // The encoding given here overrides the document's declaration: the callers have checked
  // that the bytes are UTF-8, whatever the file claims.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) throw std::bad_alloc();
  Reading reading{parser.get(), &events, nullptr};
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  // expat takes at most INT_MAX bytes a call: a larger text goes in parts.
  bool whole = true;
  while (whole) {
    const size_t part = std::min<size_t>(text.size(), INT_MAX);
    const bool last = part == text.size();
    whole = XML_Parse(parser.get(), text.data(), static_cast<int>(part), last) == XML_STATUS_OK;
    text.remove_prefix(part);
    if (last) break;
  }
  if (reading.thrown) std::rethrow_exception(reading.thrown);
  return whole;
}

}  // namespace orv
