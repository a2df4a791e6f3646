// The clock's transport commands and the frame arithmetic the clock thread counts with.
#include <gtest/gtest.h>

#include <chrono>

#include "test_support.h"
#include "timecode/transport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::call_command;

// The rate is held within 1 to 120, and the comparison that decides on a resync uses the held
// value. From 120, asking for 500 stores 120 again and requests nothing; from 30 the same call
// stores 120 and does request one.
TEST(TransportCommands, FpsIsClampedAndOnlyAChangeAsksForAResync) {
  const struct {
    uint64_t before;
    uint32_t asked;
    uint64_t stored;
    bool resync;
  } cases[] = {
      {30, 0, 1, true},
      {30, 500, 120, true},
      {30, 120, 120, true},
      {120, 500, 120, false},
      {25, 25, 25, false},
      {1, 0, 1, false},
      {30, UINT32_MAX, 120, true},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so a flag found set was set by this call.
    TransportState t;
    t.fps = c.before;
    tc_set_fps(c.asked, t);
    EXPECT_EQ(t.fps.load(), c.stored) << c.asked;
    EXPECT_EQ(t.resync_requested.load(), c.resync) << c.before << " -> " << c.asked;
  }
}

// The new place goes into both position and seek_target, and the seek and resync flags are raised
// whether or not the clock runs. Only the scrub flag depends on running: while stopped it becomes
// the argument, or true if there is none; while running it keeps its earlier value.
TEST(TransportCommands, SeekAsksForAJumpAndWhileStoppedForAScrub) {
  const struct {
    bool running;
    bool scrub_pending;
    std::optional<bool> scrub;
    bool scrub_after;
  } cases[] = {
      {false, false, std::nullopt, true},  // absent means a scrub
      {false, false, true, true},
      {false, true, false, false},         // a seek that is not a scrub withdraws a pending one
      {true, false, std::nullopt, false},  // while running the scrub flag is left alone
      {true, true, false, true},
      {true, false, true, false},
  };
  for (const auto& c : cases) {
    TransportState t;
    t.running = c.running;
    t.scrub_requested = c.scrub_pending;
    t.position = 7;
    tc_seek(100, c.scrub, t);
    EXPECT_EQ(t.position.load(), 100u);
    EXPECT_EQ(t.seek_target.load(), 100u);
    EXPECT_TRUE(t.seek_requested.load());
    EXPECT_TRUE(t.resync_requested.load());
    EXPECT_EQ(t.scrub_requested.load(), c.scrub_after)
        << "running " << c.running << " pending " << c.scrub_pending;
  }
}

TEST(TransportCommands, StopKeepsThePositionAndOffsetTouchesNothingElse) {
  TransportState t;
  t.running = true;
  t.position = 1234;
  tc_stop(t);
  EXPECT_FALSE(t.running.load());
  EXPECT_EQ(t.position.load(), 1234u);
  tc_set_offset(90000, t);
  EXPECT_EQ(t.offset.load(), 90000u);
  EXPECT_EQ(t.position.load(), 1234u);
  // Neither stopping nor a new offset may ask the clock for a jump.
  EXPECT_FALSE(t.seek_requested.load() || t.resync_requested.load() || t.scrub_requested.load());
}

// The page's view: replies, and arguments that are refused without storing anything.
TEST(TransportCommands, ThroughTheDispatcherBadArgumentsChangeNothing) {
  // This is the shared state the commands act on, not a local one. It has to be stopped, because
  // the seek below changes the scrub flag only in that case.
  TransportState& t = transport();
  ASSERT_FALSE(t.running.load());
  // With scrub false a stopped clock ends up with no scrub pending, so the scrub flag needs no
  // clearing below.
  EXPECT_EQ(call_command("tc_seek", {{"frame", 40}, {"scrub", false}}).data, "null");
  EXPECT_EQ(call_command("tc_set_fps", {{"fps", 25}}).data, "null");
  EXPECT_EQ(call_command("tc_set_offset", {{"frames", 1000}}).data, "null");
  EXPECT_EQ(call_command("tc_stop").data, "null");
  // The accepted seek and rate change raised these two. They are cleared so that the check at the
  // end shows whether a refused call raised them again.
  t.seek_requested = false;
  t.resync_requested = false;

  // 4294967296 is one more than a 32-bit unsigned value can hold; it must be refused, not cut down
  // to 0 or clamped to 120. The call with scrub 1 has a valid frame, which still must not be
  // stored.
  const struct {
    const char* command;
    json args;
  } refused[] = {
      {"tc_seek", {{"frame", -1}}},
      {"tc_seek", {{"frame", 2.5}}},
      {"tc_seek", {{"frame", "9"}}},
      {"tc_seek", json::object()},
      {"tc_seek", {{"frame", 9}, {"scrub", 1}}},
      {"tc_set_fps", {{"fps", 4294967296LL}}},
      {"tc_set_fps", {{"fps", -30}}},
      {"tc_set_offset", {{"frames", -5}}},
  };
  for (const auto& c : refused) {
    auto reply = call_command(c.command, c.args);
    EXPECT_EQ(reply.kind, CapturedReply::Kind::Error) << c.command << " " << c.args;
    EXPECT_NE(reply.data.find(std::string("command `") + c.command + "`"), std::string::npos)
        << reply.data;
  }
  // These are the values from the accepted calls above.
  EXPECT_EQ(t.position.load(), 40u);
  EXPECT_EQ(t.fps.load(), 25u);
  EXPECT_EQ(t.offset.load(), 1000u);
  EXPECT_FALSE(t.seek_requested.load() || t.resync_requested.load() || t.scrub_requested.load());

  // Later tests in the same process share this state, so it is put back.
  t.position = 0;
  t.fps = kDefaultClockFps;
  t.offset = 0;
}

// Elapsed time times rate: 10 ms at 25 fps is a fraction of 0.25, and 1 ns short of a second at 30
// fps is still frame 29. Negative time counts as zero. In the ten-year case nanoseconds times fps
// is about 3.8e19, more than 64 bits can hold, so a plain 64-bit product would give a wrong count.
TEST(FrameArithmetic, CountsWholeFramesAndTheFractionOfTheNext) {
  const struct {
    std::chrono::nanoseconds elapsed;
    uint64_t fps;
    uint64_t frames;
    double fraction;
  } cases[] = {
      {0ns, 25, 0, 0.0},
      {-5ms, 25, 0, 0.0},
      {10ms, 25, 0, 0.25},
      {40ms, 25, 1, 0.0},
      {1s, 25, 25, 0.0},
      {1s - 1ns, 30, 29, 0.99999997},
      // Ten years at 120 fps: still exact to the frame.
      {std::chrono::hours(24 * 3652), 120, 120ULL * 3600 * 24 * 3652, 0.0},
  };
  for (const auto& c : cases) {
    const FrameCount n = frames_in(c.elapsed, c.fps);
    EXPECT_EQ(n.frames, c.frames) << c.elapsed.count() << " ns at " << c.fps;
    EXPECT_NEAR(n.fraction, c.fraction, 1e-9) << c.elapsed.count() << " ns at " << c.fps;
  }
}

// The clock sleeps until frame_start of its next frame; waking there must find that frame, and
// one nanosecond earlier must not, or the clock would wake early and spin.
TEST(FrameArithmetic, FrameStartIsTheFirstInstantOfItsFrame) {
  // At many of these rates a frame does not begin on a whole nanosecond. At 30 fps frame 1 begins
  // at 33333333.3 ns, so frame_start has to round up to 33333334; rounded down, frames_in would
  // still give 0. n starts at 1 because n - 1 would wrap at 0.
  for (uint64_t fps : {1, 24, 25, 29, 30, 50, 60, 119, 120}) {
    for (uint64_t n : {1ULL, 2ULL, 3ULL, 7ULL, 1000ULL, 123457ULL, 1ULL << 32}) {
      const auto start = frame_start(n, fps);
      EXPECT_EQ(frames_in(start, fps).frames, n) << n << " at " << fps;
      EXPECT_EQ(frames_in(start - 1ns, fps).frames, n - 1) << n << " at " << fps;
    }
  }
  EXPECT_EQ(frame_start(0, 25), 0ns);
  // A start too far off for the nanosecond type is held at its maximum instead of overflowing.
  EXPECT_EQ(frame_start(UINT64_MAX, 1), std::chrono::nanoseconds::max());
}

}  // namespace
}  // namespace orv
