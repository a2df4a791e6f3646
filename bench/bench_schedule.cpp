// The two costs of the live schedule: a full push (JSON text of 10,000 clips with two messages
// each, read, normalised and installed) and the engine's per-frame read of the slot, alone and
// while another thread installs schedules. The read must not stall when a writer runs: compare
// the rows of BM_CurrentSchedule and their read-time tails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "cue_sched/schedule_slot.h"
#include "timecode/engine_hooks.h"

namespace {

using orv::jr::Json;

// A prefix and a number as one text.
std::string numbered(std::string_view prefix, uint64_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

// A show as the front end sends it: object form, clips spread over `folders` folders, each
// clip with a trigger message to two targets.
std::string schedule_text(int clips, int folders) {
  Json fs = Json::array();
  for (int f = 0; f < folders; ++f) {
    Json cs = Json::array();
    for (int i = f; i < clips; i += folders) {
      const std::string layer = std::to_string(1 + i % 8), column = std::to_string(1 + i % 40);
      Json msgs = Json::array();
      for (const char* host : {"10.0.0.5", "10.0.0.6"}) {
        msgs.push_back(
            {{"host", host},
             {"port", 7000},
             {"address", "/composition/layers/" + layer + "/clips/" + column + "/connect"},
             {"args", {{{"type", "int"}, {"value", 1}}}}});
      }
      // Frames arrive in a lane order, not sorted, as a page compiles them.
      cs.push_back({{"id", numbered("clip-", i)},
                    {"frame", (i * 7919) % 200000},
                    {"dur", 25},
                    {"msgs", msgs},
                    {"strict", false},
                    {"ord", i % 4}});
    }
    fs.push_back({{"id", numbered("folder-", f)}, {"offset", f * 200000}, {"clips", cs}});
  }
  return Json{{"folders", fs}, {"gen", "bench"}, {"seq", 0}, {"mode", "ltc"}}.dump();
}

void BM_PushScheduleFromText(benchmark::State& state) {
  // A push tells the cue engine as the application wires it.
  orv::install_engine_hooks(orv::EngineHooks{orv::record_prefire, orv::query_follow_clips});
  const std::string text = schedule_text(10000, 10);
  orv::ScheduleSlot slot;
  for (auto _ : state) {
    auto schedule = orv::read_schedule(Json::parse(text));
    if (!schedule) {
      state.SkipWithError(schedule.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(orv::ltc_set_schedule(std::move(*schedule), slot));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["clips/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10000,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushScheduleFromText)->Unit(benchmark::kMillisecond);

// Arg 0: nobody writes. Arg 1: another thread installs a schedule every millisecond (far more
// often than a page pushes). Arg 2: it installs back to back, which adds cache-line traffic
// on the slot's counters to every read but still no waiting.
void BM_CurrentSchedule(benchmark::State& state) {
  orv::ScheduleSlot slot;
  auto text = schedule_text(200, 2);
  auto a = std::make_shared<const orv::Schedule>(*orv::read_schedule(Json::parse(text)));
  auto b = std::make_shared<const orv::Schedule>(*a);
  slot.install(a);

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> installs{0};
  std::thread writer;
  if (state.range(0) != 0) {
    const bool paced = state.range(0) == 1;
    writer = std::thread([&, paced] {
      for (bool flip = false; !stop.load(std::memory_order_relaxed); flip = !flip) {
        slot.install(flip ? a : b);
        installs.fetch_add(1, std::memory_order_relaxed);
        if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  // Read times in power-of-two buckets of nanoseconds: the tail, not just the mean, shows
  // whether a read ever waited. The maximum also catches the reader being preempted.
  std::array<uint64_t, 64> buckets{};
  int64_t max_read_ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto schedule = slot.current();
    const auto took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(schedule);
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
    max_read_ns = std::max(max_read_ns, ns);
    ++buckets[std::bit_width(static_cast<uint64_t>(ns))];
  }

  stop = true;
  if (writer.joinable()) writer.join();
  const auto percentile_ns = [&](double fraction) {
    uint64_t seen = 0;
    const auto wanted = static_cast<uint64_t>(fraction * static_cast<double>(state.iterations()));
    for (size_t bucket = 0; bucket < buckets.size(); ++bucket) {
      seen += buckets[bucket];
      if (seen >= wanted)
        return static_cast<double>(uint64_t{1} << bucket);  // bucket's upper bound
    }
    return 0.0;
  };
  state.counters["p99.9_read_ns<"] = percentile_ns(0.999);
  state.counters["p99.999_read_ns<"] = percentile_ns(0.99999);
  state.counters["max_read_ns"] = static_cast<double>(max_read_ns);
  state.counters["installs/s"] =
      benchmark::Counter(static_cast<double>(installs.load()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CurrentSchedule)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
