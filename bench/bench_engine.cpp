// What one engine tick costs, with a sink that counts messages instead of sending them, over
// shows of 1k, 10k and 50k clips (plus 500 holds and 200 ramps of 8 keyframes): a steady
// one-frame advance near the start, the middle and the end of the folder, a jump with catch-up
// to random places, and a jump backwards. A steady tick must cost about the same wherever the
// playhead is: compare the start, middle and end rows of one size. The first tick after a push
// must cost about a steady tick (at most twice). The follow rows add 50 or 200 followed clips
// playing in step with the show (drift checks, keep-alives) to 10k clips.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "cue_sched/schedule_index.h"
#include "cue_sched/schedule_slot.h"
#include "timecode/engine.h"
#include "timecode/prefire.h"

namespace {

using namespace orv;

constexpr int64_t kClipSpacing = 3;  // one clip every 3 frames: a busy show

SchedMsg message(const std::string& address, OscArg arg) {
  return SchedMsg{"10.0.0.5", 7000, address, {std::move(arg)}};
}

std::shared_ptr<const Schedule> make_show(int clips) {
  SchedFolder folder;
  folder.id = "show";
  folder.offset = 90000;
  const int64_t length = clips * kClipSpacing;
  for (int i = 0; i < clips; ++i) {
    SchedClip c;
    c.id = "clip" + std::to_string(i);
    c.frame = i * kClipSpacing;
    c.dur = 1 + i % 50;
    c.strict = i % 10 == 0;
    const std::string layer = std::to_string(1 + i % 8);
    c.msgs = {message("/composition/layers/" + layer + "/clips/" + std::to_string(1 + i % 40) +
                          "/connect",
                      OscArg::Int(1)),
              message("/cue/" + std::to_string(i), OscArg::Str("go"))};
    folder.clips.push_back(std::move(c));
  }
  for (int i = 0; i < 500; ++i) {
    SchedHold h;
    h.id = "hold" + std::to_string(i);
    h.frame = length * i / 500;
    h.dur = 40;
    h.down = {message("/hold/" + std::to_string(i), OscArg::Int(1))};
    h.up = {message("/hold/" + std::to_string(i), OscArg::Int(0))};
    folder.holds.push_back(std::move(h));
  }
  for (int i = 0; i < 200; ++i) {
    SchedRamp r;
    r.id = "ramp" + std::to_string(i);
    r.frame = length * i / 200;
    r.dur = 120;
    r.address = "/composition/layers/1/video/opacity";
    r.targets = {Target{"10.0.0.5", 7000}};
    r.norm = true;
    for (int k = 0; k < 8; ++k) r.kf.push_back(Kf{k / 7.0, (k % 2) * 100.0});
    folder.ramps.push_back(std::move(r));
  }
  Schedule schedule;
  schedule.folders.push_back(std::move(folder));
  normalize_schedule(schedule);
  return std::make_shared<const Schedule>(std::move(schedule));
}

const std::shared_ptr<const Schedule>& show(int clips) {
  static std::map<int, std::shared_ptr<const Schedule>> shows;
  auto& s = shows[clips];
  if (!s) s = make_show(clips);
  return s;
}

struct Ticker {
  explicit Ticker(std::shared_ptr<const Schedule> s) : schedule(std::move(s)) {
    env.forget = &forget;
    env.prefire = &marks;
  }
  CueReport tick(int64_t frame, const TickContext& ctx) {
    return engine_tick(state, schedule, schedule->folders.front(), frame, ctx, sink, env);
  }
  std::shared_ptr<const Schedule> schedule;
  CueEngineState state = new_engine_state();
  uint32_t sent = 0;
  CountingOutput sink{sent};
  ForgetList forget;
  PrefireMarks marks;
  EngineEnv env;
};

// Steady play of a 2000-frame stretch at a tenth, half or nine tenths of the show.
void BM_SteadyAdvance(benchmark::State& bench) {
  const int clips = static_cast<int>(bench.range(0));
  const int64_t length = clips * kClipSpacing;
  const int64_t start = length * bench.range(1) / 100;
  constexpr int64_t kStretch = 2000;
  Ticker t(show(clips));
  int64_t frame = start;
  t.tick(frame, TickContext{false, frame, frame, 0, true, true});
  int64_t ticks = 0;
  for (auto _ : bench) {
    if (frame - start >= kStretch) {
      bench.PauseTiming();
      frame = start;
      t.state.fired.clear();
      t.tick(frame, TickContext{false, frame, frame, 0, true, true});
      bench.ResumeTiming();
    }
    ++frame;
    benchmark::DoNotOptimize(
        t.tick(frame, TickContext{false, frame - 76, frame - 1, 1, false, false}));
    ++ticks;
  }
  bench.counters["msgs/tick"] = benchmark::Counter(static_cast<double>(t.sent) / ticks);
}
BENCHMARK(BM_SteadyAdvance)
    ->ArgNames({"clips", "at%"})
    ->ArgsProduct({{1000, 10000, 50000}, {10, 50, 90}})
    ->Unit(benchmark::kMicrosecond);

// A seek anywhere: the fired set is forgotten and every clip of the last 75 frames catches up.
void BM_JumpWithCatchUp(benchmark::State& bench) {
  const int clips = static_cast<int>(bench.range(0));
  const int64_t length = clips * kClipSpacing;
  Ticker t(show(clips));
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<int64_t> place(0, length);
  int64_t ticks = 0;
  for (auto _ : bench) {
    const int64_t frame = place(rng);
    t.state.fired.clear();
    benchmark::DoNotOptimize(t.tick(frame, TickContext{true, frame - 75, frame, 0, true, true}));
    ++ticks;
  }
  bench.counters["msgs/tick"] = benchmark::Counter(static_cast<double>(t.sent) / ticks);
}
BENCHMARK(BM_JumpWithCatchUp)
    ->ArgName("clips")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

// Back by 500 frames and forward again, from the middle of the show: holds released, ramps
// reset, clips under the playhead fired again.
void BM_BackwardJump(benchmark::State& bench) {
  const int clips = static_cast<int>(bench.range(0));
  const int64_t middle = clips * kClipSpacing / 2;
  Ticker t(show(clips));
  bool back = false;
  int64_t ticks = 0;
  for (auto _ : bench) {
    const int64_t frame = back ? middle - 500 : middle;
    back = !back;
    t.state.fired.clear();
    benchmark::DoNotOptimize(t.tick(frame, TickContext{true, frame - 75, frame, 0, true, true}));
    ++ticks;
  }
  bench.counters["msgs/tick"] = benchmark::Counter(static_cast<double>(t.sent) / ticks);
}
BENCHMARK(BM_BackwardJump)
    ->ArgName("clips")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

// The first tick after a push during play, as the clock thread meets it: the schedule it played
// was replaced through the schedule command (which builds the new one's index before the swap),
// and the tick drops its reference to the old one and plays the new one. Compare with a steady
// tick of the same size (BM_SteadyAdvance): the target is at most twice its cost.
void BM_FirstTickAfterAPush(benchmark::State& bench) {
  const int clips = static_cast<int>(bench.range(0));
  const Schedule& base = *show(clips);
  const EngineHooks quiet{[](std::vector<std::string>) {}, [](const std::vector<SchedFolder>&) {}};
  ScheduleSlot slot;
  ltc_set_schedule(Schedule(base), slot, quiet);
  std::shared_ptr<const Schedule> playing = slot.current();
  Ticker t(playing);
  const int64_t start = clips * kClipSpacing / 2;
  int64_t frame = start;
  t.tick(frame, TickContext{false, frame, frame, 0, true, true});
  for (auto _ : bench) {
    bench.PauseTiming();
    ltc_set_schedule(Schedule(base), slot, quiet);  // the push, on the command's thread
    if (frame - start >= 2000) {
      frame = start;
      t.state.fired.clear();
    }
    bench.ResumeTiming();
    playing = slot.current();
    ++frame;
    benchmark::DoNotOptimize(engine_tick(t.state, playing, playing->folders.front(), frame,
                                         TickContext{false, frame - 76, frame - 1, 1, false, false},
                                         t.sink, t.env));
  }
}
BENCHMARK(BM_FirstTickAfterAPush)
    ->ArgName("clips")
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(60)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The same without the push's own work: two sealed copies of the show take turns in the slot,
// so that what is timed is only what the tick does differently after a swap (its new index,
// its reference to the old schedule), with the caches the push would otherwise have flushed.
void BM_FirstTickAfterASwap(benchmark::State& bench) {
  const int clips = static_cast<int>(bench.range(0));
  const std::shared_ptr<const Schedule> copies[2] = {seal_schedule(Schedule(*show(clips))),
                                                     seal_schedule(Schedule(*show(clips)))};
  ScheduleSlot slot;
  slot.install(copies[0]);
  std::shared_ptr<const Schedule> playing = slot.current();
  Ticker t(playing);
  const int64_t start = clips * kClipSpacing / 2;
  int64_t frame = start;
  t.tick(frame, TickContext{false, frame, frame, 0, true, true});
  size_t turn = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    turn = 1 - turn;
    slot.install(copies[turn]);
    if (frame - start >= 2000) {
      frame = start;
      t.state.fired.clear();
    }
    bench.ResumeTiming();
    playing = slot.current();
    ++frame;
    benchmark::DoNotOptimize(engine_tick(t.state, playing, playing->folders.front(), frame,
                                         TickContext{false, frame - 76, frame - 1, 1, false, false},
                                         t.sink, t.env));
  }
}
BENCHMARK(BM_FirstTickAfterASwap)
    ->ArgName("clips")
    ->Arg(10000)
    ->Arg(50000)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The show of `clips` clips with `follows` followed clips, all started by one cue at
// kFollowStart and following for 3000 frames.
constexpr int64_t kFollowStart = 15000;

std::shared_ptr<const Schedule> make_follow_show(int clips, int follows) {
  Schedule schedule = *show(clips);
  SchedFolder& folder = schedule.folders.front();
  SchedClip cue;
  cue.id = "followcue";
  cue.frame = kFollowStart;
  cue.msgs = {message("/composition/columns/900/select", OscArg::Int(1))};
  folder.clips.push_back(std::move(cue));
  for (int i = 0; i < follows; ++i) {
    SchedFollow f;
    f.id = "follow" + std::to_string(i);
    f.src = "followcue";
    f.frame = kFollowStart;
    f.dur = 3000;
    f.layer = static_cast<uint32_t>(100 + i);
    f.clip = 1;
    f.fps = 25.0;
    f.secs = 120.0;
    f.targets = {Target{"10.0.0.5", 7000}};
    folder.follows.push_back(std::move(f));
  }
  normalize_schedule(schedule);
  return std::make_shared<const Schedule>(std::move(schedule));
}

EngineInstant& bench_now() {
  static EngineInstant now = EngineInstant{} + std::chrono::hours(1);
  return now;
}

// Steady play with every follow running: per tick a drift check per follow, and once a second
// its keep-alive.
void BM_SteadyFollows(benchmark::State& bench) {
  const int clips = static_cast<int>(bench.range(0));
  const int follows = static_cast<int>(bench.range(1));
  constexpr int64_t kStretch = 2000;
  Ticker t(make_follow_show(clips, follows));
  t.env.now = [] { return bench_now(); };
  t.state.internal_source = true;
  auto tick_at = [&](int64_t frame, const TickContext& ctx) {
    bench_now() += std::chrono::milliseconds(40);
    t.state.frame_instant = bench_now();
    return t.tick(frame, ctx);
  };
  int64_t frame = kFollowStart;
  tick_at(frame, TickContext{false, frame, frame, 0, true, true});
  if (t.state.follow_states.size() != static_cast<size_t>(follows)) {
    bench.SkipWithError("the follows did not start");
    return;
  }
  int64_t ticks = 0;
  for (auto _ : bench) {
    if (frame - kFollowStart >= kStretch) {
      bench.PauseTiming();
      frame = kFollowStart;
      t.state.fired.clear();
      tick_at(frame, TickContext{false, frame, frame, 0, true, true});
      bench.ResumeTiming();
    }
    ++frame;
    benchmark::DoNotOptimize(
        tick_at(frame, TickContext{false, frame - 76, frame - 1, 1, false, false}));
    ++ticks;
  }
  bench.counters["msgs/tick"] = benchmark::Counter(static_cast<double>(t.sent) / ticks);
}
BENCHMARK(BM_SteadyFollows)
    ->ArgNames({"clips", "follows"})
    ->ArgsProduct({{10000}, {50, 200}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
