// Clip follow on the engine's injected clock: a followed clip is placed and played when its cue
// fires, re-placed when it drifts, paused at the end of its loop, gated on a Resolume group,
// landed after jumps and ended by cues that take its layer. What Resolume reports is fed to the
// OSC engine's clip-state tracker at instants of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "osc_engine/resolume_track.h"
#include "test_support.h"
#include "timecode/displace.h"
#include "timecode/follow.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

const EngineInstant kStart = EngineInstant{} + std::chrono::hours(2);

std::string clip_path(uint32_t layer, uint32_t clip) {
  return "/composition/layers/" + std::to_string(layer) + "/clips/" + std::to_string(clip);
}

// A follow of clip `clip` on `layer`, started by the clip cue `src`.
SchedFollow follow(std::string id, std::string src, uint32_t layer, uint32_t clip = 1,
                   double secs = 10.0) {
  SchedFollow f;
  f.id = std::move(id);
  f.src = std::move(src);
  f.layer = layer;
  f.clip = clip;
  f.frame = 0;
  f.dur = static_cast<int64_t>(secs * 25);
  f.secs = secs;
  f.fps = 25.0;
  f.targets = {Target{"127.0.0.1", 9000}};
  return f;
}

// A clip cue whose one message is `address` with int 1.
SchedClip cue(std::string id, int64_t frame, std::string address, int64_t dur = 1) {
  SchedClip c = clip(std::move(id), frame, dur);
  c.msgs = {msg(std::move(address))};
  return c;
}

// Resolume's "/connected" report for a clip, recorded at `at`.
void report_connected(uint32_t layer, uint32_t clip, int32_t value, EngineInstant at) {
  clip_state_tracker().track(
      OscPacket{OscMessage{clip_path(layer, clip) + "/connected", {OscValue{value}}}}, at);
}

// What a message is, in the words of these tests: "pos", "dir=<n>", "query", "connect" (a clip),
// "column" (a group's column) or its address.
std::string kind(const Sent& s) {
  const std::string& a = s.address;
  if (a.ends_with("/transport/position")) return "pos";
  if (a.ends_with("/playdirection"))
    return "dir=" + std::to_string(std::get<int32_t>(s.args[0].value));
  if (a.ends_with("/connected")) return "query";
  if (a.ends_with("/connect")) return a.starts_with("/composition/groups/") ? "column" : "connect";
  return a;
}
std::vector<std::string> kinds(const std::vector<Sent>& sent) {
  std::vector<std::string> out;
  for (const Sent& s : sent) out.push_back(kind(s));
  return out;
}
float position_value(const Sent& s) {
  return std::get<float>(s.args.at(0).value);
}

// The engine as a time source drives it: one tick per frame at an instant of the test's clock.
class Show {
 public:
  explicit Show(SchedFolder folder, bool internal = true) : rig(std::move(folder)) {
    rig.state.internal_source = internal;
  }
  // A tick at `frame`, `ms` after the start; a jump on the first tick, when asked, or when the
  // frame goes back.
  CueReport at(int64_t frame, int64_t ms, bool jump = false) {
    test_now() = kStart + std::chrono::milliseconds(ms);
    rig.state.frame_instant = test_now();
    const bool as_jump = jump || !prev_ || frame < *prev_;
    CueReport report = as_jump ? rig.jump(frame) : rig.advance(*prev_, frame);
    prev_ = frame;
    return report;
  }
  // Ticks every frame of [from, to] at 25 fps from `ms0`; the messages of the last one.
  std::vector<Sent> play(int64_t from, int64_t to, int64_t ms0 = 0) {
    for (int64_t f = from; f <= to; ++f) {
      take();
      at(f, ms0 + (f - from) * 40);
    }
    return take();
  }
  std::vector<Sent> take() { return std::exchange(rig.out.sent, {}); }
  const FollowState* state(const std::string& id) const {
    auto it = rig.state.follow_states.find(std::string_view(id));
    return it == rig.state.follow_states.end() ? nullptr : &it->second;
  }

  EngineRig rig;

 private:
  std::optional<int64_t> prev_;
};

class Follow : public ::testing::Test {
 protected:
  void SetUp() override { forget_group_layers(); }
};

TEST_F(Follow, FiredClipIsPlacedAndPlayedThenResentOnTheNextThreeFrames) {
  SchedFolder folder;
  folder.clips = {cue("cue", 0, clip_path(701, 1) + "/connect")};
  folder.follows = {follow("f", "cue", 701)};
  Show show(folder);

  show.at(0, 0);
  const std::vector<Sent> start = show.take();
  ASSERT_EQ(kinds(start), (std::vector<std::string>{"connect", "pos", "dir=2"}));
  EXPECT_EQ(start[1].address, clip_path(701, 1) + "/transport/position");
  EXPECT_FLOAT_EQ(position_value(start[1]), 0.001f / 10);
  EXPECT_EQ(show.state("f")->resends_left, 3);

  // The predicted position goes out again on each of the next three new frames, then nothing.
  for (int64_t f = 1; f <= 3; ++f) {
    show.at(f, f * 40);
    const std::vector<Sent> resend = show.take();
    ASSERT_EQ(kinds(resend), (std::vector<std::string>{"pos", "dir=2"})) << "frame " << f;
    EXPECT_NEAR(position_value(resend[0]), (f / 25.0 + 0.001) / 10, 1e-6);
  }
  show.at(4, 160);
  EXPECT_TRUE(show.take().empty());
  // The keep-alive: the play direction a second after the last one.
  show.play(5, 27, 200);
  show.at(28, 1120);
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"dir=2"}));
}

TEST_F(Follow, ClipWithoutKnownLengthStartsAtItsFirstFrame) {
  SchedFolder folder;
  folder.clips = {cue("cue", 0, clip_path(702, 1) + "/connect")};
  SchedFollow f = follow("f", "cue", 702, 1, 0.0);
  f.dur = 100;
  folder.follows = {f};
  Show show(folder);
  show.at(0, 0);
  const std::vector<Sent> start = show.take();
  ASSERT_EQ(kinds(start), (std::vector<std::string>{"connect", "pos", "dir=2"}));
  EXPECT_FLOAT_EQ(position_value(start[1]), 0.0f);
  EXPECT_FALSE(show.state("f")->ref_at.has_value());
}

struct DriftCase {
  const char* name;
  bool internal;
  int64_t drift_ms;             // how far ahead of the show the clip runs from frame 4 on
  std::vector<int64_t> placed;  // frames among 4..6 whose tick sent a position
};

TEST_F(Follow, DriftIsCorrectedAtTheToleranceOfTheSource) {
  const std::vector<DriftCase> cases = {
      {"internal clock, 4 ms: within 5 ms", true, 4, {}},
      {"internal clock, 6 ms: at once, then re-sent", true, 6, {4, 5, 6}},
      {"LTC, 20 ms: over 14 ms on two checks in a row", false, 20, {5}},
      {"LTC, 40 ms: over 2.5 x 14 ms, at once", false, 40, {4, 5, 6}},
  };
  uint32_t layer = 710;
  for (const DriftCase& c : cases) {
    SCOPED_TRACE(c.name);
    SchedFolder folder;
    folder.clips = {cue("cue", 0, clip_path(layer, 1) + "/connect")};
    folder.follows = {follow("f", "cue", layer)};
    ++layer;
    Show show(folder, c.internal);
    show.play(0, 3);
    std::vector<int64_t> placed;
    for (int64_t f = 4; f <= 6; ++f) {
      // The tick comes late by the drift: the clip, playing by itself, is that far ahead.
      show.at(f, f * 40 + c.drift_ms);
      for (const Sent& s : show.take()) {
        if (kind(s) == "pos") {
          placed.push_back(f);
          break;
        }
      }
    }
    EXPECT_EQ(placed, c.placed);
  }
}

TEST_F(Follow, LoopIsPausedInTheTailOfItsWindowUnlessACueTakesTheLayer) {
  // 100 frames at 25 fps: the tail is 2 frames, so the clip pauses on frame 98.
  for (bool displaced : {false, true}) {
    SCOPED_TRACE(displaced ? "another clip connects on the layer at 99" : "alone");
    const uint32_t layer = displaced ? 721 : 720;
    SchedFolder folder;
    folder.clips = {cue("cue", 0, clip_path(layer, 1) + "/connect")};
    if (displaced) folder.clips.push_back(cue("next", 99, clip_path(layer, 2) + "/connect"));
    folder.follows = {follow("f", "cue", layer, 1, 4.0)};
    Show show(folder);
    show.play(0, 97);
    show.at(98, 98 * 40);
    const std::vector<Sent> at_tail = show.take();
    if (displaced) {
      EXPECT_EQ(kinds(at_tail), std::vector<std::string>{});
      EXPECT_FALSE(show.state("f")->parked);
      continue;
    }
    ASSERT_EQ(kinds(at_tail), (std::vector<std::string>{"dir=1", "pos"}));
    EXPECT_FLOAT_EQ(position_value(at_tail[1]), static_cast<float>((98 / 25.0 + 0.001) / 4));
    EXPECT_TRUE(show.state("f")->parked);
    // Repeated once by the upkeep 15 to 100 ms later.
    follow_upkeep(show.rig.state, test_now() + 10ms, show.rig.out);
    EXPECT_TRUE(show.take().empty());
    follow_upkeep(show.rig.state, test_now() + 20ms, show.rig.out);
    EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"dir=1", "pos"}));
    follow_upkeep(show.rig.state, test_now() + 30ms, show.rig.out);
    EXPECT_TRUE(show.take().empty());
    // Past the window the state goes.
    show.at(99, 99 * 40);
    show.at(100, 100 * 40);
    EXPECT_EQ(show.state("f"), nullptr);
  }
}

struct GateCase {
  const char* name;
  std::optional<int64_t> report_ms;    // Resolume's "/connected" report, relative to the trigger
  int32_t value;                       // 3 connected, 1 not
  std::optional<int64_t> start_frame;  // frame whose tick starts the follow; none: given up
};

TEST_F(Follow, GroupGateStartsOnConfirmationOrSilenceAndGivesUpOnRefusal) {
  const std::vector<GateCase> cases = {
      {"confirmed 100 ms before the trigger", -100, 3, 1},
      {"a report 200 ms before is too old: started by silence", -200, 3, 4},
      {"no answer: four queries and 150 ms", std::nullopt, 0, 4},
      {"refused: queries until 1500 ms, then left alone", 20, 1, std::nullopt},
  };
  uint32_t layer = 730;
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    SchedFolder folder;
    folder.clips = {cue("col", 0, "/composition/groups/1/columns/2/connect")};
    SchedFollow g = follow("g", "col", layer);
    g.gate = true;
    g.group = 1;
    folder.follows = {g};
    Show show(folder);
    if (c.report_ms && *c.report_ms < 0) {
      report_connected(layer, 1, c.value, kStart + std::chrono::milliseconds(*c.report_ms));
    }
    show.at(0, 0);
    EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"column", "query"}));
    ASSERT_NE(show.state("g"), nullptr);
    EXPECT_TRUE(show.state("g")->gated);
    if (c.report_ms && *c.report_ms >= 0) {
      // Arrives 250 ms after our own connect at the latest: too soon to count as "not
      // connected", but Resolume has answered, so the gate does not start by silence.
      report_connected(layer, 1, c.value, kStart + std::chrono::milliseconds(*c.report_ms));
    }

    std::optional<int64_t> started;
    int queries = 1;
    for (int64_t f = 1; f <= 40 && !started; ++f) {
      show.at(f, f * 40);
      const std::vector<std::string> sent = kinds(show.take());
      if (sent == std::vector<std::string>{"query"}) {
        ++queries;
      } else if (!sent.empty()) {
        EXPECT_EQ(sent, (std::vector<std::string>{"pos", "dir=2"})) << "frame " << f;
        started = f;
      }
      if (!show.state("g")) break;
    }
    EXPECT_EQ(started, c.start_frame);
    if (c.start_frame) {
      EXPECT_FALSE(show.state("g")->gated);
      EXPECT_TRUE(group_has_layer(1, clip_path(layer, 1)));
    } else {
      EXPECT_EQ(show.state("g"), nullptr);
      EXPECT_TRUE(show.rig.state.ended_follows.contains("g"));
      EXPECT_TRUE(group_lacks_layer(1, clip_path(layer, 1)));
      EXPECT_GT(queries, 30);  // every 40 ms while waiting
    }
    ++layer;
  }
}

TEST_F(Follow, JumpIntoAnUnplayedClipRefiresItOnceAndPlacesTheGatedFollows) {
  SchedFolder folder;
  folder.clips = {cue("col", 0, "/composition/groups/5/columns/1/connect")};
  for (uint32_t layer : {741u, 742u}) {
    SchedFollow f = follow("j" + std::to_string(layer), "col", layer);
    f.gate = true;
    f.group = 5;
    folder.follows.push_back(f);
  }
  Show show(folder);
  const CueReport report = show.at(50, 0, true);
  const std::vector<Sent> sent = show.take();
  ASSERT_EQ(kinds(sent), (std::vector<std::string>{"column", "pos", "pos", "query", "query"}));
  EXPECT_EQ(sent[0].stamp, 0);
  EXPECT_EQ(sent[1].address, clip_path(741, 1) + "/transport/position");
  EXPECT_EQ(sent[2].address, clip_path(742, 1) + "/transport/position");
  EXPECT_FLOAT_EQ(position_value(sent[1]), static_cast<float>((50 / 25.0 + 0.001) / 10));
  EXPECT_EQ(report.ids, std::vector<std::string>{"col"});
  EXPECT_TRUE(show.rig.state.fired.contains("col"));

  // Playing on does not fire it again.
  show.at(51, 40);
  for (const Sent& s : show.take()) EXPECT_NE(kind(s), "column");
}

TEST_F(Follow, JumpIntoAClipThatPlaysLandsTheConnectedFollowWithoutRefiring) {
  SchedFolder folder;
  folder.clips = {cue("col", 0, "/composition/groups/6/columns/1/connect")};
  for (uint32_t layer : {751u, 752u}) {
    SchedFollow f = follow("j" + std::to_string(layer), "col", layer);
    f.gate = true;
    f.group = 6;
    folder.follows.push_back(f);
  }
  learn_group_member(6, clip_path(751, 1));
  report_connected(751, 1, 3, kStart - 1s);
  Show show(folder);
  const CueReport report = show.at(50, 0, true);
  const std::vector<Sent> sent = show.take();
  ASSERT_EQ(kinds(sent), (std::vector<std::string>{"pos", "dir=2"}));
  EXPECT_EQ(sent[0].address, clip_path(751, 1) + "/transport/position");
  EXPECT_TRUE(report.ids.empty());
  ASSERT_NE(show.state("j751"), nullptr);
  EXPECT_FALSE(show.state("j751")->gated);
  EXPECT_EQ(show.state("j752"), nullptr);
}

TEST_F(Follow, AnotherClipConnectedOnTheLayerEndsTheFollowUntilItsCueFiresAgain) {
  SchedFolder folder;
  folder.clips = {cue("cue", 0, clip_path(761, 1) + "/connect"),
                  cue("other", 10, clip_path(761, 2) + "/connect")};
  folder.follows = {follow("f", "cue", 761)};
  Show show(folder);
  show.play(0, 9);
  show.at(10, 400);
  EXPECT_EQ(kinds(show.take()), std::vector<std::string>{"connect"});  // only the other clip
  EXPECT_EQ(show.state("f"), nullptr);
  EXPECT_TRUE(show.rig.state.ended_follows.contains("f"));
  // Nothing more for the followed clip, not even the keep-alive a second later.
  for (int64_t f = 11; f <= 40; ++f) {
    show.at(f, f * 40);
    EXPECT_TRUE(show.take().empty()) << "frame " << f;
  }
  // A jump back to the cue fires it, and the clip is followed again.
  show.at(0, 2000, true);
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"connect", "pos", "dir=2"}));
  EXPECT_NE(show.state("f"), nullptr);
}

TEST_F(Follow, StopPausesThenConfirmsThreeTimes) {
  SchedFolder folder;
  folder.clips = {cue("cue", 0, clip_path(771, 1) + "/connect")};
  folder.follows = {follow("f", "cue", 771)};
  Show show(folder);
  show.play(0, 10);
  const EngineInstant stop = test_now() + 5ms;
  EXPECT_EQ(pause_follows(show.rig.state, show.rig.out, stop), std::vector<std::string>{"f"});
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"dir=1", "pos"}));

  std::vector<int64_t> confirmed_ms;
  for (int64_t ms = 0; ms <= 700; ++ms) {
    follow_upkeep(show.rig.state, stop + std::chrono::milliseconds(ms), show.rig.out);
    const std::vector<std::string> sent = kinds(show.take());
    if (sent.empty()) continue;
    EXPECT_EQ(sent, (std::vector<std::string>{"pos", "dir=2", "dir=1", "pos"}));
    confirmed_ms.push_back(ms);
  }
  EXPECT_EQ(confirmed_ms, (std::vector<int64_t>{50, 150, 600}));

  // Played again: placed where the show is, played, and reported as resumed.
  const CueReport resumed = show.at(11, 1000);
  EXPECT_EQ(resumed.resumed, std::vector<std::string>{"f"});
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"pos", "dir=2"}));
}

TEST_F(Follow, TakeoverDropsTheReferenceSoThatTheNextCheckPlacesAgain) {
  SchedFolder folder;
  folder.clips = {cue("cue", 0, clip_path(781, 1) + "/connect")};
  folder.follows = {follow("f", "cue", 781)};
  Show show(folder);
  show.play(0, 10);
  takeover_count.fetch_add(2);  // two takeovers between ticks: one re-placement
  show.at(11, 440);
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"pos", "dir=2"}));
  show.at(12, 480);
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"pos", "dir=2"}));  // a re-send
}

TEST_F(Follow, VarispeedHoldsTheClipPausedAndPlacesItOnEveryNewFrame) {
  SchedFolder folder;
  folder.clips = {cue("cue", 0, clip_path(782, 1) + "/connect")};
  folder.follows = {follow("f", "cue", 782)};
  Show show(folder, false);
  show.play(0, 10);
  show.rig.state.varispeed = true;
  show.at(11, 440);
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"dir=1", "pos"}));
  EXPECT_TRUE(show.state("f")->stepping);
  for (int64_t f = 12; f <= 14; ++f) {
    show.at(f, f * 40);
    const std::vector<Sent> sent = show.take();
    ASSERT_EQ(kinds(sent), std::vector<std::string>{"pos"}) << "frame " << f;
    EXPECT_FLOAT_EQ(position_value(sent[0]), static_cast<float>((f / 25.0 + 0.001) / 10));
  }
  show.rig.state.varispeed = false;
  show.at(15, 600);
  EXPECT_EQ(kinds(show.take()), (std::vector<std::string>{"pos", "dir=2"}));
  EXPECT_FALSE(show.state("f")->stepping);
}

TEST_F(Follow, StoppedClipOfUnknownLengthPlaysAgainWhenTheShowReachesWhereItWas) {
  SchedFolder folder;
  folder.clips = {cue("cue", 0, clip_path(783, 1) + "/connect")};
  SchedFollow f = follow("f", "cue", 783, 1, 0.0);
  f.dur = 500;
  folder.follows = {f};
  Show show(folder);
  show.play(0, 100);
  // Stopped 0.2 s after its frame last changed: Resolume played it on to frame 105.
  pause_follows(show.rig.state, show.rig.out, test_now() + 200ms);
  EXPECT_EQ(show.state("f")->frozen_frame, 105);
  show.take();
  std::vector<int64_t> played;
  for (int64_t frame = 101; frame <= 106; ++frame) {
    show.at(frame, 5000 + frame * 40);
    for (const Sent& s : show.take()) {
      if (kind(s) == "dir=2") played.push_back(frame);
    }
  }
  EXPECT_EQ(played, std::vector<int64_t>{105});
}

// The trace is set up once per process from TC_DEBUG_FOLLOW, so the scenario runs in a child
// process of its own with the variable set.
TEST(FollowTraceDeathTest, EachDriftCheckWritesOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test from its start as well: it finds the file named by the parent.
  std::optional<TempDir> dir;
  std::string file;
  if (const char* inherited = std::getenv("TC_DEBUG_FOLLOW")) {
    file = inherited;
  } else {
    dir.emplace();
    file = (dir->path() / "trace.txt").string();
    ::setenv("TC_DEBUG_FOLLOW", file.c_str(), 1);
  }
  EXPECT_EXIT(
      {
        SchedFolder folder;
        folder.clips = {cue("cue", 0, clip_path(784, 1) + "/connect")};
        folder.follows = {follow("f", "cue", 784)};
        Show show(folder);
        show.play(0, 1);
        show.at(2, 80 + 6);  // 6 ms ahead: corrected
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("TC_DEBUG_FOLLOW");
  const std::string text = read_file(file);
  const std::vector<std::string> expected = {
      "F f f=1 xf=1.000 sm=false off=0.0000 tol=0.0050 again=false per=false ref=false rs=true "
      "rough=false unsure=false",
      "F f f=2 xf=2.000 sm=false off=0.0060 tol=0.0050 again=true per=false ref=false rs=true "
      "rough=false unsure=false"};
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // "<seconds, four decimals> <text>"
    const size_t blank = line.find(' ');
    EXPECT_EQ(blank, 6u) << line;
    lines.push_back(line.substr(blank + 1));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  EXPECT_EQ(lines, expected);
}

// ------------------------------------------------ stopped scrubbing

std::shared_ptr<const Schedule> internal_schedule(SchedFolder folder) {
  auto schedule = std::make_shared<Schedule>();
  schedule->mode = "internal";
  schedule->internal_folder = folder.id;
  schedule->folders.push_back(std::move(folder));
  return schedule;
}

TEST_F(Follow, StoppedScrubPlacesEachFollowedClipOncePerFrame) {
  SchedFolder folder;
  folder.id = "show";
  folder.clips = {cue("cue", 0, clip_path(791, 1) + "/connect"),
                  cue("cue2", 0, clip_path(792, 1) + "/connect")};
  // One follow with a state (stopped), one whose clip Resolume reports connected but that the
  // engine never started.
  folder.follows = {follow("a", "cue", 791), follow("b", "cue2", 792)};
  auto schedule = internal_schedule(folder);
  const SchedFolder& live = schedule->folders.front();
  CueEngineState state = new_engine_state();
  state.internal_source = true;
  RecordingOutput out;
  EngineEnv env;
  env.now = &read_test_now;
  ForgetList forget;
  PrefireMarks marks;
  env.forget = &forget;
  env.prefire = &marks;

  test_now() = kStart;
  state.frame_instant = kStart;
  SchedFolder only_a = live;
  only_a.follows.pop_back();
  only_a.clips.pop_back();
  auto schedule_a = internal_schedule(only_a);
  engine_tick(state, schedule_a, schedule_a->folders.front(), 0,
              TickContext{false, 0, 0, 0, true, true}, out, env);
  ASSERT_TRUE(state.follow_states.contains("a"));
  pause_follows(state, out, kStart + 40ms);
  report_connected(792, 1, 3, kStart);
  out.sent.clear();

  auto scrub = [&](uint64_t frame, int64_t ms) {
    stopped_scrub_pass(state, schedule, false, frame, kStart + std::chrono::milliseconds(ms), out);
    std::vector<std::string> placed;
    for (const Sent& s : std::exchange(out.sent, {})) {
      EXPECT_EQ(kind(s), "pos");
      placed.push_back(s.address.substr(0, s.address.find("/transport")));
    }
    return placed;
  };
  const std::vector<std::string> both = {clip_path(791, 1), clip_path(792, 1)};
  EXPECT_EQ(scrub(100, 100), both);
  EXPECT_EQ(scrub(100, 120), std::vector<std::string>{});
  EXPECT_EQ(scrub(101, 140), both);
  EXPECT_EQ(state.follow_states.at("a").scrub_frame, 101);
  // The stopped follow confirms the new position, not the old one.
  EXPECT_EQ(state.follow_states.at("a").stop_msgs.back().args[0].value,
            OscArg::Float(static_cast<float>((101 / 25.0 + 0.001) / 10)).value);

  // Not while an LTC reader is registered, nor in mode "ltc".
  stopped_scrub_pass(state, schedule, true, 150, kStart + 200ms, out);
  EXPECT_TRUE(out.sent.empty());
  auto ltc = std::make_shared<Schedule>(*schedule);
  ltc->mode = "ltc";
  stopped_scrub_pass(state, ltc, false, 150, kStart + 220ms, out);
  EXPECT_TRUE(out.sent.empty());
}

}  // namespace
}  // namespace orv::test
