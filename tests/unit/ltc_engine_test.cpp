// The LTC source's way into the cue engine: folder choice on the show timeline, the frame and
// sub-frame of a position, varispeed, the release when no folder holds the position, and the
// stop of followed clips when the timecode halts.
#include "timecode/ltc_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace orv {
namespace {

using test::clip;
using test::hold;

SchedFolder folder(std::string id, int64_t offset, std::vector<SchedClip> clips = {},
                   std::vector<SchedHold> holds = {}) {
  SchedFolder f;
  f.id = std::move(id);
  f.offset = offset;
  f.clips = std::move(clips);
  f.holds = std::move(holds);
  return f;
}

// The schedule is filled through a non-const pointer and handed out as const, so a test that needs
// a variant has to copy it first.
std::shared_ptr<const Schedule> schedule_of(std::vector<SchedFolder> folders,
                                            std::vector<std::string> preferred = {}) {
  auto s = std::make_shared<Schedule>();
  s->folders = std::move(folders);
  s->preferred = std::move(preferred);
  s->mode = "ltc";
  s->catch_up = 0;  // only the clip whose window holds the frame fires
  return s;
}

// Drives engine_tick_ltc with a recording output and the hand-moved test clock.
struct LtcEngineRig {
  // State, output and forget list live in the rig and carry over from one call to the next, so the
  // order of ticks in a test matters. An empty result means the tick had nothing to report.
  std::optional<CueReport> tick(const std::shared_ptr<const Schedule>& schedule, double x,
                                double speed = 1.0, std::optional<double> smoothed = {},
                                bool force = false) {
    return engine_tick_ltc(state, schedule, x, force, test::test_now(), speed, smoothed, out, env);
  }
  // The environment keeps the addresses of this rig's own members. A copied rig would still point
  // at the forget list and marks of the old one, so build a fresh rig instead of copying.
  LtcEngineRig() {
    env.now = &test::read_test_now;
    env.forget = &forget;
    env.prefire = &marks;
  }
  CueEngineState state = new_engine_state();
  test::RecordingOutput out;
  ForgetList forget;
  PrefireMarks marks;
  EngineEnv env;
};

TEST(LtcFolderChoice, PicksTheFolderThatHoldsTheFrame) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int64_t>> folders;
    std::vector<std::string> preferred;
    int64_t frame;
    std::string want;
  };
  // The folder with the largest offset not above the frame wins: frame 999 stays in a, 1000 is
  // already b. A preference only settles a tie. At 1500 b and c both start at 1000 and c is
  // preferred, while at 500 the preferred c has not begun and a is chosen. A preferred id that
  // names no folder, like zz, changes nothing.
  const std::vector<Case> cases = {
      {"before the second folder", {{"a", 0}, {"b", 1000}}, {}, 999, "a"},
      {"at the second folder", {{"a", 0}, {"b", 1000}}, {}, 1000, "b"},
      {"equal offsets: the preferred one", {{"a", 0}, {"b", 1000}, {"c", 1000}}, {"c"}, 1500, "c"},
      {"below them: the first", {{"a", 0}, {"b", 1000}, {"c", 1000}}, {"c"}, 500, "a"},
      {"all at 0: preferred even for a negative frame", {{"a", 0}, {"b", 0}}, {"b"}, -50, "b"},
      {"all at 0, nothing preferred: the first", {{"a", 0}, {"b", 0}}, {"zz"}, 10, "a"},
      {"before every folder: the smallest offset", {{"a", 500}, {"b", 200}}, {}, 100, "b"},
      {"negative offsets count as 0", {{"a", -300}, {"b", 100}}, {}, 50, "a"},
      {"equal offsets, no preference: folder order", {{"a", 0}, {"b", 90}, {"c", 90}}, {}, 95, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SchedFolder> folders;
    for (const auto& [id, offset] : c.folders) folders.push_back(folder(id, offset));
    auto s = schedule_of(folders, c.preferred);
    const SchedFolder* got = pick_ltc_folder(*s, c.frame);
    // The fatal form is needed here, as the next line dereferences the pointer.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->id, c.want);
  }
  // Null is the answer only a schedule without folders gives in this test; a frame before every
  // folder still gets one.
  EXPECT_EQ(pick_ltc_folder(Schedule{}, 0), nullptr);
}

TEST(LtcEngineEntry, VarispeedTurnsOnAbove3PercentAndOffBelow1Point5) {
  struct Step {
    double speed;
    double stored;
    bool varispeed;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The steps build on each other and must keep their order. 1.02 leaves varispeed off when it
  // comes from normal speed, yet keeps it on after 1.04, because 2% lies between the two
  // thresholds. 1.01 is within 1.5% and ends it, and 0.96 shows that running slow counts as well.
  // Zero, negative, infinite and NaN speeds are stored as 1.0, which also switches varispeed off
  // in the last step.
  const std::vector<Step> steps = {
      {0.0, 1.0, false},   {-1.0, 1.0, false}, {inf, 1.0, false},  {nan, 1.0, false},
      {1.02, 1.02, false}, {1.04, 1.04, true}, {1.02, 1.02, true}, {1.01, 1.01, false},
      {0.96, 0.96, true},  {nan, 1.0, false},
  };
  // One rig serves the whole loop, since the second threshold can only be seen with the state left
  // by the step before.
  LtcEngineRig rig;
  auto s = schedule_of({folder("a", 0)});
  double x = 100;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.speed);
    (void)rig.tick(s, x += 1, step.speed);
    EXPECT_DOUBLE_EQ(rig.state.speed, step.stored);
    EXPECT_EQ(rig.state.varispeed, step.varispeed);
    EXPECT_FALSE(rig.state.frame_instant) << "the instant never outlives the call";
    EXPECT_FALSE(rig.state.smooth_ok);
  }
}

TEST(LtcEngineEntry, FrameAndSubFrameOfAPosition) {
  struct Case {
    std::string name;
    double x;
    std::optional<double> smoothed;
    int64_t offset;
    std::string fired;  // the clip expected to fire
    double subframe;
  };
  // The sub-frame is measured from the frame that fires, so it can be slightly negative:
  // 1000.9999995 counts as frame 1001 and leaves -0.0000005. A smoothed position replaces the raw
  // fraction only when it is near the raw one: 1000.7 against 1000.2 gives 0.7, while 1001.7 is
  // dropped and 0.2 stays. With an offset of 500, position 1500.25 becomes frame 1000 and 0.25.
  const std::vector<Case> cases = {
      {"a hair below the boundary is the next frame", 1000.9999995, {}, 0, "c1001", -0.0000005},
      {"a smoothed position 0.5 away sets the sub-frame", 1000.2, 1000.7, 0, "c1000", 0.7},
      {"a smoothed position 1.5 away is ignored", 1000.2, 1001.7, 0, "c1000", 0.2},
      {"folder-relative behind an offset", 1500.25, {}, 500, "c1000", 0.25},
      {"a smoothed position ahead within the frame", 1000.0, 1000.999, 0, "c1000", 0.999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LtcEngineRig rig;
    // Both neighbouring frames carry a clip, so a position rounded the wrong way shows up as the
    // other id and not just as silence.
    auto s = schedule_of({folder("a", c.offset, {clip("c1000", 1000), clip("c1001", 1001)})});
    std::optional<CueReport> report = rig.tick(s, c.x, 1.0, c.smoothed);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->folder, "a");
    EXPECT_EQ(report->ids, std::vector<std::string>{c.fired});
    // The tolerance absorbs the rounding of a fraction taken from a number near 1000, yet is 500
    // times smaller than the 0.0000005 of the first case, so that value is still told apart from
    // zero.
    EXPECT_NEAR(rig.state.subframe, c.subframe, 1e-9);
  }
}

TEST(LtcEngineEntry, APositionBeforeEveryFolderIsANegativeFrame) {
  LtcEngineRig rig;
  auto s = schedule_of({folder("late", 1000, {clip("start", 0)}), folder("later", 2000)});
  EXPECT_FALSE(rig.tick(s, 400.0)) << "frame -600 of the first folder fires nothing";
  // The folder is entered even though nothing fired: 400 lies before both offsets, so the smallest
  // one, 1000, is used and the frame is 400 - 1000 = -600.
  EXPECT_EQ(rig.state.folder_id, "late");
  EXPECT_TRUE(rig.out.sent.empty());
}

TEST(LtcEngineEntry, WithoutAFolderEverythingHeldIsReleased) {
  LtcEngineRig rig;
  // The holds are listed as h2, h1 on purpose for the check below, where the released ids come
  // back sorted and not in schedule order.
  auto with_holds = schedule_of({folder("a", 0, {}, {hold("h2", 10, 100), hold("h1", 10, 100)})});
  std::optional<CueReport> down = rig.tick(with_holds, 10.0);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->down.size(), 2U);

  // The holds are known only from the rig's state now, as the new schedule has neither folders nor
  // holds. The report then carries an empty folder id and frame 0, not the position 11.
  std::optional<CueReport> up = rig.tick(schedule_of({}), 11.0);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->folder, "");
  EXPECT_EQ(up->frame, 0);
  EXPECT_EQ(up->up, (std::vector<std::string>{"h1", "h2"}));
  EXPECT_TRUE(up->ids.empty());
  EXPECT_FALSE(rig.tick(schedule_of({}), 12.0)) << "nothing left to release";
}

TEST(LtcEngineEntry, ANonFinitePositionLeavesTheStateAlone) {
  LtcEngineRig rig;
  auto s = schedule_of({folder("a", 0, {}, {hold("h", 10, 100)})});
  ASSERT_TRUE(rig.tick(s, 10.0));
  // Drops what the first tick sent, so the next check sees the NaN tick alone.
  rig.out.sent.clear();
  EXPECT_FALSE(rig.tick(s, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(rig.out.sent.empty());
  EXPECT_EQ(rig.state.active_holds.size(), 1U);
}

// A follow of clip 1 on layer 2 from frame 100 for 500 frames, with a running state.
struct FollowRig {
  // The defaults describe a follow that a halt at 150 does stop: folder a is current, the window
  // covers frames 100 to 599, and the follow is not yet stopped. Each test then changes only what
  // its case is about.
  FollowRig() {
    SchedFollow f;
    f.id = "fol";
    f.frame = 100;
    f.dur = 500;
    f.layer = 2;
    f.clip = 1;
    f.fps = 25;
    f.secs = 20;  // a 500-frame window at 25 fps
    f.targets = {Target{"127.0.0.1", 7000}};
    SchedFolder a = folder("a", 0);
    a.follows = {f};
    schedule = schedule_of({a, folder("b", 5000)});
    state.folder_id = "a";
    FollowState running;
    running.key = "fol";
    running.last_frame = 140;
    running.fps = 25;
    // Frame 140 was last seen two seconds ago, so a clip playing on at 25 fps has covered 50 more
    // frames and stands at 190, although the timecode halts at 150.
    running.frame_changed_at = test::test_now() - std::chrono::seconds(2);
    state.follow_states.emplace("fol", running);
  }
  // The lookup is not checked, so it relies on the entry the constructor adds. The reference lets
  // a test alter the state in place.
  FollowState& follow() { return state.follow_states.find(std::string_view("fol"))->second; }
  std::shared_ptr<const Schedule> schedule;
  CueEngineState state = new_engine_state();
  test::RecordingOutput out;
};

TEST(LtcEngineStop, PausesTheRunningFollowWhereTheTimecodeHalted) {
  struct Case {
    std::string name;
    bool pos_known;
    bool stepping;
    std::string mode;
    std::vector<std::string> sent;
    std::optional<int64_t> frozen;
  };
  // Layer 2 and clip 1 of the rig's follow appear in both addresses. The sent list is compared in
  // order, so the pause has to come before the placing.
  const std::string dir =
      "/composition/layers/2/clips/1/transport/position/behaviour/playdirection";
  const std::string pos = "/composition/layers/2/clips/1/transport/position";
  const std::vector<Case> cases = {
      {"position unknown: pause, and the clip is taken to play on", false, false, "", {dir}, 190},
      {"position known: pause and place", true, false, "", {dir, pos}, std::nullopt},
      {"stepping with a known position: place only", true, true, "", {pos}, std::nullopt},
      {"random clips are only paused", true, true, "random", {dir, pos}, 190},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowRig rig;
    rig.follow().pos_known = c.pos_known;
    rig.follow().stepping = c.stepping;
    // The rig's schedule is const, so the mode is set on a copy, and that copy is what the stop is
    // given.
    auto s = std::make_shared<Schedule>(*rig.schedule);
    s->folders[0].follows[0].mode = c.mode;
    // The halt at 150.6 is cut down to frame 150, not rounded to 151, as the frame checks below
    // show.
    const std::vector<std::string> ids =
        engine_stop(rig.state, *s, 150.6, rig.out, test::test_now());
    EXPECT_EQ(ids, std::vector<std::string>{"fol"});
    EXPECT_EQ(rig.out.addresses(), c.sent);
    const FollowState& f = rig.follow();
    EXPECT_TRUE(f.stopped && f.just_stopped);
    EXPECT_FALSE(f.stepping);
    EXPECT_EQ(f.last_frame, 150);
    EXPECT_EQ(f.run_frame, 150);
    // Exact equality works because the test clock moves only by hand.
    EXPECT_EQ(f.stopped_at, test::test_now());
    EXPECT_EQ(f.stop_msgs.size(), c.sent.size());
    EXPECT_FALSE(f.confirm_msgs.empty());
    EXPECT_EQ(f.frozen_frame, c.frozen);  // 140 + 25 fps x 2 s
    EXPECT_EQ(rig.state.paused_follows, ids);
  }
}

TEST(LtcEngineStop, StopsNothingOutsideTheRunningFollowOrFolder) {
  struct Case {
    std::string name;
    double x;
    std::string state_folder;
    bool stopped_already;
  };
  // Each row breaks one condition for stopping. 5100 falls in folder b, which starts at 5000,
  // while the state still runs a. Frame 99 is one short of the window, and 600.5 is frame 600, the
  // first one past 100 + 500.
  const std::vector<Case> cases = {
      {"the state last ran another folder", 150.0, "b", false},
      {"the halt lies in another folder", 5100.0, "a", false},
      {"before the follow's window", 99.0, "a", false},
      {"after the follow's window", 600.5, "a", false},
      {"already stopped", 150.0, "a", true},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FollowRig rig;
    rig.state.folder_id = c.state_folder;
    rig.follow().stopped = c.stopped_already;
    EXPECT_TRUE(engine_stop(rig.state, *rig.schedule, c.x, rig.out, test::test_now()).empty());
    EXPECT_TRUE(rig.out.sent.empty());
    // A call that stops nothing must leave the flag as it was, whether it was set or not.
    EXPECT_EQ(rig.follow().stopped, c.stopped_already);
  }
}

}  // namespace
}  // namespace orv
