// Saving and opening a project whose songs total ORV_BENCH_PROJECT_MB megabytes (default 1024):
// throughput, and the growth of the peak resident memory during each call (VmHWM, reset before
// the call through /proc/self/clear_refs). Saving may add only a few megabytes to the songs it
// reads; opening may add no more than the file's size plus a few megabytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "project_io/project_file.h"

namespace {

namespace fs = std::filesystem;
using namespace orv;

constexpr uint64_t kSlackBytes = 16ull << 20;  // "a few megabytes"
constexpr int kSongs = 8;

uint64_t status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
  }
  return 0;
}

// Makes VmHWM start again from the current resident size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Project {
  fs::path folder;
  fs::path path;
  AudioSnapshot snapshot;
  std::string light;
  uint64_t audio_bytes = 0;

  Project() {
    std::string pattern = (fs::temp_directory_path() / "orv-bench-project-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    path = folder / "bench.orvl";
    uint64_t total_mb = 1024;
    if (const char* env = std::getenv("ORV_BENCH_PROJECT_MB")) total_mb = std::stoull(env);
    uint64_t per_song = (total_mb << 20) / kSongs;
    light = R"({"__format":"orvalis-project","version":1,"songs":[)";
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (int i = 1; i <= kSongs; ++i) {
      std::string bytes(per_song, '\0');
      for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + at, &state, 8);
      }
      std::string id = "a" + std::to_string(i);
      snapshot.emplace(
          id, SnapshotAudio{"audio/wav", std::make_shared<const std::string>(std::move(bytes))});
      light += std::string(i > 1 ? "," : "") + R"({"name":"Song )" + std::to_string(i) +
               R"(","src":"@@AUDIO:)" + id + R"(@@"})";
      audio_bytes += per_song;
    }
    light += "]}";
  }
  ~Project() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Project& project() {
  static Project p;
  return p;
}

void BM_SaveProject(benchmark::State& state) {
  Project& p = project();
  uint64_t written = 0;
  uint64_t growth = 0;
  for (auto _ : state) {
    reset_peak();
    uint64_t before = status_kb("VmRSS") << 10;
    auto result = write_project_file(p.path, p.light, p.snapshot);
    uint64_t peak = status_kb("VmHWM") << 10;
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    written += result->bytes;
    growth = std::max(growth, peak > before ? peak - before : 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(written));
  state.counters["audio_MB"] = static_cast<double>(p.audio_bytes >> 20);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(p.path) >> 20);
  state.counters["peak_growth_MB"] = static_cast<double>(growth) / (1 << 20);
  if (growth > kSlackBytes) state.SkipWithError("saving grew the peak memory past the bound");
}

void BM_OpenProject(benchmark::State& state) {
  Project& p = project();
  if (!fs::exists(p.path)) {
    auto saved = write_project_file(p.path, p.light, p.snapshot);
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
  uint64_t file_size = fs::file_size(p.path);
  uint64_t growth = 0;
  for (auto _ : state) {
    reset_peak();
    uint64_t before = status_kb("VmRSS") << 10;
    auto text = read_project_file(p.path.string());
    uint64_t peak = status_kb("VmHWM") << 10;
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    growth = std::max(growth, peak > before ? peak - before : 0);
    state.PauseTiming();
    // As in a fresh process: the next open decodes every song again.
    auto locked = lock_audio_store();
    for (const auto& id : collect_audio_refs(*text)) audio_store_remove(locked.store, id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(file_size * state.iterations()));
  state.counters["file_MB"] = static_cast<double>(file_size >> 20);
  state.counters["peak_growth_MB"] = static_cast<double>(growth) / (1 << 20);
  if (growth > file_size + kSlackBytes) {
    state.SkipWithError("opening grew the peak memory past the bound");
  }
}

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
