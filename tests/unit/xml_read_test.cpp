// The XML tag stream the readers of other programs' files use: what counts as a tag, how values
// are decoded, where reading stops on a text that is not well-formed, and what it never loads.
#include "base/xml_read.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../support/test_files.h"

namespace orv {
namespace {

// What reading a text reported: "name[v]" per start tag ("[v]" when it has an attribute v) and
// "/name" per end tag, and whether the whole text was read.
struct XmlTrace {
  // Events are joined by single blanks in the order reported, so one string comparison checks
  // names, values and order together.
  std::string events;
  // This is the result of read_xml. It is kept apart from the events because a faulty text still
  // reports the tags before its fault.
  bool whole = false;
};

// Runs read_xml with two handlers that write into one trace, so start and end tags stay in their
// true sequence.
XmlTrace trace_xml(std::string_view text) {
  XmlTrace trace;
  auto add = [&](std::string event) {
    if (!trace.events.empty()) trace.events += ' ';
    trace.events += event;
  };
  auto start = [&](const XmlTag& tag) {
    std::string event(tag.name());
    // An attribute with an empty value would show as "[]", so it can be told from an absent one,
    // which adds nothing.
    if (auto v = tag.attr("v")) event += "[" + std::string(*v) + "]";
    add(event);
  };
  auto end = [&](std::string_view name) { add("/" + std::string(name)); };
  trace.whole = read_xml(text, {.start = start, .end = end});
  return trace;
}

TEST(XmlRead, ReportsTagsAsXmlHasThemUpToWhereTheTextStopsBeingXml) {
  // A self-closing tag reports a start and an end. A tag with a fault inside it is not reported at
  // all, even if its first attribute was good: the repeated v on b leaves only "r[1]"-style events
  // of the tags before it, here "r a[1] /a".
  const struct {
    const char* why;
    // A std::string and not a C string, because one row holds a NUL byte. That row gives its
    // length of 22, as the text would otherwise end after "<a/>", at 13 characters.
    std::string xml;
    std::string events;
    bool whole;
  } cases[] = {
      {"comments, instructions, CDATA and the doctype are no tags",
       R"(<?xml version="1.0"?><!DOCTYPE r><r><!-- <a v="1"/> --><?pi <a v="2"/>?>)"
       R"(<![CDATA[<a v="3"/>]]><a v="4"/></r>)",
       "r a[4] /a /r", true},
      {"character and entity references are decoded",
       R"(<r v="&#38;&#x26;&amp;&lt;&gt;&quot;&apos;&#233;&#x1F3B5;"/>)",
       "r[&&&<>\"'\xC3\xA9\xF0\x9F\x8E\xB5] /r", true},
      {"an escaped ampersand is decoded once", R"(<r v="&amp;lt;"/>)", "r[&lt;] /r", true},
      {"single quotes", R"(<r v='say "hi"'/>)", "r[say \"hi\"] /r", true},
      {"blanks and line breaks around the equals sign", "<r\n v \n=\t\"1\"\n/>", "r[1] /r", true},
      {"literal tabs and line breaks in a value become blanks, references to them stay",
       "<r><a v=\"x\ty\nz\"/><b v=\"&#9;&#10;\"/></r>", "r a[x y z] /a b[\t\n] /b /r", true},
      {"names keep their letter case", R"(<R><INPUT v="1"/></R>)", "R INPUT[1] /INPUT /R", true},
      {"an encoding other than UTF-8 in the declaration: the bytes are read as UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v=\"\xC3\xA9\"/>", "r[\xC3\xA9] /r",
       true},
      {"a byte order mark", "\xEF\xBB\xBF<r v=\"1\"/>", "r[1] /r", true},
      // Not well-formed: what came before the fault is reported, the open elements get no end.
      {"cut short", R"(<r><a v="1"/><b v="2"><c)", "r a[1] /a b[2]", false},
      {"a repeated attribute", R"(<r><a v="1"/><b v="2" v="3"/><c/></r>)", "r a[1] /a", false},
      {"an unknown entity", R"(<r><a v="1"/><b v="&nbsp;"/></r>)", "r a[1] /a", false},
      {"a bare ampersand", R"(<r><a v="1"/><b v="x & y"/></r>)", "r a[1] /a", false},
      {"an unquoted value", R"(<r><a v="1"/><b v=2/></r>)", "r a[1] /a", false},
      {"a mismatched end tag", R"(<r><a v="1"></b></r>)", "r a[1]", false},
      {"a second root element", R"(<r v="1"/><s v="2"/>)", "r[1] /r", false},
      {"a NUL byte", std::string("<r v=\"1\"><a/>\0<b/></r>", 22), "r[1] a /a", false},
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    const XmlTrace trace = trace_xml(c.xml);
    EXPECT_EQ(trace.events, c.events) << c.why;
    EXPECT_EQ(trace.whole, c.whole) << c.why;
  }
}

TEST(XmlRead, NeverLoadsAnExternalEntity) {
  test::TempDir dir;
  const auto outside = dir.path() / "outside.xml";
  // If this file were loaded, its element would appear in the trace as "a[from the file] /a".
  test::write_file(outside, R"(<a v="from the file"/>)");
  const std::string xml = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + outside.string() +
                          "\">]><r v=\"1\">&e;<b v=\"2\"/></r>";
  // The unresolved reference yields no event and does not stop the reading, so b after it is still
  // reported.
  EXPECT_EQ(trace_xml(xml).events, "r[1] b[2] /b /r");
}

TEST(XmlRead, AnExceptionOfAHandlerEndsTheReadingAndReachesTheCaller) {
  int starts = 0;
  auto start = [&](const XmlTag& tag) {
    ++starts;
    if (tag.named("b")) throw std::runtime_error("no b");
  };
  // Only a start handler is given; the end handler may be left out, and the end of a is then
  // passed over.
  EXPECT_THROW(read_xml("<r><a/><b/><c/><d/></r>", {.start = start}), std::runtime_error);
  // The three are r, a and the b that throws. A count of 5 would mean that reading went on to c
  // and d.
  EXPECT_EQ(starts, 3);
}

TEST(XmlRead, AttributeNamesMatchExactlyOrInAnyCase) {
  std::optional<std::string> exact, any_case, missing;
  bool named = false;
  read_xml(R"(<Input PORT="7000" Port="7001"/>)", {.start = [&](const XmlTag& tag) {
             // True only if the name matches in any case and fails the exact test, so both ways of
             // comparing are checked at once.
             named = tag.named("input", XmlNameCase::AnyCase) && !tag.named("input");
             if (auto v = tag.attr("Port")) exact = *v;
             if (auto v = tag.attr("port", XmlNameCase::AnyCase)) any_case = *v;
             if (auto v = tag.attr("Enabled", XmlNameCase::AnyCase)) missing = *v;
           }});
  EXPECT_TRUE(named);
  // PORT and Port are two attributes and not a repeated one, so the tag is well-formed. The exact
  // lookup must pass over PORT although it stands first.
  EXPECT_EQ(exact, "7001");
  EXPECT_EQ(any_case, "7000");  // the first in any case
  EXPECT_EQ(missing, std::nullopt);
}

}  // namespace
}  // namespace orv
