// The engine tick on an injected clock: which clips fire on an advance, a jump and a catch-up,
// strict cues, holds pressed and released with their stamps, ramps started and landed, marks
// of cues the interface fired itself, and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "engine_test_support.h"
#include "timecode/ramp.h"

namespace orv {
namespace {

using test::clip;
using test::EngineRig;
using test::hold;
using test::ramp;
using test::Sent;
using namespace std::chrono_literals;

// Joins address and frame into one string, so a single vector comparison checks the messages,
// their order and their stamps. A message sent under frame 1005 reads "/a@1005", one sent with no
// frame set reads "/a@none".
std::vector<std::string> stamped(const std::vector<Sent>& sent) {
  std::vector<std::string> out;
  for (const Sent& s : sent) {
    out.push_back(s.address + "@" + (s.stamp ? std::to_string(*s.stamp) : "none"));
  }
  return out;
}

TEST(EngineTickClips, FiresWhatIsDueOnAnAdvanceAJumpAndACatchUp) {
  using Ids = std::vector<std::string>;
  // The first value turns catch-up on, the second is the window's start, the third the previous
  // frame, the fourth the distance travelled, the fifth marks a jump. The advances pass -1 as
  // window start because only a catch-up looks at it.
  const TickContext advance_99{false, -1, 99, 1, false, false};
  const TickContext advance_95{false, -1, 95, 5, false, false};
  const TickContext advance_101{false, -1, 101, 2, false, false};
  // Catch-up over 425 to 500 with 425 itself excluded: a clip at 450 fires although it ended long
  // ago, one at 425 does not, and one at 420 fires only if it still runs at 500.
  const TickContext jump_catch_up_425{true, 425, 500, 0, true, true};
  // One jump context serves the cases at frames 100, 105, 106 and 500. Its zeros don't matter: a
  // jump does not consult the previous frame, and the window start counts only with catch-up.
  const TickContext jump{false, 0, 0, 0, true, true};
  const struct {
    const char* name;
    std::vector<SchedClip> clips;
    // Ids placed in the fired set before the tick. This is the one difference between the running
    // clips "b" and "c": both cover 95 to 104 and are due at 100, but "b" is held back as already
    // fired.
    Ids already_fired;
    TickContext ctx;
    int64_t frame;
    // Compared as a list, so the order counts too. On an advance a clip is due when its end lies
    // beyond the previous frame plus one: after 95, clip "d" (end 98 > 96) still fires and "e"
    // (end 93) does not.
    Ids expect;
  } cases[] = {
      {"a clip starting on the frame", {clip("a", 100)}, {}, advance_99, 100, {"a"}},
      {"a running clip already fired", {clip("b", 95, 10)}, {"b"}, advance_99, 100, {}},
      {"a running clip not yet fired reaches past the previous frame",
       {clip("c", 95, 10)},
       {},
       advance_99,
       100,
       {"c"}},
      {"a one-frame clip skipped over by a gap of 5", {clip("d", 97)}, {}, advance_95, 100, {"d"}},
      {"a clip that ended inside the gap", {clip("e", 90, 3)}, {}, advance_95, 100, {}},
      {"a clip that ended on the previous frame", {clip("e", 90, 10)}, {}, advance_99, 100, {}},
      {"catch-up: started inside the window", {clip("f", 450)}, {}, jump_catch_up_425, 500, {"f"}},
      {"catch-up: started before the window", {clip("g", 420)}, {}, jump_catch_up_425, 500, {}},
      {"catch-up: on the window's exclusive start",
       {clip("g", 425)},
       {},
       jump_catch_up_425,
       500,
       {}},
      {"catch-up: started before but still running",
       {clip("h", 420, 100)},
       {},
       jump_catch_up_425,
       500,
       {"h"}},
      {"a jump without catch-up fires only what contains the frame",
       {clip("i", 450), clip("j", 480, 30), clip("k", 500)},
       {},
       jump,
       500,
       {"j", "k"}},
      {"a clip after the frame", {clip("l", 101)}, {}, advance_99, 100, {}},
      {"strict: within tolerance after an advance",
       {clip("s", 100, 1, true)},
       {},
       TickContext{false, -1, 99, 4, false, false},
       103,
       {"s"}},
      {"strict: its start was already passed before this advance",
       {clip("s", 100, 1, true)},
       {},
       advance_101,
       103,
       {}},
      {"strict: a jump to the tolerance's last frame",
       {clip("s", 100, 1, true)},
       {},
       jump,
       105,
       {"s"}},
      {"strict: a jump one frame past the tolerance",
       {clip("s", 100, 50, true)},
       {},
       jump,
       106,
       {}},
      {"firing order is the stored order",
       {clip("z", 98, 5), clip("m", 99, 5), clip("a", 100)},
       {},
       jump,
       100,
       {"z", "m", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchedFolder folder;
    folder.id = "f";
    folder.clips = c.clips;
    EngineRig rig(folder);
    for (const std::string& id : c.already_fired) rig.state.fired.insert(id);
    CueReport report = rig.tick(c.frame, c.ctx);
    EXPECT_EQ(report.ids, c.expect);
    // Each clip made by the helper has exactly one message, so the two counts must agree. An id
    // that is reported without being sent, or sent twice, shows up here.
    EXPECT_EQ(rig.out.sent.size(), c.expect.size());
  }
}

// Whatever the source does, a clip fires once per pass through its window: again only after a
// jump back that clears the fired set.
TEST(EngineTickClips, FiresOncePerPassThroughItsWindow) {
  SchedFolder folder;
  folder.id = "f";
  folder.offset = -50;  // a negative offset counts as 0
  folder.clips = {clip("long", 10, 5), clip("short", 12)};
  EngineRig rig(folder);
  std::vector<std::string> fired_at;
  // Plays up to 11, wobbles back to 9, goes on to 20 and then jumps back to 12. The small steps
  // back must not clear the fired set, or "long" would fire a second time at the 10 or the 12 that
  // follows.
  for (int64_t frame : {8, 9, 10, 11, 10, 9, 12, 14, 20, 12, 13}) {
    auto ctx = tick_context(rig.state, 75, 250, frame, false);
    // No context means no tick for this frame, so the loop goes on to the next one.
    if (!ctx) continue;
    for (const std::string& id : rig.tick(frame, *ctx).ids) {
      fired_at.push_back(id + "@" + std::to_string(frame));
    }
  }
  // At the jump back from 20 to 12, catch-up also brings the window's later start "short" in.
  EXPECT_EQ(fired_at, (std::vector<std::string>{"long@10", "short@12", "long@12", "short@12"}));
  // The stamp is the clip's own start, not the frame of the tick that fired it: after the jump
  // back "long" fires at 12 but is stamped 10. The offset of -50 adds nothing, otherwise the
  // stamps would be negative.
  EXPECT_EQ(stamped(rig.out.sent),
            (std::vector<std::string>{"/long@10", "/short@12", "/long@10", "/short@12"}));
}

TEST(EngineTickClips, StampsEachClipWithItsAbsoluteFrameAndClearsTheStampAfter) {
  SchedFolder folder;
  folder.id = "f";
  folder.offset = 1000;
  folder.clips = {clip("a", 5, 10), clip("b", 7)};
  EngineRig rig(folder);
  // Leaves a stamp standing before the tick. The tick has to replace it for "a" (1000 + 5 = 1005,
  // although the playhead is at 7) and must leave no stamp behind, or later messages would carry a
  // frame that isn't theirs.
  set_message_frame(1007);
  rig.jump(7);
  EXPECT_EQ(stamped(rig.out.sent), (std::vector<std::string>{"/a@1005", "/b@1007"}));
  EXPECT_FALSE(message_frame());
}

TEST(EngineTickHolds, PressesAndReleasesWithTheirStamps) {
  SchedFolder folder;
  folder.id = "f";
  folder.offset = 1000;
  // Covers frames 100 to 109; 110 is its exclusive end and the frame on which the release is due.
  folder.holds = {hold("h", 100, 10)};
  EngineRig rig(folder);

  CueReport pressed = rig.jump(100);
  EXPECT_EQ(pressed.down, (std::vector<std::string>{"h"}));
  // The frames between press and release must stay silent: a held item is neither pressed again
  // nor let go early.
  for (int64_t frame = 101; frame < 110; ++frame) {
    CueReport quiet = rig.advance(frame - 1, frame);
    EXPECT_TRUE(quiet.down.empty() && quiet.up.empty()) << frame;
  }
  CueReport released = rig.advance(109, 110);
  EXPECT_EQ(released.up, (std::vector<std::string>{"h"}));
  EXPECT_EQ(stamped(rig.out.sent), (std::vector<std::string>{"/h/down@1100", "/h/up@1110"}));

  // Jumping into the middle presses the hold late, yet with the stamp of its start, 1100. Jumping
  // back to 90, before the window, releases it with the stamp of its regular end, 1110, and not
  // with the frame jumped to.
  rig.out.sent.clear();
  rig.jump(105);
  CueReport back = rig.jump(90);
  EXPECT_EQ(back.up, (std::vector<std::string>{"h"}));
  EXPECT_EQ(stamped(rig.out.sent), (std::vector<std::string>{"/h/down@1100", "/h/up@1110"}));
}

TEST(EngineTickHolds, ReleasesInByteOrderOfIds) {
  SchedFolder folder;
  folder.id = "f";
  // All three end on frame 15 (10 + 5, 12 + 3, 14 + 1), so one tick releases them together. In
  // byte order capitals come before small letters, which gives B, a, b, unlike both the stored
  // order and a case-blind sort.
  folder.holds = {hold("b", 10, 5), hold("a", 12, 3), hold("B", 14, 1)};
  EngineRig rig(folder);
  rig.jump(14);
  rig.out.sent.clear();
  CueReport report = rig.advance(14, 15);
  EXPECT_EQ(report.up, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(rig.out.addresses(), (std::vector<std::string>{"/B/up", "/a/up", "/b/up"}));
}

TEST(EngineTickHolds, StrictHoldPressesOnlyWithinTheTolerance) {
  const struct {
    const char* name;
    // Tested for presence, not for its value, when choosing between advance and jump below.
    std::optional<int64_t> prev;  // nothing: a jump
    int64_t frame;
    bool pressed;
  } cases[] = {
      {"advance onto its start", 99, 100, true},
      {"advance to the tolerance's end", 99, 105, true},
      {"advance past the tolerance", 99, 106, false},
      {"its start was passed before", 101, 103, false},
      {"jump within the tolerance", {}, 104, true},
      {"jump past the tolerance", {}, 106, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchedFolder folder;
    folder.id = "f";
    // The window runs to 150, so at 106 a plain hold would still be pressed. Only the tolerance of
    // 5 stops this one: 105 - 100 = 5 is within it, 106 - 100 = 6 is not.
    folder.holds = {hold("s", 100, 50, true)};
    EngineRig rig(folder, 5);
    CueReport report = c.prev ? rig.advance(*c.prev, c.frame) : rig.jump(c.frame);
    EXPECT_EQ(report.down.size(), c.pressed ? 1u : 0u);
  }
}

TEST(EngineTickHolds, ForgottenHoldIsDroppedWithoutItsUpUntilItsWindowEnds) {
  SchedFolder folder;
  folder.id = "f";
  folder.holds = {hold("h", 100, 10)};
  EngineRig rig(folder);
  rig.jump(100);
  // The list may name ids that are not held; "unknown" must not change what happens to "h".
  rig.forget.add({"h", "unknown"});
  // Runs beyond the end at 110 on purpose. Up to 109 the tick could wrongly press the hold again,
  // as the playhead is still in its window, and at 110 it could wrongly send the up message.
  for (int64_t frame = 101; frame <= 112; ++frame) {
    CueReport report = rig.advance(frame - 1, frame);
    EXPECT_TRUE(report.down.empty() && report.up.empty()) << frame;
  }
  EXPECT_EQ(rig.out.addresses(), (std::vector<std::string>{"/h/down"}));
  // A new pass through the window presses it again.
  CueReport again = rig.jump(100);
  EXPECT_EQ(again.down, (std::vector<std::string>{"h"}));
}

// The folder has no holds at all, so neither id matches anything. The tick must empty the list
// even so; an id left in it could drop a hold pressed later under the same name.
TEST(EngineTickHolds, ForgetListIsTakenWholeByTheTick) {
  SchedFolder folder;
  folder.id = "f";
  EngineRig rig(folder);
  rig.forget.add({"x", "y"});
  rig.jump(0);
  EXPECT_TRUE(rig.forget.take_all().empty());
}

TEST(EngineTickHolds, NegativeFrameReleasesHoldsEndsRampsAndKeepsFired) {
  SchedFolder folder;
  folder.id = "f";
  folder.clips = {clip("c", 0, 100)};
  folder.holds = {hold("h", 0, 100)};
  folder.ramps = {ramp("r", 0, 100)};
  EngineRig rig(folder);
  rig.jump(10);
  rig.out.sent.clear();
  // Neither a jump nor a catch-up, so it is the negative frame alone that ends the hold and the
  // ramp. The clip stays in the fired set and therefore won't fire again when the frames return to
  // its window.
  CueReport report = rig.tick(-3, TickContext{false, -1, -1, 0, false, false});
  EXPECT_TRUE(report.ids.empty());
  EXPECT_EQ(report.up, (std::vector<std::string>{"h"}));
  EXPECT_EQ(rig.out.addresses(), (std::vector<std::string>{"/h/up"}));  // no final ramp value
  EXPECT_TRUE(rig.state.active_ramps.empty());
  EXPECT_EQ(rig.state.fired.count("c"), 1u);
}

TEST(EngineTickRamps, EvaluatesAcrossTheWindowAndLandsOnTheFinalValue) {
  const struct {
    const char* name;
    SchedRamp ramp;
    std::vector<int64_t> frames;  // the first is a jump, the rest normal advances
    // All values sent over the whole run, not one per frame: a frame that sends nothing adds
    // nothing. For the window 10 to 14, frame 11 gives 1/4 of 100 = 25, frame 14 lands on 100 and
    // frame 15 is silent.
    std::vector<float> values;
  } cases[] = {
      {"every frame of the window",
       ramp("r", 10, 4),
       {10, 11, 12, 13, 14, 15},
       {0, 25, 50, 75, 100}},
      {"a window passed between two ticks lands on 1.0", ramp("r", 10, 4), {11, 20}, {25, 100}},
      {"dur 0: t 0 on its frame, then the final step", ramp("r", 10, 0), {10, 11, 12}, {0, 100}},
      {"strict ramp started late on an advance", ramp("r", 10, 20, true), {9, 14, 15}, {20, 25}},
      {"strict ramp started past the tolerance", ramp("r", 10, 20, true), {9, 16, 17}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchedFolder folder;
    folder.id = "f";
    folder.ramps = {c.ramp};
    EngineRig rig(folder, 5);
    // The first frame has to be a jump because there is no earlier one to advance from. In the
    // strict cases it lands on 9, before the ramp, so the next advance crosses the start: 14 is 4
    // frames late and starts at 4/20 = 20, 16 is 6 late and never starts.
    rig.jump(c.frames.front());
    for (size_t i = 1; i < c.frames.size(); ++i) rig.advance(c.frames[i - 1], c.frames[i]);
    std::vector<float> values;
    for (const Sent& s : rig.out.sent) {
      // Also checks the type: std::get throws if the argument was sent as anything but a float,
      // and at(0) throws if there is none.
      values.push_back(std::get<float>(s.args.at(0).value));
      EXPECT_FALSE(s.stamp);  // ramp values carry no cue's frame
    }
    EXPECT_EQ(values, c.values);
  }
}

TEST(EngineTickRamps, RampThatMovedLaterOrLeftTheFolderGetsNoFinalStep) {
  // Returns a separate schedule on each call, so the second tick sees a new object, as it does
  // after the show has been edited.
  auto folder_with = [](std::vector<SchedRamp> ramps) {
    SchedFolder folder;
    folder.id = "f";
    folder.ramps = std::move(ramps);
    return std::make_shared<Schedule>(Schedule{.folders = {folder}});
  };
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "moved");
    auto before = folder_with({ramp("r", 10, 4)});
    auto after =
        folder_with(removed ? std::vector<SchedRamp>{} : std::vector<SchedRamp>{ramp("r", 2, 4)});
    // Built by hand rather than with EngineRig, which keeps one schedule for its whole life, while
    // here the same state has to meet two of them.
    CueEngineState state = new_engine_state();
    test::RecordingOutput out;
    EngineEnv env;
    env.now = &test::read_test_now;
    PrefireMarks marks;
    env.prefire = &marks;
    engine_tick(state, before, before->folders[0], 11, TickContext{false, 11, 11, 0, true, true},
                out, env);
    // Drops the value 25 sent at frame 11, so that whatever is recorded from here on comes from
    // the second tick.
    out.sent.clear();
    // A patch ended the ramp at 6, before the end 14 it started with.
    engine_tick(state, after, after->folders[0], 12, TickContext{false, -1, 11, 1, false, false},
                out, env);
    // A ramp whose unchanged window is passed lands on its final 100. Here that value would be a
    // sudden step at frame 12, where the ramp no longer has a place, so it ends without a message.
    EXPECT_TRUE(out.sent.empty());
    EXPECT_TRUE(state.active_ramps.empty());
  }
}

TEST(EngineTickPrefire, MarkOfTheInterfaceSuppressesForUnderASecond) {
  const struct {
    const char* name;
    std::chrono::milliseconds age;
    // Whether the mark is recorded before the jump that resets the engine. Such a mark no longer
    // suppresses, however young it is.
    bool marked_before_reset;
    bool fires;
  } cases[] = {
      {"999 ms old", 999ms, false, false},
      {"1000 ms old", 1000ms, false, true},
      {"200 ms old but older than the engine's last reset", 200ms, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchedFolder folder;
    folder.id = "f";
    folder.clips = {clip("c", 100, 10)};
    folder.holds = {hold("h", 100, 10)};
    folder.ramps = {ramp("r", 100, 10)};
    EngineRig rig(folder);
    // The clock is shared by the tests of this binary, so it is remembered here and put back after
    // the tick that needs it moved.
    const EngineInstant start = test::test_now();
    if (c.marked_before_reset) {
      rig.marks.record({"c", "h", "r"}, PrefireMarks::kScheduleLimit, start - 1ms);
      rig.jump(50);  // the reset takes ref_instant = start
    } else {
      rig.jump(50);
      // Recorded at the very instant of the reset, so the mark is not older than it and only its
      // age decides.
      rig.marks.record({"c", "h", "r"}, PrefireMarks::kScheduleLimit, start);
    }
    // The early mark was made 1 ms before start, so 1 ms is taken off: the clock stands at start +
    // 199 ms and the mark is 200 ms old, well under the second. Only the reset can be the reason
    // that it doesn't suppress.
    test::test_now() = start + (c.marked_before_reset ? c.age - 1ms : c.age);
    CueReport report = rig.advance(99, 100);
    test::test_now() = start;
    EXPECT_EQ(report.ids.size(), c.fires ? 1u : 0u);
    EXPECT_EQ(report.down.size(), c.fires ? 1u : 0u);
    // One message each from the clip, the hold's down and the ramp's first value.
    EXPECT_EQ(rig.out.sent.size(), c.fires ? 3u : 0u);
    EXPECT_EQ(rig.marks.size(), 0u);  // consumed either way
    // A suppressed item still counts as fired, pressed or running for its window: no late
    // start on the next frames, and no up message for a hold that was never pressed.
    for (int64_t frame = 101; frame <= 111; ++frame) {
      // The hold ends at 110, so its up message is due there, but only if the down was really
      // sent. The loop goes to 111 to catch a release one frame late.
      CueReport later = rig.advance(frame - 1, frame);
      EXPECT_TRUE(later.ids.empty() && later.down.empty()) << frame;
      EXPECT_EQ(later.up.size(), c.fires && frame == 110 ? 1u : 0u) << frame;
    }
  }
}

TEST(EngineTickPrefire, ConsumedMarkDoesNotSuppressASecondStartWithinTheSecond) {
  SchedFolder folder;
  folder.id = "f";
  folder.clips = {clip("c", 100)};
  EngineRig rig(folder);
  rig.jump(90);
  rig.marks.record({"c"}, PrefireMarks::kCommandLimit, test::test_now());
  EXPECT_TRUE(rig.advance(99, 100).ids.empty());
  // The jump clears the fired set, without which the clip could not start again. The clock has not
  // moved, so a mark left over from the first start would still be 0 ms old and would suppress
  // this one too.
  rig.jump(95);
  EXPECT_EQ(rig.advance(99, 100).ids, (std::vector<std::string>{"c"}));
}

TEST(EngineReport, WritesClockCuesMembersInOrder) {
  CueReport report;
  // The quotes in the name check the escaping. Lists that stay empty, such as "down" here, are
  // still written as [], so a reader finds the same members in every report.
  report.folder = "main \"A\"";
  report.frame = -3;
  report.ids = {"c1", "c2"};
  report.gap = 2;
  report.up = {"h"};
  report.held = 4;
  EXPECT_EQ(cue_report_json(report),
            R"({"folder":"main \"A\"","frame":-3,"ids":["c1","c2"],"gap":2,"down":[],"up":["h"],)"
            R"("held":4,"paused":[],"resumed":[]})");
  EXPECT_FALSE(cue_report_empty(report));
  // Folder, frame, gap and held count don't make a report worth telling; with no ids in its lists
  // it counts as empty.
  EXPECT_TRUE(cue_report_empty(CueReport{.folder = "f", .frame = 9, .gap = 1, .held = 3}));
}

TEST(EngineRelease, ReleasesHoldsInByteOrderAndForgetsTheFolder) {
  SchedFolder folder;
  folder.id = "f";
  folder.holds = {hold("b", 0, 100), hold("a", 0, 100)};
  folder.ramps = {ramp("r", 0, 100)};
  folder.clips = {clip("c", 0, 100)};
  EngineRig rig(folder);
  folder_changed(rig.state, "f");
  rig.jump(5);
  rig.out.sent.clear();
  set_message_frame(77);
  // Stored as b, a but released as a, b. The running ramp is dropped at the same time, and since
  // only the two up messages are recorded, it sends no final value.
  EXPECT_EQ(release_holds(rig.state, rig.out), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rig.out.addresses(), (std::vector<std::string>{"/a/up", "/b/up"}));
  EXPECT_TRUE(rig.state.active_ramps.empty() && rig.state.ramp_values.empty());
  EXPECT_EQ(rig.state.fired.count("c"), 1u);  // a stop keeps the place in the show

  // Presses both holds again, because the release above left none for engine_release_all to let
  // go. Unlike that plain stop, this one also forgets the folder, the previous frame and the fired
  // clips.
  rig.jump(6);
  EXPECT_EQ(engine_release_all(rig.state, rig.out), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(rig.state.folder_id);
  EXPECT_FALSE(rig.state.prev_frame);
  EXPECT_TRUE(rig.state.fired.empty());
  EXPECT_FALSE(engine_holds_anything(rig.state));
}

TEST(EngineRelease, PauseStopsRunningFollowsInByteOrder) {
  CueEngineState state = new_engine_state();
  const EngineInstant now = test::test_now();
  // A follow that reached its last frame 200 ms ago at 25 fps, which is the basis for the frozen
  // frame expected below.
  auto running = [&](int64_t last_frame) {
    FollowState f;
    f.last_frame = last_frame;
    f.fps = 25;
    f.frame_changed_at = now - 200ms;
    return f;
  };
  state.follow_states["b"] = running(100);
  state.follow_states["b"].stop_msgs = {test::msg("/b/pause")};
  state.follow_states["a"] = running(100);
  state.follow_states["a"].stop_msgs = {test::msg("/a/pause")};
  // The only relevant difference from "b": with a known position nothing has to be estimated, so
  // "a" gets no frozen frame.
  state.follow_states["a"].pos_known = true;
  state.follow_states["g"] = running(0);
  // A gated follow is left alone by the pause: it is not listed, not stopped, and doesn't count as
  // something the engine holds, so the last check is false although "g" is still there.
  state.follow_states["g"].gated = true;
  test::RecordingOutput out;
  EXPECT_TRUE(engine_holds_anything(state));
  EXPECT_EQ(pause_follows(state, out, now), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(out.addresses(), (std::vector<std::string>{"/a/pause", "/b/pause"}));
  EXPECT_EQ(state.paused_follows, (std::vector<std::string>{"a", "b"}));
  // Without a known position the clip is taken to have played on for the 0.2 s since its last
  // frame change: 5 frames at 25 fps.
  EXPECT_EQ(state.follow_states["b"].frozen_frame, 105);
  EXPECT_FALSE(state.follow_states["a"].frozen_frame);
  EXPECT_TRUE(state.follow_states["a"].stopped && state.follow_states["a"].just_stopped);
  EXPECT_FALSE(state.follow_states["g"].stopped);
  EXPECT_FALSE(engine_holds_anything(state));
}

// The tick looks items up through an index instead of walking every item before the playhead;
// whatever the schedule, it must fire exactly what the plain walk over the stored list fires.
TEST(EngineTickIndex, FiresWhatAWalkOverEveryClipFires) {
  // A fixed seed, so a failing round and step come up again on the next run. The distribution's
  // results may differ between standard libraries, but the comparison holds for whatever is drawn.
  std::mt19937 rng(7);
  auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 40; ++round) {
    SchedFolder folder;
    folder.id = "f";
    const int count = static_cast<int>(pick(1, 300));
    for (int i = 0; i < count; ++i) {
      // Mostly short clips, some very long ones, some ids shared, some strict.
      int64_t dur = pick(0, 9) == 0 ? pick(100, 3000) : pick(-1, 6);
      // With ids drawn from 0 to count, several clips often share one. They then share one entry
      // in the fired set too, so only the first that is due fires. Durations of -1 and 0 are drawn
      // as well.
      SchedClip c = clip("c" + std::to_string(pick(0, count)), pick(0, 2000), dur, pick(0, 7) == 0);
      folder.clips.push_back(c);
    }
    // Has to come before the rig takes the folder, whose schedule is const from then on. The plain
    // walk below relies on this order when it stops at the first clip after the playhead.
    sort_folder_items(folder);
    EngineRig rig(folder, pick(0, 10));
    const int64_t tol = rig.schedule()->strict_tol;
    int64_t frame = pick(0, 2000);
    for (int step = 0; step < 60; ++step) {
      // One step in four goes anywhere up to 2200, past the last possible start at 2000; the
      // others move 1 to 12 frames on. A random target that happens to lie 1 to 12 ahead is
      // treated as an advance as well.
      int64_t next = pick(0, 3) == 0 ? pick(0, 2200) : frame + pick(1, 12);
      TickContext ctx;
      if (next > frame && next - frame <= 12) {
        ctx = TickContext{false, -1, frame, next - frame, false, false};
      } else {
        bool catch_up = pick(0, 1) == 1;
        ctx = TickContext{catch_up, catch_up ? next - pick(0, 200) : next, next, 0, true, true};
        // The contexts are made by hand, so the clearing that goes with a jump is done here,
        // before the walk copies the set. Both sides then start from the same fired clips.
        rig.state.fired.clear();
      }
      // The plain walk: every clip up to the frame, in stored order, by the rules as stated.
      std::vector<std::string> expect;
      // A copy, so the walk can mark clips as fired without hiding them from the engine's tick
      // that follows.
      IdSet fired = rig.state.fired;
      for (const SchedClip& c : folder.clips) {
        if (c.frame > next) break;
        int64_t end = item_end(c.frame, c.dur);
        bool due = c.strict    ? (ctx.prev < c.frame || ctx.jump) && next - c.frame <= tol
                   : !ctx.jump ? end > ctx.prev + 1
                               : next < end || (ctx.catch_up && c.frame > ctx.window_start);
        // The insert is reached only for a clip that is due; otherwise clips that did not fire
        // would be marked as fired. It reports false for an id already present, which keeps
        // repeats and shared ids out.
        if (due && fired.insert(c.id).second) expect.push_back(c.id);
      }
      // Stops at the first difference, because after it the two fired sets no longer match and
      // each later step would fail as a consequence.
      ASSERT_EQ(rig.tick(next, ctx).ids, expect) << "round " << round << " step " << step;
      frame = next;
    }
  }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The clock thread and the LTC reader tick the same show at once, each with its own state,
// while the interface marks cues: the shared index is built once and both fire the same cues.
TEST(EngineTickRace, TwoSourcesTickTheSameNewShowAtOnce) {
  SchedFolder folder;
  folder.id = "f";
  // Clip i starts on frame i and runs for 3, so up to three windows overlap on a frame. Only the
  // fired set keeps each clip to a single start, which makes 2000 ids over 2000 frames.
  for (int i = 0; i < 2000; ++i) folder.clips.push_back(clip("c" + std::to_string(i), i, 3));
  for (int i = 0; i < 50; ++i) folder.holds.push_back(hold("h" + std::to_string(i), i * 40, 20));
  auto schedule = std::make_shared<const Schedule>(Schedule{.folders = {folder}});
  auto run = [&](std::vector<std::string>& fired) {
    // State, output and forget list belong to one thread each. The schedule, captured by
    // reference, is what the two runs share, and neither has ticked it beforehand, so the index is
    // first needed while both are running.
    CueEngineState state = new_engine_state();
    uint32_t count = 0;
    CountingOutput out(count);
    ForgetList forget;
    EngineEnv env;
    env.forget = &forget;
    for (int64_t frame = 0; frame < 2000; ++frame) {
      TickContext ctx = frame == 0 ? TickContext{false, 0, 0, 0, true, true}
                                   : TickContext{false, -1, frame - 1, 1, false, false};
      for (std::string& id :
           engine_tick(state, schedule, schedule->folders[0], frame, ctx, out, env).ids) {
        // The ids can be moved out because the report is a temporary whose life is extended to the
        // end of the loop.
        fired.push_back(std::move(id));
      }
    }
  };
  std::vector<std::string> clock_fired, ltc_fired;
  std::atomic<bool> done = false;
  std::thread marker([&] {
    while (!done) sched_prefire({"not-in-the-show"});
  });
  std::thread clock([&] { run(clock_fired); });
  std::thread ltc([&] { run(ltc_fired); });
  clock.join();
  ltc.join();
  // Set only after both sources have finished, so the marking goes on during their whole run. It
  // must come before marker.join(), which would otherwise wait forever.
  done = true;
  marker.join();
  EXPECT_EQ(clock_fired.size(), 2000u);
  EXPECT_EQ(clock_fired, ltc_fired);
}

}  // namespace
}  // namespace orv
