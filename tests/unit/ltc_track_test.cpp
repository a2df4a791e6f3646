// Which decoded LTC frames become the show's time, and where: rate resolution, drop-frame
// counting, acceptance by the capture's sample clock, jumps, resumes, held frames and the lock.
#include "ltc_decode/ltc_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orv {
namespace {

using std::chrono::milliseconds;

// Checks the LTC timing code in two layers. Tables of labels go straight to ltc_frame_to_position,
// with expected rates, counts and positions worked out by hand. The tracker tests go through
// TrackRig, which turns a frame number into a label, a capture sample and a processing instant, so
// a scenario can move the sample clock and the processing clock apart. A tracker remembers earlier
// frames, so the order of the feeds is part of each scenario, and a second scenario in the same
// test gets a rig of its own.
struct Label {
  uint32_t h = 0, m = 0, s = 0, f = 0;
};

// The label of non-drop frame number n at `rate`.
Label label_of(uint64_t n, uint32_t rate) {
  // Whole seconds first, then the remainder as the frame: 110 at 25 fps is 4 s and frame 10. Hours
  // are not wrapped at 24.
  const uint64_t seconds = n / rate;
  return Label{static_cast<uint32_t>(seconds / 3600), static_cast<uint32_t>(seconds / 60 % 60),
               static_cast<uint32_t>(seconds % 60), static_cast<uint32_t>(n % rate)};
}

struct RateCase {
  std::string name;
  float measured;
  Label label;
  bool drop;
  uint32_t project;
  uint32_t rate;
  uint64_t count;
};

TEST(LtcFramePosition, ResolvesTheRateAndCountsTheLabel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The count is seconds times rate plus frame, less the labels that drop-frame skips. 00:01:00:02
  // at 30 is 1802 - 2 = 1800, right after 1799 for 00:00:59:29. At 25 the flag is ignored, so the
  // same label gives 1502. A frame number too high for the rate raises it: frame 40 needs 41,
  // hence 41 + 40 = 81.
  const std::vector<RateCase> cases = {
      {"29.97 is 30, drop counting", 29.97F, {0, 1, 0, 2}, true, 30, 30, 1800},
      {"the frame before the dropped labels", 29.97F, {0, 0, 59, 29}, true, 30, 30, 1799},
      {"drop flag at 25 changes nothing", 25.0F, {0, 1, 0, 2}, true, 30, 25, 1502},
      {"24.5 is nearer 25", 24.5F, {0, 0, 0, 3}, false, 30, 25, 3},
      {"24.4 is 24", 24.4F, {0, 0, 1, 0}, false, 30, 24, 24},
      {"no measurement: project rate", 0.0F, {0, 0, 1, 0}, false, 25, 25, 25},
      {"negative measurement: project rate", -3.0F, {0, 0, 1, 0}, false, 24, 24, 24},
      {"not-a-number: project rate", nan, {0, 0, 1, 0}, false, 30, 30, 30},
      {"frame 27 raises 25 to 30", 25.0F, {0, 0, 1, 27}, false, 30, 30, 57},
      {"frame 24 raises 24 to 25", 24.0F, {0, 0, 1, 24}, false, 30, 25, 49},
      {"frame 40 raises to 41", 30.0F, {0, 0, 1, 40}, false, 30, 41, 81},
      {"far from every rate: project rate", 50.0F, {0, 0, 2, 0}, false, 25, 25, 50},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LtcFramePos p = ltc_frame_to_position(c.label.h, c.label.m, c.label.s, c.label.f,
                                                c.measured, c.drop, c.project, 0.0);
    EXPECT_EQ(p.rate, c.rate);
    EXPECT_EQ(p.count, c.count);
  }
}

TEST(LtcFramePosition, PlacesTheNextLabelInProjectFrames) {
  struct Case {
    std::string name;
    Label label;
    float measured;
    bool drop;
    uint32_t project;
    double age;
    double position;
    double speed_fps;
  };
  // The position is that of the label after the decoded one, scaled to the project rate and moved
  // on by the age. 00:00:01:00 at 25 is frame 25, so the next is 26, and 26 * 30 / 25 = 31.2.
  // Drop-frame positions follow the label's nominal place, so ;02 after one minute is 1802, not
  // the count 1800. With no usable speed, 0.4 s of age adds 0.4 * 25 = 10 frames to 26.
  const std::vector<Case> cases = {
      {"25 fps LTC in a 30 fps project", {0, 0, 1, 0}, 25.0F, false, 30, 0.0, 31.2, 25.0},
      {"drop frame skips to ;02", {0, 0, 59, 29}, 29.97F, true, 30, 0.0, 1802.0, 29.97F},
      {"every tenth minute keeps ;00", {0, 9, 59, 29}, 29.97F, true, 30, 0.0, 18000.0, 29.97F},
      {"age advances by the measured speed",
       {0, 0, 1, 0},
       25.5F,
       false,
       25,
       0.2,
       26 + 0.2 * 25.5F,
       25.5F},
      {"negative age counts as none", {0, 0, 1, 0}, 25.0F, false, 25, -1.0, 26.0, 25.0},
      {"implausible speed uses the rate", {0, 0, 1, 0}, 0.0F, false, 25, 0.4, 36.0, 25.0},
      {"midnight wraps", {23, 59, 59, 24}, 25.0F, false, 25, 0.0, 0.0, 25.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LtcFramePos p = ltc_frame_to_position(c.label.h, c.label.m, c.label.s, c.label.f,
                                                c.measured, c.drop, c.project, c.age);
    EXPECT_NEAR(p.position, c.position, 1e-4);
    EXPECT_NEAR(p.speed_fps, c.speed_fps, 1e-6);
  }
}

// A tracker fed frames at exact capture samples and processing instants.
class TrackRig {
 public:
  explicit TrackRig(uint32_t project_fps = 25, int64_t comp_us = 0) : tracker(start) {
    in.project_fps = project_fps;
    in.sample_rate = kRate;
    in.comp_us = comp_us;
  }

  static constexpr double kRate = 48000;
  static constexpr uint64_t kSamplesPerFrame = 1920;  // 25 fps at 48 kHz

  // Frame n of a 25 fps stream, captured at sample `sample`, processed `at` after the start.
  std::optional<LtcAccepted> feed(uint64_t n, uint64_t sample, milliseconds at) {
    // Labels are always made at 25 fps, whatever project rate the rig was given.
    const Label l = label_of(n, 25);
    LtcMessage m;
    m.h = l.h;
    m.m = l.m;
    m.s = l.s;
    m.f = l.f;
    m.fps = 25.0F;
    m.sample_pos = sample;
    // The message is created at the instant it is processed, so it has no age and positions come
    // out as exact frame numbers.
    in.now = start + at;
    m.created_at = in.now;
    return tracker.take(m, in);
  }
  // Frame n at its place in a continuous stream that started with frame `first` at sample 0.
  std::optional<LtcAccepted> stream(uint64_t n, uint64_t first = 100, uint64_t sample_base = 0,
                                    milliseconds time_base = milliseconds(0)) {
    // Needs n >= first, because the subtraction is unsigned. Frame 103 of the default stream gives
    // k = 3: sample 5760, processed at 120 ms.
    const uint64_t k = n - first;
    return feed(n, sample_base + k * kSamplesPerFrame, time_base + milliseconds(40 * k));
  }

  // Must stay declared before the tracker: members are initialised in declaration order, and the
  // constructor hands this value to the tracker.
  LtcInstant start = LtcInstant{} + std::chrono::hours(1);
  LtcTracker tracker;
  LtcFrameInputs in;
};

// What a step of a scenario expects: not accepted, or accepted with these flags.
struct Expect {
  // Steps fill these by position, so {true, false, true} means accepted as a resume, not as a
  // jump.
  bool accepted;
  bool jump = false;
  bool resume = false;
  bool held = false;
};

void expect_step(const std::optional<LtcAccepted>& got, const Expect& want,
                 const std::string& what) {
  SCOPED_TRACE(what);
  // A failed ASSERT leaves this helper but not the calling test, which goes on with its next step.
  ASSERT_EQ(got.has_value(), want.accepted);
  if (!got) return;
  EXPECT_EQ(got->jump, want.jump);
  EXPECT_EQ(got->resume, want.resume);
  EXPECT_EQ(got->held, want.held);
}

TEST(LtcTrackerAcceptance, FirstFrameWaitsForASecondThatContinuesIt) {
  TrackRig rig;
  expect_step(rig.stream(100), {false}, "first frame");
  expect_step(rig.stream(101), {true}, "continues: accepted, not a jump");
  for (uint64_t n = 102; n < 150; ++n) expect_step(rig.stream(n), {true}, "continuous stream");
}

TEST(LtcTrackerAcceptance, AJumpNeedsAConfirmingFrame) {
  TrackRig rig;
  for (uint64_t n = 100; n < 110; ++n) (void)rig.stream(n);
  // Frames 100 to 109 took samples 0 to 17280, so this is the sample where frame 110 would have
  // come. Only the label is out of place.
  const uint64_t base = 10 * TrackRig::kSamplesPerFrame;
  expect_step(rig.feed(5000, base, milliseconds(400)), {false}, "far away: only a candidate");
  // 5001 follows 5000 by one frame in 1920 samples, which confirms the candidate. The jump flag
  // belongs to this frame alone; the next one is plain continuation.
  expect_step(rig.feed(5001, base + 1920, milliseconds(440)), {true, true}, "confirmed jump");
  expect_step(rig.feed(5002, base + 3840, milliseconds(480)), {true}, "then continuous");
}

TEST(LtcTrackerAcceptance, UnrelatedFramesAreNeverTaken) {
  TrackRig rig;
  // No label here is the successor of the one before it, so each candidate is followed by a frame
  // that fails to confirm it.
  const std::vector<uint64_t> labels = {100, 900, 40, 7000, 333, 12};
  for (size_t i = 0; i < labels.size(); ++i) {
    expect_step(rig.feed(labels[i], i * 1920, milliseconds(40 * static_cast<int>(i))), {false},
                "unrelated frame " + std::to_string(i));
  }
  EXPECT_FALSE(rig.tracker.accepted_any);
}

TEST(LtcTrackerAcceptance, ARepeatedLabelHoldsAtItsOwnPosition) {
  TrackRig rig;
  for (uint64_t n = 100; n < 110; ++n) (void)rig.stream(n);
  // Shows that the buffer was filled before the repeats, so the zero points reported below come
  // from holding.
  EXPECT_GT(rig.tracker.points.size(), 0U);
  for (int i = 1; i <= 3; ++i) {
    std::optional<LtcAccepted> held =
        rig.feed(109, 9 * 1920 + static_cast<uint64_t>(i) * 1920, milliseconds(360 + 40 * i));
    expect_step(held, {true, false, false, true}, "repeat " + std::to_string(i));
    ASSERT_TRUE(held);
    // A running frame 109 would report 110, the label about to start. A held one stays on its own
    // label, since the timecode is not moving.
    EXPECT_DOUBLE_EQ(held->pos, 109.0);
    EXPECT_DOUBLE_EQ(held->label_pos, 109.0);
    EXPECT_EQ(held->points, 0U);
    EXPECT_FALSE(held->smoothed);
  }
}

TEST(LtcTrackerAcceptance, TimecodeBackAfterAPauseNearWhereItStoppedResumes) {
  TrackRig rig;
  for (uint64_t n = 100; n < 110; ++n) (void)rig.stream(n);
  // 2 s later by the sample clock, one frame further on.
  const uint64_t sample = 9 * 1920 + 96000;
  // 96000 samples are 2 s at 48 kHz, while the label moved from 109 to 110. That is not
  // continuous, yet it is taken at once, with no confirming frame.
  expect_step(rig.feed(110, sample, milliseconds(2400)), {true, false, true}, "resume");
  // The same restart only 0.1 s later is neither continuous nor a resume.
  TrackRig quick;
  for (uint64_t n = 100; n < 110; ++n) (void)quick.stream(n);
  // 4800 samples are 2.5 frames, but the label moved on by four, from 109 to 113.
  expect_step(quick.feed(113, 9 * 1920 + 4800, milliseconds(460)), {false}, "too soon");
}

TEST(LtcTrackerAcceptance, CompensationShiftsThePositionButNeverBelowZero) {
  struct Case {
    std::string name;
    // Microseconds, turned into project frames: 40000 is one frame at 25 fps, and -5000000 is -125
    // frames, which would take position 2 below zero.
    int64_t comp_us;
    double pos;
  };
  // Frame 1 (00:00:00:01) processed with no age: the next label, frame 2.
  const std::vector<Case> cases = {{"none", 0, 2.0},
                                   {"+40 ms is one frame", 40000, 3.0},
                                   {"larger than the position", -5000000, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackRig rig(25, c.comp_us);
    (void)rig.stream(0, 0);
    // Frame 0 was only the candidate, so frame 1 is the first to be accepted and to carry a
    // position.
    std::optional<LtcAccepted> got = rig.stream(1, 0);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->pos, c.pos, 1e-9);
    EXPECT_NEAR(got->label_pos, c.pos, 1e-9);
  }
}

TEST(LtcTrackerLock, SmoothsOnlyWithSixPointsOverAtLeastASixthOfASecond) {
  TrackRig rig;
  (void)rig.stream(100);
  std::optional<LtcAccepted> got;
  // The waiting frame 100 adds no point, so 101 to 105 make five.
  for (uint64_t n = 101; n <= 105; ++n) got = rig.stream(n);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->points, 5U);
  EXPECT_FALSE(got->smoothed) << "five points";
  got = rig.stream(106);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->points, 6U);
  ASSERT_TRUE(got->smoothed) << "six points over 0.2 s";
  // The stream is perfectly even, so the fitted line has to pass through the newest position.
  EXPECT_NEAR(*got->smoothed, got->pos, 1e-6);

  // Six points processed within 0.1 s: too short a span to fit a line.
  TrackRig burst;
  // The six points lie at 15 to 90 ms, a span of 75 ms. The sample positions stay 1920 apart, so
  // the frames are still accepted as continuous.
  for (uint64_t n = 100; n <= 106; ++n) {
    got = burst.feed(n, (n - 100) * 1920, milliseconds(15 * static_cast<int>(n - 100)));
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->points, 6U);
  EXPECT_FALSE(got->smoothed);
}

TEST(LtcTrackerLock, KeepsAtMostSixteenPointsOfTheLastSixTenthsOfASecond) {
  // Frames processed 30 ms apart: more than sixteen lie within 0.6 s.
  TrackRig rig;
  std::optional<LtcAccepted> got;
  // At 30 ms apart, 0.6 s has room for about twenty points, so here the limit on the number
  // decides and not the one on age.
  for (uint64_t n = 100; n < 140; ++n) {
    got = rig.feed(n, (n - 100) * 1920, milliseconds(30 * static_cast<int>(n - 100)));
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->points, 16U);
  // Frames 70 ms apart: only those of the last 0.6 s stay (0, 70, ... 560 ms back).
  TrackRig slow;
  // The tenth point back would be 630 ms old, so age decides here and the limit of sixteen is not
  // reached.
  for (uint64_t n = 100; n < 140; ++n) {
    got = slow.feed(n, (n - 100) * 1920, milliseconds(70 * static_cast<int>(n - 100)));
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->points, 9U);
}

TEST(LtcTrackerLock, AGapOrAJumpEmptiesTheBuffer) {
  TrackRig rig;
  for (uint64_t n = 100; n < 110; ++n) (void)rig.stream(n);
  // Continuous by the sample clock, but processed 0.3 s after the previous frame.
  std::optional<LtcAccepted> late = rig.feed(110, 10 * 1920, milliseconds(360 + 300));
  ASSERT_TRUE(late);
  // The one point is the late frame itself: it is still accepted, but a line is not fitted across
  // the pause in processing.
  EXPECT_EQ(late->points, 1U);

  TrackRig jumper;
  for (uint64_t n = 100; n < 110; ++n) (void)jumper.stream(n);
  (void)jumper.feed(3000, 10 * 1920, milliseconds(400));
  std::optional<LtcAccepted> jump = jumper.feed(3001, 11 * 1920, milliseconds(440));
  ASSERT_TRUE(jump && jump->jump);
  // The candidate 3000 is not counted either; the buffer starts again with the frame that
  // confirmed the jump.
  EXPECT_EQ(jump->points, 1U);
}

}  // namespace
}  // namespace orv
