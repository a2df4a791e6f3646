// The "tc-clock" thread's passes, driven one by one on an injected clock: frames from the
// anchor, the engine ticks it runs, its events, and the creation of the thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "timecode/clock_snapshot.h"
#include "timecode/clock_thread.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Every message the engine hands to the wire, by address.
class RecordingOutput final : public EngineOutput {
 public:
  bool send(const SchedMsg& msg) override {
    sent.push_back(msg.address);
    return true;
  }
  std::vector<std::string> sent;
};

SchedMsg msg(std::string address) {
  return SchedMsg{"127.0.0.1", 9, std::move(address), {}};
}

SchedClip clip(int64_t frame) {
  return SchedClip{.id = "c" + std::to_string(frame),
                   .frame = frame,
                   .msgs = {msg("/c" + std::to_string(frame))}};
}

// One folder "f" with a clip on each of `frames` and, when `hold_dur` > 0, a hold "h" at 0.
std::shared_ptr<const Schedule> internal_schedule(std::vector<int64_t> frames,
                                                  int64_t hold_dur = 0) {
  Schedule s;
  s.mode = "internal";
  s.internal_folder = "f";
  SchedFolder folder;
  folder.id = "f";
  for (int64_t f : frames) folder.clips.push_back(clip(f));
  if (hold_dur > 0) {
    folder.holds.push_back(SchedHold{
        .id = "h", .frame = 0, .dur = hold_dur, .down = {msg("/down")}, .up = {msg("/up")}});
  }
  s.folders.push_back(std::move(folder));
  normalize_schedule(s);
  return std::make_shared<const Schedule>(std::move(s));
}

std::vector<int64_t> frames_from(int64_t first, int64_t last) {
  std::vector<int64_t> out;
  for (int64_t f = first; f <= last; ++f) out.push_back(f);
  return out;
}

struct Emitted {
  std::string name;
  json payload;
  ClockInstant at;
};

// A clock loop over its own transport, anchor, schedule and event list.
struct ClockRig {
  TransportState t;
  ClockAnchorCell anchor;
  const ClockInstant t0 = ClockInstant{} + 100h;
  ClockInstant now = t0;
  std::function<void()> on_now;  // runs inside the loop's next reading of the clock
  std::shared_ptr<const Schedule> schedule;
  bool ltc_reader = false;
  std::vector<Emitted> events;
  RecordingOutput out;
  std::unique_ptr<ClockLoop> loop;

  explicit ClockRig(uint64_t fps = 25, uint64_t position = 0) {
    t.fps = fps;
    t.position = position;
    ClockEnv env;
    env.transport = &t;
    env.anchor = &anchor;
    env.now = [this] {
      if (auto hook = std::exchange(on_now, nullptr)) hook();
      return now;
    };
    env.schedule = [this] { return schedule; };
    env.ltc_reader = [this] { return ltc_reader; };
    env.emit = [this](std::string_view name, std::string_view payload) {
      events.push_back({std::string(name), json::parse(payload), now});
    };
    env.out = &out;
    loop = std::make_unique<ClockLoop>(std::move(env));
  }

  ClockInstant pass_at(std::chrono::nanoseconds since_t0) {
    now = t0 + since_t0;
    return loop->pass();
  }
  // The events of this name emitted since the last call, taken out of the list.
  std::vector<json> take(const std::string& name) {
    std::vector<json> found;
    std::erase_if(events, [&](const Emitted& e) {
      if (e.name != name) return false;
      found.push_back(e.payload);
      return true;
    });
    return found;
  }
  std::vector<std::string> take_sent() { return std::exchange(out.sent, {}); }
};

json cues(int64_t frame, std::vector<std::string> ids, int64_t gap) {
  return {{"folder", "f"}, {"frame", frame},          {"ids", ids},
          {"gap", gap},    {"down", json::array()},   {"up", json::array()},
          {"held", 0},     {"paused", json::array()}, {"resumed", json::array()}};
}

json released(std::vector<std::string> up) {
  return {{"folder", ""},
          {"frame", 0},
          {"ids", json::array()},
          {"gap", 0},
          {"down", json::array()},
          {"up", up},
          {"held", 0},
          {"paused", json::array()},
          {"resumed", json::array()}};
}

std::vector<std::string> clip_ids(int64_t first, int64_t last) {
  std::vector<std::string> ids;
  for (int64_t f = first; f <= last; ++f) ids.push_back("c" + std::to_string(f));
  return ids;
}

TEST(ClockLoop, CountsFramesFromTheAnchorAndTicksOncePerNewFrame) {
  ClockRig rig(25, 100);
  rig.schedule = internal_schedule(frames_from(100, 130));
  rig.t.running = true;

  rig.pass_at(0ms);  // the start: frame 100 at once, as a jump
  EXPECT_EQ(rig.t.position.load(), 100u);
  ASSERT_EQ(rig.take("clock-cues"), std::vector<json>{cues(100, {"c100"}, 0)});
  EXPECT_EQ(rig.take_sent(), std::vector<std::string>{"/c100"});
  ASSERT_TRUE(rig.anchor.load().instant);
  EXPECT_EQ(*rig.anchor.load().instant, rig.t0);

  rig.pass_at(39ms);
  EXPECT_TRUE(rig.take("clock-cues").empty());
  rig.pass_at(40ms);
  EXPECT_EQ(rig.t.position.load(), 101u);
  EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(101, {"c101"}, 1)});
  EXPECT_EQ(rig.take_sent(), std::vector<std::string>{"/c101"});

  // A late pass catches up from the anchor: every clip passed in between fires, in order.
  rig.pass_at(1s);
  EXPECT_EQ(rig.t.position.load(), 125u);
  EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(125, clip_ids(102, 125), 24)});
  EXPECT_EQ(rig.take_sent().size(), 24u);
}

TEST(ClockLoop, RunningWakesAtTheNextFrameWhenThatComesBeforeThePoll) {
  ClockRig rig(25, 0);
  rig.t.running = true;
  const struct {
    std::chrono::nanoseconds at;
    std::chrono::nanoseconds wake;
  } cases[] = {
      {0ms, 1ms}, {38ms, 39ms}, {39'500us, 40ms}, {40ms, 41ms}, {79'999'999ns, 80ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rig.pass_at(c.at) - rig.t0, c.wake) << c.at.count();
  }
  rig.t.running = false;
  EXPECT_EQ(rig.pass_at(100ms) - rig.t0, 110ms);
}

TEST(ClockLoop, SeekWhileRunningReanchorsAndJumpsEvenOneFrameBack) {
  ClockRig rig(25, 100);
  rig.schedule = internal_schedule(frames_from(95, 130));
  rig.t.running = true;
  rig.pass_at(0ms);
  rig.pass_at(40ms);
  rig.take("clock-cues");

  tc_seek(100, std::nullopt, rig.t);
  EXPECT_FALSE(rig.t.scrub_requested.load());  // no scrub while running
  rig.pass_at(45ms);
  EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(100, {"c100"}, 0)});
  EXPECT_EQ(*rig.anchor.load().instant, rig.t0 + 45ms);
  rig.pass_at(85ms);
  EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(101, {"c101"}, 1)});

  tc_seek(120, false, rig.t);
  rig.pass_at(86ms);
  EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(120, {"c120"}, 0)});
}

TEST(ClockLoop, RateChangeReanchorsAtTheCurrentFrameWithoutAJump) {
  ClockRig rig(25, 0);
  rig.schedule = internal_schedule(frames_from(0, 20));
  rig.t.running = true;
  rig.pass_at(0ms);
  rig.pass_at(400ms);  // frame 10
  rig.take("clock-cues");

  tc_set_fps(50, rig.t);
  rig.pass_at(410ms);  // re-anchored at 10, the frame it already played: nothing fires
  EXPECT_EQ(rig.anchor.load().frame, 10u);
  EXPECT_EQ(rig.anchor.load().fps, 50u);
  EXPECT_TRUE(rig.take("clock-cues").empty());
  rig.pass_at(430ms);  // 20 ms at 50 fps
  EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(11, {"c11"}, 1)});
}

// A seek stored after the clock took the request flags but before it published its frame used
// to be overwritten by that frame, and the next pass re-anchored at the clock's old place.
TEST(ClockLoop, SeekLandingWhileTheClockPublishesItsFrameIsNotLost) {
  // 500: far away; 1: the frame the clock is about to publish; 0: the very value the clock
  // expects to find in `position`, so that only the raised flag tells the seek happened.
  for (uint64_t target : {500, 1, 0}) {
    ClockRig rig(25, 0);
    rig.schedule = internal_schedule({0, 1, 500});
    rig.t.running = true;
    rig.pass_at(0ms);
    rig.take("clock-cues");

    rig.on_now = [&] { tc_seek(target, false, rig.t); };
    rig.pass_at(40ms);
    EXPECT_EQ(rig.t.position.load(), target) << target;

    rig.take("clock-cues");
    rig.pass_at(41ms);
    EXPECT_EQ(rig.t.position.load(), target) << target;
    const auto reported = rig.take("clock-cues");
    ASSERT_EQ(reported.size(), 1u) << target;
    EXPECT_EQ(reported[0]["frame"], target);
    EXPECT_EQ(reported[0]["gap"], 0) << "the seek's tick is a jump";
  }
}

TEST(ClockLoop, StopReleasesHoldsOnceAndStartResumesWithAJump) {
  ClockRig rig(25, 0);
  rig.schedule = internal_schedule({}, 1000);
  rig.t.running = true;
  rig.pass_at(0ms);
  EXPECT_EQ(rig.take_sent(), std::vector<std::string>{"/down"});
  EXPECT_EQ(rig.take("clock-cues")[0]["down"], json{"h"});
  rig.pass_at(200ms);
  rig.take("timecode-tick");

  tc_stop(rig.t);
  rig.pass_at(201ms);
  EXPECT_FALSE(rig.anchor.load().instant);
  EXPECT_EQ(rig.take_sent(), std::vector<std::string>{"/up"});
  EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{released({"h"})});
  const auto final_ticks = rig.take("timecode-tick");
  ASSERT_EQ(final_ticks.size(), 1u);
  EXPECT_EQ(final_ticks[0]["total_frames"], 5);
  EXPECT_EQ(final_ticks[0]["running"], false);

  for (auto at : {211ms, 221ms, 500ms}) rig.pass_at(at);
  EXPECT_TRUE(rig.events.empty()) << "no repeated tick or release while stopped";
  EXPECT_TRUE(rig.take_sent().empty());
  EXPECT_EQ(rig.t.position.load(), 5u);

  rig.t.running = true;
  rig.pass_at(510ms);  // resumes where it stopped, as a jump: the hold is pressed again
  EXPECT_EQ(rig.t.position.load(), 5u);
  EXPECT_EQ(rig.take_sent(), std::vector<std::string>{"/down"});
}

TEST(ClockLoop, WithoutAPlayableScheduleHoldsAreReleasedOnceAndTheClockCountsOn) {
  const struct {
    const char* name;
    std::function<void(ClockRig&)> leave;
  } cases[] = {
      {"mode ltc",
       [](ClockRig& rig) {
         Schedule s = *rig.schedule;
         s.mode = "ltc";
         rig.schedule = std::make_shared<const Schedule>(std::move(s));
       }},
      {"an LTC reader registered", [](ClockRig& rig) { rig.ltc_reader = true; }},
      {"no internal folder",
       [](ClockRig& rig) {
         Schedule s = *rig.schedule;
         s.internal_folder.reset();
         rig.schedule = std::make_shared<const Schedule>(std::move(s));
       }},
      {"the schedule cleared", [](ClockRig& rig) { rig.schedule = nullptr; }},
  };
  for (const auto& c : cases) {
    ClockRig rig(25, 0);
    rig.schedule = internal_schedule(frames_from(0, 100), 1000);
    rig.t.running = true;
    rig.pass_at(0ms);
    rig.take("clock-cues");
    rig.take_sent();

    c.leave(rig);
    rig.pass_at(40ms);
    EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{released({"h"})}) << c.name;
    EXPECT_EQ(rig.take_sent(), std::vector<std::string>{"/up"}) << c.name;

    rig.pass_at(400ms);
    rig.pass_at(800ms);
    EXPECT_EQ(rig.t.position.load(), 20u) << c.name;
    EXPECT_TRUE(rig.take("clock-cues").empty()) << c.name;
    EXPECT_TRUE(rig.take_sent().empty()) << c.name;
    EXPECT_FALSE(rig.take("timecode-tick").empty()) << c.name;
  }
}

// The fault: with the internal folder gone for a while, the first tick after it came back was a
// normal advance over the whole absence: after 2 s it fired the 50 clips passed meanwhile in
// one tick. It is a jump; the clock's jump fires only what lies under the playhead.
TEST(ClockLoop, APlayableScheduleThatComesBackIsAJumpNotAnAdvanceOverTheAbsence) {
  const struct {
    const char* name;
    std::function<void(ClockRig&)> leave;
  } cases[] = {
      {"the internal folder missing",
       [](ClockRig& rig) {
         Schedule s = *rig.schedule;
         s.internal_folder = "gone";
         rig.schedule = std::make_shared<const Schedule>(std::move(s));
       }},
      {"no internal folder",
       [](ClockRig& rig) {
         Schedule s = *rig.schedule;
         s.internal_folder.reset();
         rig.schedule = std::make_shared<const Schedule>(std::move(s));
       }},
      {"mode ltc",
       [](ClockRig& rig) {
         Schedule s = *rig.schedule;
         s.mode = "ltc";
         rig.schedule = std::make_shared<const Schedule>(std::move(s));
       }},
      {"an LTC reader registered", [](ClockRig& rig) { rig.ltc_reader = true; }},
      {"the schedule cleared", [](ClockRig& rig) { rig.schedule = nullptr; }},
  };
  for (const auto& c : cases) {
    ClockRig rig(25, 0);
    const std::shared_ptr<const Schedule> playable = internal_schedule(frames_from(0, 200));
    rig.schedule = playable;
    rig.t.running = true;
    rig.pass_at(0ms);
    rig.pass_at(40ms);
    EXPECT_EQ(rig.take("clock-cues"), (std::vector<json>{cues(0, {"c0"}, 0), cues(1, {"c1"}, 1)}))
        << c.name;
    rig.take_sent();

    c.leave(rig);
    for (int ms = 80; ms <= 2000; ms += 40) rig.pass_at(std::chrono::milliseconds(ms));
    EXPECT_TRUE(rig.take_sent().empty()) << c.name;

    rig.schedule = playable;
    rig.ltc_reader = false;
    rig.pass_at(2080ms);
    EXPECT_EQ(rig.t.position.load(), 52u) << c.name;
    EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(52, {"c52"}, 0)}) << c.name;
    EXPECT_EQ(rig.take_sent(), std::vector<std::string>{"/c52"}) << c.name;
    rig.pass_at(2120ms);
    EXPECT_EQ(rig.take("clock-cues"), std::vector<json>{cues(53, {"c53"}, 1)}) << c.name;
  }
}

TEST(ClockLoop, TimecodeTickComesAtMostEvery16ms) {
  ClockRig rig(30, 0);
  rig.t.running = true;
  for (auto at = 0ms; at <= 500ms; at += 1ms) rig.pass_at(at);
  std::vector<ClockInstant> emitted;
  for (const auto& e : rig.events) {
    if (e.name == "timecode-tick") emitted.push_back(e.at);
  }
  ASSERT_GE(emitted.size(), 30u);
  for (size_t i = 1; i < emitted.size(); ++i) {
    EXPECT_GE(emitted[i] - emitted[i - 1], 16ms);
    EXPECT_LE(emitted[i] - emitted[i - 1], 17ms);
  }
  EXPECT_EQ(rig.events.back().payload["total_frames"], 14);  // 496 ms at 30 fps
}

TEST(ClockLoop, ScrubRequestsWhileStoppedAreServedAtMostEvery16ms) {
  ClockRig rig(25, 0);
  tc_seek(10, std::nullopt, rig.t);
  EXPECT_EQ(rig.pass_at(10ms) - rig.t0, 12ms) << "a waiting scrub polls every 2 ms";
  EXPECT_TRUE(rig.t.scrub_requested.load());
  EXPECT_EQ(rig.pass_at(16ms) - rig.t0, 26ms);
  EXPECT_FALSE(rig.t.scrub_requested.load());

  tc_seek(20, std::nullopt, rig.t);
  tc_seek(30, std::nullopt, rig.t);  // two within 16 ms: one pass, at the later place
  rig.pass_at(20ms);
  EXPECT_TRUE(rig.t.scrub_requested.load());
  rig.pass_at(32ms);
  EXPECT_FALSE(rig.t.scrub_requested.load());
  EXPECT_EQ(rig.t.position.load(), 30u);

  tc_seek(40, std::nullopt, rig.t);
  rig.t.running = true;  // a start drops the waiting scrub and plays from the seek
  rig.pass_at(40ms);
  EXPECT_FALSE(rig.t.scrub_requested.load());
  EXPECT_EQ(rig.t.position.load(), 40u);
}

TEST(ClockThreadOnce, AFailedCreationIsReportedAndTheNextStartTriesAgain) {
  ClockThreadOnce once;
  TransportState t;
  int attempts = 0;
  auto failing = [&]() -> Status {
    ++attempts;
    return Error{"Resource temporarily unavailable"};
  };
  auto working = [&]() -> Status {
    ++attempts;
    return {};
  };

  EXPECT_EQ(once.start(t, failing).error(),
            "cannot start the clock thread: Resource temporarily unavailable");
  EXPECT_FALSE(t.running.load()) << "no thread, so the clock does not run";
  EXPECT_TRUE(once.start(t, working).ok());
  EXPECT_TRUE(t.running.load());
  EXPECT_EQ(attempts, 2);

  t.running = false;
  EXPECT_TRUE(once.start(t, failing).ok()) << "one thread per process";
  EXPECT_TRUE(t.running.load());
  EXPECT_EQ(attempts, 2);
}

// The clock on a thread of its own against commands and snapshot readers on another, as the
// event loop and the consumers of the time use it.
TEST(ClockRace, SeeksFromAnotherThreadAreServedAndSnapshotsStayInTheirFrame) {
  TransportState t;
  ClockAnchorCell anchor;
  t.fps = 120;
  t.running = true;
  ClockEnv env;
  env.transport = &t;
  env.anchor = &anchor;
  env.schedule = [] { return std::shared_ptr<const Schedule>(); };
  env.ltc_reader = [] { return false; };
  env.emit = [](std::string_view, std::string_view) {};
  RecordingOutput out;
  env.out = &out;
  std::atomic<bool> stop{false};
  std::thread clock([&] {
    ClockLoop loop(env);
    while (!stop) std::this_thread::sleep_until(loop.pass());
  });

  for (uint64_t target = 10'000; target <= 1'000'000; target += 10'000) {
    tc_seek(target, false, t);
    if (target % 30'000 == 0) tc_set_fps(target % 60'000 == 0 ? 120 : 100, t);
    // Served: the clock re-anchored at the seek and plays on from it.
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (anchor.load().frame != target && std::chrono::steady_clock::now() < give_up) {
      const ClockSnapshot s =
          make_clock_snapshot(read_clock(t, anchor), std::chrono::steady_clock::now());
      ASSERT_GE(s.pos, static_cast<double>(s.frame));
      ASSERT_LE(s.pos, static_cast<double>(s.frame) + 0.999);
      std::this_thread::yield();
    }
    ASSERT_EQ(anchor.load().frame, target) << "the seek was not served";
    const uint64_t position = t.position.load();
    ASSERT_GE(position, target);
    ASSERT_LT(position, target + 1'000);
  }
  stop = true;
  clock.join();
}

}  // namespace
}  // namespace orv
