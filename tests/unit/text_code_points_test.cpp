// Names from other programs are kept to a number of characters: code points, never bytes and
// never UTF-16 units, and never cut inside a character.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace orv {
namespace {

TEST(FirstCodePoints, CountsCharactersNotBytes) {
  const struct {
    std::string text;
    size_t count;
    std::string kept;
  } cases[] = {
      {"OrvBPM", 3, "Orv"},
      {"OrvBPM", 6, "OrvBPM"},  // exactly as many: all of it
      {"OrvBPM", 40, "OrvBPM"},
      {"OrvBPM", 0, ""},
      {"", 5, ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},  // two bytes each
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},      // three bytes each
      // One character of four bytes (two UTF-16 units), then a letter.
      {"\xF0\x9F\x8E\xB9x\xF0\x9F\x8E\xB9", 2, "\xF0\x9F\x8E\xB9x"},
      // A combining accent is a character of its own.
      {"a\xCC\x81z", 2, "a\xCC\x81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_code_points(c.text, c.count), c.kept) << '"' << c.text << "\" " << c.count;
  }
}

}  // namespace
}  // namespace orv
