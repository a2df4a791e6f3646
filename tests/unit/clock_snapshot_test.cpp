// The current time as consumers read it, its status text, the "timecode-tick" payload and the
// follow trace file.
#include "timecode/clock_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>

#include "test_support.h"
#include "timecode/follow_trace.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Far from the clock's epoch, so an anchor at kNow - ago can't coincide with the
// default-constructed instant that ClockAnchor{} stands for in the table below.
const ClockInstant kNow = ClockInstant{} + 1000h;

// The rate is fixed at 25, so one frame lasts 40 ms and the ages below convert easily: 10 ms is
// 0.25 of a frame. ltc_reader and ltc keep their defaults, which is what makes the snapshot come
// from the internal clock.
ClockReading internal(uint64_t position, bool running, std::optional<ClockAnchor> anchor) {
  ClockReading r;
  r.position = position;
  r.fps = 25;
  r.running = running;
  r.anchor = anchor;
  return r;
}

// Puts the clock on the given frame at the instant kNow - ago; the snapshot then has to add the
// frames that have passed since.
ClockAnchor anchored(uint64_t frame, std::chrono::nanoseconds ago) {
  return ClockAnchor{kNow - ago, frame, 25};
}

TEST(ClockSnapshot, InternalPositionStaysWithinItsPublishedFrame) {
  const struct {
    const char* name;
    ClockReading reading;
    int64_t frame;
    double pos;
    bool running;
  } cases[] = {
      {"a quarter frame in", internal(100, true, anchored(100, 10ms)), 100, 100.25, true},
      {"past the frame, before the thread published the next",
       internal(100, true, anchored(100, 50ms)), 100, 100.999, true},
      {"anchor a frame behind the position", internal(100, true, anchored(99, 10ms)), 100, 100.0,
       true},
      {"anchor frames ahead (a seek not yet served)", internal(100, true, anchored(400, 10ms)), 100,
       100.999, true},
      {"stopped: the bare position", internal(100, false, anchored(100, 10ms)), 100, 100.0, false},
      {"running without an anchor instant", internal(100, true, ClockAnchor{}), 100, 100.0, true},
  };
  for (const auto& c : cases) {
    // The instant is passed in, so the result depends on the reading and kNow alone and not on how
    // fast the test runs.
    const ClockSnapshot s = make_clock_snapshot(c.reading, kNow);
    EXPECT_EQ(s.src, "clock") << c.name;
    EXPECT_EQ(s.frame, c.frame) << c.name;
    EXPECT_NEAR(s.pos, c.pos, 1e-9) << c.name;
    EXPECT_EQ(s.running, c.running) << c.name;
    EXPECT_EQ(s.fps, 25u) << c.name;
    EXPECT_FALSE(s.drop || s.folder || s.off) << c.name;
  }
}

// Carrying forward adds age times fps: 0.3 s at 25 fps is 7.5 frames, so 10.0 becomes 17.5 and
// frame is its whole part, 17. Past the limit the position falls back to the last one received,
// 10.0, and is not held at the 20.0 reached after 0.4 s. A negative age must not move it
// backwards: -20 ms would give 9.5, yet 10.0 is expected.
TEST(ClockSnapshot, LtcPositionIsCarriedForwardForAtMostFourTenthsOfASecond) {
  // A negative age puts updated_at after kNow, and a negative pos is a place before the folder's
  // start.
  auto ltc = [](std::chrono::nanoseconds age, double pos, bool running) {
    ClockReading r;
    r.ltc_reader = true;
    r.position = 5;  // the internal clock's, ignored once LTC has a value
    r.ltc = LtcLive{.folder = "song",
                    .updated_at = kNow - age,
                    .offset = 9000,
                    .pos = pos,
                    .fps = 25,
                    .running = running,
                    .drop = true};
    return r;
  };
  const struct {
    const char* name;
    ClockReading reading;
    int64_t frame;
    double pos;
    bool running;
  } cases[] = {
      {"updated 0.3 s ago", ltc(300ms, 10.0, true), 17, 17.5, true},
      {"updated 0.5 s ago: frozen where it was", ltc(500ms, 10.0, true), 10, 10.0, false},
      {"stopped LTC is not carried", ltc(100ms, 10.0, false), 10, 10.0, false},
      {"an update stamped later than now", ltc(-20ms, 10.0, true), 10, 10.0, true},
      {"a position before the folder", ltc(0ms, -3.5, true), 0, 0.0, true},
  };
  for (const auto& c : cases) {
    const ClockSnapshot s = make_clock_snapshot(c.reading, kNow);
    EXPECT_EQ(s.src, "ltc") << c.name;
    EXPECT_EQ(s.frame, c.frame) << c.name;
    EXPECT_NEAR(s.pos, c.pos, 1e-9) << c.name;
    // An LTC value that is too old counts as stopped even though its last update said running.
    EXPECT_EQ(s.running, c.running) << c.name;
    EXPECT_EQ(s.folder, "song") << c.name;
    EXPECT_EQ(s.off, 9000) << c.name;
    EXPECT_TRUE(s.drop) << c.name;
  }

  // A reader registered before its first frame: the clock's place, standing still.
  ClockReading waiting;
  // With ltc left unset, src must still read "ltc", and running must come out false although the
  // reading says true. The number and the rate are those of the clock.
  waiting.ltc_reader = true;
  waiting.position = 321;
  waiting.fps = 30;
  waiting.running = true;
  const ClockSnapshot s = make_clock_snapshot(waiting, kNow);
  EXPECT_EQ(clock_status_json(s),
            R"({"frame":321,"pos":321.000,"fps":30,"running":false,"src":"ltc"})");
}

// The text is compared whole, so the order of the members and the three decimals of pos are part
// of what is checked. 17.4996 is rounded to 17.500 while frame stays 17.
TEST(ClockSnapshot, StatusTextHasItsOptionalMembersOnlyWhenPresent) {
  ClockSnapshot internal_clock;
  internal_clock.frame = 100;
  internal_clock.pos = 100.5;
  internal_clock.fps = 25;
  internal_clock.running = true;
  EXPECT_EQ(clock_status_json(internal_clock),
            R"({"frame":100,"pos":100.500,"fps":25,"running":true,"src":"clock"})");

  ClockSnapshot ltc;
  ltc.src = "ltc";
  ltc.frame = 17;
  ltc.pos = 17.4996;
  ltc.fps = 30;
  ltc.off = 9000;
  // The quotes in the name have to be escaped, or the status would not be valid JSON.
  ltc.folder = "Act \"1\"";
  ltc.drop = true;
  EXPECT_EQ(clock_status_json(ltc),
            R"({"frame":17,"pos":17.500,"fps":30,"running":false,"src":"ltc","off":9000,)"
            R"("folder":"Act \"1\"","drop":true})");
  // A false drop leaves the member out altogether; it is not written as "drop":false.
  ltc.drop = false;
  EXPECT_EQ(json::parse(clock_status_json(ltc)).contains("drop"), false);
}

// 90061 frames at 25 fps are 3602 whole seconds (90050 frames) and 11 frames over, hence 1 h 0 min
// 2 s 11. Hours do not wrap at 24. A rate of 0 is counted as one frame a second, which avoids a
// division by zero, but is still reported as 0.
TEST(TimecodeTick, SplitsTheFrameCountIntoTimecode) {
  const struct {
    uint64_t position;
    uint64_t fps;
    const char* timecode;
  } cases[] = {
      {90061, 25, R"({"hours":1,"minutes":0,"seconds":2,"frames":11,"fps":25})"},
      {2'160'000, 25, R"({"hours":24,"minutes":0,"seconds":0,"frames":0,"fps":25})"},
      {0, 30, R"({"hours":0,"minutes":0,"seconds":0,"frames":0,"fps":30})"},
      {7, 0, R"({"hours":0,"minutes":0,"seconds":7,"frames":0,"fps":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timecode_tick_json(c.position, c.fps, true),
              std::string(R"({"timecode":)") + c.timecode + R"(,"total_frames":)" +
                  std::to_string(c.position) + R"(,"running":true})");
  }
}

TEST(FollowTrace, WritesOnlyWhenTheSettingNamesAFileAndEmptiesItAtTheFirstLine) {
  test::TempDir dir;
  const auto file = dir.path() / "trace.txt";
  test::write_file(file, "old run\n");

  // None of these three settings may lead to a write; the last holds bytes that are not valid
  // UTF-8.
  FollowTrace unset(nullptr);
  unset.write("x");
  FollowTrace empty("");
  empty.write("x");
  FollowTrace not_text("\xff\xfe");
  not_text.write("x");
  EXPECT_EQ(test::read_file(file), "old run\n");

  FollowTrace trace(file.c_str());
  EXPECT_EQ(test::read_file(file), "old run\n");  // nothing happens before the first line
  trace.write("follow f1 connect");
  trace.write("second");
  const std::string text = test::read_file(file);
  // Time counts from the first line, so its stamp is known exactly. The line is 25 bytes long with
  // its newline, and the old content must be gone from in front of it.
  ASSERT_EQ(text.substr(0, 25), "0.0000 follow f1 connect\n");
  const std::string second = text.substr(25);
  EXPECT_TRUE(second.ends_with(" second\n")) << second;
  // The second stamp depends on the machine, so its shape is checked instead: one digit, the
  // point, four digits, then the blank at index 6. This holds as long as the two writes are less
  // than ten seconds apart.
  EXPECT_EQ(second.find('.'), 1u) << second;  // seconds with four decimals
  EXPECT_EQ(second.find(' '), 6u) << second;

  FollowTrace unopenable((dir.path() / "missing" / "trace.txt").c_str());
  unopenable.write("dropped");  // never fails
  // A missing parent folder is not created for the trace.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace orv
