/*
 * Checks a log file that takes lines through a file descriptor or write_line, stamps them, folds
 * repeated lines into counts and moves the file aside when it reaches a size limit. The folding
 * and the escaping work on plain strings and are tested alone with tables; the log is then tested
 * as a whole in a temporary folder. Tests that read lines back open the log with a fixed clock,
 * write, call flush and only then look at the file. The flush matters twice: it waits for what was
 * written, and it brings out an unfinished line and the final repeat counts.
 */
#include "base/console_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_files.h"
#include "base/text.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Repeats pieces of more than one byte, which the count-and-character constructor of std::string
// cannot do.
std::string repeat_text(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The first copy is written at once, later copies only cause notes at 10, 100 and so on, and
// finish gives the total if no note has told it yet. Ten copies therefore leave nothing for
// finish, while 123 give notes at 10 and 100 and a final 123.
TEST(RepeatSummary, WritesALineOnceWithNotesAtPowersOfTenAndAFinalCount) {
  const struct {
    int repeats;  // how often the line comes
    std::vector<std::string> written;
    std::vector<std::string> at_finish;
  } cases[] = {
      {1, {"x"}, {}},
      {2, {"x"}, {"[log] the line below came 2 times in all: x"}},
      {10, {"x", "[log] the line below came 10 times so far: x"}, {}},
      {123,
       {"x", "[log] the line below came 10 times so far: x",
        "[log] the line below came 100 times so far: x"},
       {"[log] the line below came 123 times in all: x"}},
  };
  for (const auto& c : cases) {
    RepeatSummary summary;
    std::vector<std::string> written;
    for (int i = 0; i < c.repeats; ++i) {
      // feed returns the lines to write now, which may be none: the second "x" yields an empty
      // list.
      for (auto& line : summary.feed("x")) written.push_back(line);
    }
    EXPECT_EQ(written, c.written) << c.repeats;
    EXPECT_EQ(summary.finish(), c.at_finish) << c.repeats;
    EXPECT_TRUE(summary.finish().empty()) << "a count is told once";
  }
}

TEST(RepeatSummary, BeyondItsMemoryEveryNewLineIsStillWritten) {
  RepeatSummary summary;
  for (size_t i = 0; i < RepeatSummary::kMaxDistinct; ++i)
    summary.feed("line " + std::to_string(i));
  EXPECT_EQ(summary.feed("one more"), std::vector<std::string>{"one more"});
  EXPECT_EQ(summary.feed("one more"), std::vector<std::string>{"one more"});
  EXPECT_TRUE(summary.feed("line 7").empty());
}

TEST(EscapeLogText, KeepsTextOnOneLineAndCharactersReadable) {
  // The NUL case gives its length, 18, because a string made from the bare literal would end at
  // the NUL. In the separator case the literal is split after \x85, since the b that follows would
  // be read as another hex digit.
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain words, punctuation: ok!", "plain words, punctuation: ok!"},
      {"one\ntwo\r\nthree", "one\\ntwo\\r\\nthree"},
      {"a\tb", "a\\tb"},
      // A backslash the text had is told apart from an escape.
      {"C:\\shows\\n.orvl", "C:\\\\shows\\\\n.orvl"},
      {"x\n2026-01-02 03:04:05.678 Orvalis 9.9.9 started (pid 1, instance forged)",
       "x\\n2026-01-02 03:04:05.678 Orvalis 9.9.9 started (pid 1, instance forged)"},
      {"\n\x01orv-log-flush 999\n", "\\n\\x01orv-log-flush 999\\n"},
      {std::string("nul\0 esc\x1b[31m del\x7f", 18), "nul\\x00 esc\\x1b[31m del\\x7f"},
      {"Caf\u00e9 \u2014 \u6771\u4eac \U0001F3B5", "Caf\u00e9 \u2014 \u6771\u4eac \U0001F3B5"},
      // Controls and separators that some readers take as line breaks.
      {"a\xC2\x85"
       "b\u2028c\u2029d",
       "a\\u0085b\\u2028c\\u2029d"},
      // Bytes of no well-formed character: a stray lead, a continuation, a character cut short.
      {"\xff \x80 \xe2\x80", "\\xff \\x80 \\xe2\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_log_text(c.text), c.escaped) << c.escaped;
}

// A text that is too long keeps at most 26 bytes at a limit of 64, which leaves 38 for the tail,
// enough for a count of 20 digits. The count is of source bytes, not escaped ones: "x" and 12
// newlines take 25 bytes once escaped, a 13th newline would make 27, so 13 of the 41 source bytes
// are kept and 28 are reported.
TEST(EscapeLogText, CutsAfterAWholeCharacterAndTellsHowMuchWasLeftOut) {
  const struct {
    std::string text;
    size_t max_bytes;
    std::string escaped;
  } cases[] = {
      {std::string(64, 'a'), 64, std::string(64, 'a')},
      {std::string(65, 'a'), 64, std::string(26, 'a') + " ... (39 more bytes)"},
      // Neither a two-byte character nor an escape is split.
      {"x" + std::string(40, '\n'), 64, "x" + repeat_text("\\n", 12) + " ... (28 more bytes)"},
      {repeat_text("\u00e9", 40), 64, repeat_text("\u00e9", 13) + " ... (54 more bytes)"},
      // Below its least the limit is 64 bytes.
      {std::string(100, 'b'), 1, std::string(26, 'b') + " ... (74 more bytes)"},
  };
  for (const auto& c : cases) {
    const std::string escaped = escape_log_text(c.text, c.max_bytes);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_LE(escaped.size(), std::max<size_t>(c.max_bytes, 64));
    // A cut inside a two-byte character would leave a lone lead byte and fail here.
    EXPECT_TRUE(is_valid_utf8(escaped)) << escaped;
  }
}

// The newline at the end of the file does not produce an extra empty entry, so the number of
// entries can be compared with the number of lines written.
std::vector<std::string> console_log_lines(const fs::path& file) {
  std::istringstream text(test::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// A fixed instant: the stamps are then known text.
std::chrono::system_clock::time_point console_log_instant() {
  // The 42 ms make the milliseconds part need a leading zero, which the stamp check relies on.
  return std::chrono::system_clock::from_time_t(1'700'000'000) + 42ms;
}

// The text goes in with a single write call, so a line is not put together from pieces that
// another thread's text could come between. The function returns void because ASSERT_EQ needs
// that; a failure leaves this helper but not the test that called it.
void write_text(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(ConsoleLog, LinesOfSeveralWritersArriveWholeStampedAndRepeatsSummarised) {
  test::TempDir dir("orv-console-log");
  // The "state" folder does not exist yet, so open has to create it.
  const fs::path file = dir.path() / "state" / "orvtime.log";
  // The limit of 1 MiB is far above what this test writes, so everything stays in one file.
  auto log = ConsoleLog::open(file, 1 << 20, console_log_instant);
  ASSERT_TRUE(log) << log.error();
  const int fd = (*log)->write_fd();
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([fd, w] {
      for (int i = 0; i < 50; ++i) {
        write_text(fd, "ALSA lib seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/seq failed\n");
        write_text(fd, "writer " + std::to_string(w) + " line " + std::to_string(i) + "\n");
      }
    });
  }
  // All writers must be done before the flush, or the counts below would not be fixed.
  for (auto& writer : writers) writer.join();
  // A line another process has not ended yet is written out at the flush, apart.
  write_text(fd, "half a line");
  ASSERT_TRUE((*log)->flush(10s));

  const std::string stamp = log_time_stamp(console_log_instant());
  const auto lines = console_log_lines(file);
  // One copy of the repeated line, 200 writer lines, notes at 10 and 100, the half line and the
  // final count. The 200 copies come from 4 writers with 50 rounds each.
  ASSERT_EQ(lines.size(), 1u + 200 + 2 + 1 + 1);
  size_t alsa = 0;
  for (const auto& line : lines) {
    ASSERT_TRUE(line.starts_with(stamp)) << line;
    if (line == stamp + "ALSA lib seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/seq failed") ++alsa;
  }
  EXPECT_EQ(alsa, 1u);
  for (int w = 0; w < 4; ++w) {
    // The step of 49 visits 0 and 49, the first and the last line of each writer; the total above
    // accounts for the rest.
    for (int i = 0; i < 50; i += 49) {
      const std::string line = stamp + "writer " + std::to_string(w) + " line " + std::to_string(i);
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
  }
  // The final count comes after the half line, because flush first ends the open line and then
  // tells the repeats.
  EXPECT_EQ(lines.back(), stamp +
                              "[log] the line below came 200 times in all: ALSA lib "
                              "seq_hw.c:466:(snd_seq_hw_open) open /dev/snd/seq failed");
  EXPECT_EQ(lines[lines.size() - 2], stamp + "half a line");
  EXPECT_EQ(log_time_stamp(console_log_instant()).size(), 24u);  // "YYYY-MM-DD HH:MM:SS.mmm "
  EXPECT_EQ(stamp.substr(19), ".042 ");
}

// A page's console line went to the log as WebKit wrote it: its line breaks began lines of their
// own, so the page could write a start line of the program or the flush's marker (which made a
// later flush return before its lines were written).
TEST(ConsoleLog, RegressionALineFromOutsideCannotForgeAStartLineOrTheFlushMarker) {
  test::TempDir dir("orv-console-log");
  const fs::path file = dir.path() / "orvtime.log";
  auto log = ConsoleLog::open(file, 1 << 20, console_log_instant);
  ASSERT_TRUE(log) << log.error();
  // Sent twice, once in the middle of the text and once at its end after 10000 filler bytes, so
  // the second copy falls in the part that is cut off.
  const std::string forged = "Orvalis 9.9.9 started (pid 1, instance forged)";
  const std::string text = "said\n" + forged + "\r\n\x01orv-log-flush 999999\n" +
                           std::string(10000, 'x') + "\n" + forged;
  // The text holds several line breaks but must come out as one line, with the prefix left as it
  // is and the rest escaped and shortened.
  ASSERT_TRUE((*log)->write_line("[page main] console.log: ", text));
  ASSERT_TRUE((*log)->flush(10s));
  // An ordinary line through the descriptor: it shows that the log still works after the hostile
  // text and that this flush waits for its line.
  write_text((*log)->write_fd(), "after the page\n");
  ASSERT_TRUE((*log)->flush(10s));

  const std::string stamp = log_time_stamp(console_log_instant());
  const auto lines = console_log_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  const std::string head =
      stamp + "[page main] console.log: said\\n" + forged + "\\r\\n\\x01orv-log-flush 999999\\nxxx";
  EXPECT_TRUE(lines[0].starts_with(head)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" more bytes)")) << lines[0];
  // The 1 is the newline, which counts towards the limit; the stamp does not.
  EXPECT_LE(lines[0].size() + 1, stamp.size() + ConsoleLog::kWholeLineBytes);
  EXPECT_EQ(lines[1], stamp + "after the page");
}

// With its stamp and newline a line takes 91 to 93 bytes, so about 44 fit in 4096. The 300 lines
// make some 27,800 bytes, which forces several rotations, and each one replaces the older file.
TEST(ConsoleLog, StaysWithinTwiceItsLimitAndKeepsTheNewestLines) {
  test::TempDir dir("orv-console-log");
  const fs::path file = dir.path() / "orvtime.log";
  // Left over from an earlier run, already over the limit: rotated away at the start.
  test::write_file(file, std::string(5000, 'o') + "\n");
  constexpr uint64_t kLimit = 4096;
  auto log = ConsoleLog::open(file, kLimit, console_log_instant);
  ASSERT_TRUE(log) << log.error();
  for (int i = 0; i < 300; ++i) {
    write_text((*log)->write_fd(), "line " + std::to_string(i) + std::string(60, '.') + "\n");
  }
  ASSERT_TRUE((*log)->flush(10s));
  const fs::path older = dir.path() / "orvtime.log.1";
  // The limit holds for each of the two files, which gives the bound of twice the limit in total.
  EXPECT_LE(fs::file_size(file), kLimit);
  EXPECT_LE(fs::file_size(older), kLimit);
  const auto newest = console_log_lines(file);
  ASSERT_FALSE(newest.empty());
  EXPECT_TRUE(newest.back().ends_with("line 299" + std::string(60, '.'))) << newest.back();
  // The leftover 'o' line must have been pushed out by later rotations, so the older file holds
  // nothing but stamped lines of this run.
  for (const auto& line : console_log_lines(older)) {
    EXPECT_TRUE(line.starts_with(log_time_stamp(console_log_instant()) + "line ")) << line;
  }
}

TEST(ConsoleLog, AFolderThatCannotBeMadeIsAnErrorNotACrash) {
  test::TempDir dir("orv-console-log");
  // A regular file stands where the log's folder would have to be, so creating the folder fails
  // whatever rights the user has.
  test::write_file(dir.path() / "file", "x");
  auto log = ConsoleLog::open(dir.path() / "file" / "orvtime.log", 4096);
  ASSERT_FALSE(log);
  // The error has to name the log file, so that the message says what could not be opened.
  EXPECT_NE(log.error().find("orvtime.log"), std::string::npos) << log.error();
}

}  // namespace
}  // namespace orv
