// Saving and opening a project with two songs of ORV_BENCH_PROJECT_MB / 2 megabytes each (1000 in
// all by default), next to `cp` of the same project file and `base64 -d` of the same songs' text,
// run as child processes in the same run; and uploading the same songs as the page does
// (audio_begin, audio_chunk in 8 MiB slices, audio_end). For each: the time and the growth of the
// peak resident memory (ours: VmHWM, reset before the call through /proc/self/clear_refs; a
// tool's: its own peak, from wait4). The targets are printed as PASS/FAIL lines and kept as
// counters:
//   - opening grows the peak memory by less than 1.1 x the decoded audio size;
//   - uploading a song grows the peak memory by less than 1.1 x the song's size;
//   - saving and opening each take at most 2 x the time of `base64 -d` over the same text.
// The songs, the project file and the tools' files live in a temporary folder removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../tests/support/test_files.h"
#include "base/base64.h"
#include "project_io/audio_store.h"
#include "project_io/project_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orv;
using Clock = std::chrono::steady_clock;

constexpr int kSongs = 2;
constexpr double kOpenMemoryFactor = 1.1;
constexpr double kTimeFactor = 2.0;
constexpr double kUploadMemoryFactor = 1.1;
constexpr size_t kUploadSlice = 8 << 20;  // the page's slice size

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

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib(uint64_t bytes) {
  return static_cast<double>(bytes) / (1 << 20);
}

// One measured run: wall time and the growth of the peak resident memory.
struct Measure {
  double seconds = std::numeric_limits<double>::infinity();
  uint64_t peak_growth = 0;
  bool ran = false;
};

// Runs a tool without a shell, its output to `out` (a path, or none), and measures it.
// A process's peak memory counts the memory of the process it was spawned from, up to its exec,
// so a tool spawned from this benchmark would report the songs held here as its own. The tool
// is therefore started by a fresh copy of this program (see run_tool_main), whose few megabytes
// are all it inherits.
constexpr std::string_view kRunToolFlag = "--run-tool";

std::optional<Measure> spawn_and_measure(std::vector<std::string> args, const char* out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  auto start = Clock::now();
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  Measure m;
  m.seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  m.peak_growth = static_cast<uint64_t>(usage.ru_maxrss) << 10;
  m.ran = true;
  return m;
}

// `--run-tool RESULT OUT TOOL ARGS...`: runs the tool with its output to OUT ("-" for none) and
// writes "seconds peak_bytes" to the file RESULT.
int run_tool_main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string out = argv[3];
  auto m = spawn_and_measure(std::vector<std::string>(argv + 4, argv + argc),
                             out == "-" ? nullptr : out.c_str());
  if (!m) return 1;
  std::ofstream(argv[2]) << m->seconds << " " << m->peak_growth << "\n";
  return 0;
}

std::optional<Measure> run_tool(const std::vector<std::string>& tool, const char* out,
                                const fs::path& scratch) {
  fs::path result_path = scratch / "tool-result.txt";
  std::vector<std::string> args = {"/proc/self/exe", std::string(kRunToolFlag),
                                   result_path.string(), out ? out : "-"};
  args.insert(args.end(), tool.begin(), tool.end());
  if (!spawn_and_measure(args, nullptr)) return std::nullopt;
  Measure m;
  std::ifstream in(result_path);
  if (!(in >> m.seconds >> m.peak_growth)) return std::nullopt;
  std::error_code ec;
  fs::remove(result_path, ec);
  m.ran = true;
  return m;
}

struct Project {
  test::TempDir dir{"orv-bench-project"};
  fs::path folder = dir.path();
  fs::path path;
  AudioSnapshot snapshot;
  std::vector<std::string> ids;
  std::string light;
  uint64_t audio_bytes = 0;

  Project() {
    path = folder / "bench.orvl";
    uint64_t total_mb = 1000;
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
      ids.push_back(id);
      audio_bytes += per_song;
    }
    light += "]}";
  }
};

Project& project() {
  static Project p;
  return p;
}

// What the run measured, for the comparison printed at the end.
struct Results {
  Measure save, open, cp, base64_decode;
  Measure upload;             // the slowest song; peak_growth of the song that grew it most
  double upload_ratio = 0.0;  // the largest peak growth of one song over that song's size
} results;

// `base64 -d` over each song's base64 text (as the project file holds it), one file per song
// since a padded payload ends the tool's input; the times and peaks add up.
std::optional<Measure> measure_base64_decode(Project& p) {
  Measure total;
  total.seconds = 0;
  for (const auto& id : p.ids) {
    const std::string& bytes = *p.snapshot.at(id).bytes;
    fs::path text_path = p.folder / (id + ".b64");
    {
      std::ofstream text(text_path, std::ios::binary);
      std::string encoded;
      constexpr size_t kSlice = 3 << 20;  // a multiple of 3: slices join to the whole text
      for (size_t at = 0; at < bytes.size(); at += kSlice) {
        encoded.clear();
        append_base64(encoded, std::string_view(bytes).substr(at, kSlice));
        text.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
      }
    }
    auto run = run_tool({"base64", "-d", text_path.string()}, "/dev/null", p.folder);
    std::error_code ec;
    fs::remove(text_path, ec);
    if (!run) return std::nullopt;
    total.seconds += run->seconds;
    total.peak_growth = std::max(total.peak_growth, run->peak_growth);
  }
  total.ran = true;
  return total;
}

void set_target_counters(benchmark::State& state, const Measure& ours) {
  if (!results.base64_decode.ran) return;
  double ratio = ours.seconds / results.base64_decode.seconds;
  state.counters["base64_d_s"] = results.base64_decode.seconds;
  state.counters["time_vs_base64_d"] = ratio;
  state.counters["time_target_met"] = ratio <= kTimeFactor ? 1 : 0;
}

void BM_SaveProject(benchmark::State& state) {
  Project& p = project();
  if (!results.base64_decode.ran) {
    auto decoded = measure_base64_decode(p);
    if (!decoded) {
      state.SkipWithError("base64 -d could not be run");
      return;
    }
    results.base64_decode = *decoded;
  }
  for (auto _ : state) {
    reset_peak();
    uint64_t before = status_kb("VmRSS") << 10;
    auto start = Clock::now();
    auto written = write_project_file(p.path, p.light, p.snapshot);
    double seconds = seconds_since(start);
    uint64_t peak = status_kb("VmHWM") << 10;
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
    results.save.seconds = std::min(results.save.seconds, seconds);
    results.save.peak_growth =
        std::max(results.save.peak_growth, peak > before ? peak - before : 0);
    results.save.ran = true;
  }
  state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(p.path) * state.iterations()));
  state.counters["audio_MB"] = mib(p.audio_bytes);
  state.counters["file_MB"] = mib(fs::file_size(p.path));
  state.counters["peak_growth_MB"] = mib(results.save.peak_growth);
  set_target_counters(state, results.save);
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
  if (!results.cp.ran) {
    fs::path copy = p.folder / "copy.orvl";
    auto run = run_tool({"cp", p.path.string(), copy.string()}, nullptr, p.folder);
    std::error_code ec;
    fs::remove(copy, ec);
    if (run) results.cp = *run;
  }
  for (auto _ : state) {
    reset_peak();
    uint64_t before = status_kb("VmRSS") << 10;
    auto start = Clock::now();
    auto text = read_project_file(p.path.string());
    double seconds = seconds_since(start);
    uint64_t peak = status_kb("VmHWM") << 10;
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    results.open.seconds = std::min(results.open.seconds, seconds);
    results.open.peak_growth =
        std::max(results.open.peak_growth, peak > before ? peak - before : 0);
    results.open.ran = true;
    state.PauseTiming();
    // As in a fresh process: the next open decodes every song again.
    auto locked = lock_audio_store();
    for (const auto& id : collect_audio_refs(*text)) audio_store_remove(locked.store, id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(file_size * state.iterations()));
  state.counters["audio_MB"] = mib(p.audio_bytes);
  state.counters["file_MB"] = mib(file_size);
  state.counters["peak_growth_MB"] = mib(results.open.peak_growth);
  double memory_ratio =
      static_cast<double>(results.open.peak_growth) / static_cast<double>(p.audio_bytes);
  state.counters["memory_vs_audio"] = memory_ratio;
  state.counters["memory_target_met"] = memory_ratio < kOpenMemoryFactor ? 1 : 0;
  if (results.cp.ran) state.counters["cp_s"] = results.cp.seconds;
  set_target_counters(state, results.open);
}

// Each song through the upload commands, as the page sends a chosen file: the growth of the peak
// memory of one upload, over the song's size.
void BM_UploadSongs(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) {
    for (const auto& id : p.ids) {
      const std::string& song = *p.snapshot.at(id).bytes;
      reset_peak();
      uint64_t before = status_kb("VmRSS") << 10;
      auto start = Clock::now();
      auto upload = audio_begin("audio/wav", song.size());
      if (!upload) {
        state.SkipWithError(upload.error().c_str());
        return;
      }
      for (size_t at = 0; at < song.size(); at += kUploadSlice) {
        auto total = audio_chunk(*upload, std::string_view(song).substr(at, kUploadSlice));
        if (!total) {
          state.SkipWithError(total.error().c_str());
          return;
        }
      }
      auto stored = audio_end(*upload, song.size());
      double seconds = seconds_since(start);
      uint64_t peak = status_kb("VmHWM") << 10;
      if (!stored) {
        state.SkipWithError(stored.error().c_str());
        return;
      }
      uint64_t growth = peak > before ? peak - before : 0;
      double ratio = static_cast<double>(growth) / static_cast<double>(song.size());
      if (ratio > results.upload_ratio) {
        results.upload_ratio = ratio;
        results.upload.peak_growth = growth;
      }
      results.upload.seconds =
          results.upload.ran ? std::max(results.upload.seconds, seconds) : seconds;
      results.upload.ran = true;
      state.PauseTiming();
      // As in a fresh process: the next round stores every song again.
      audio_store_remove(lock_audio_store().store, *stored);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(p.audio_bytes * state.iterations()));
  state.counters["audio_MB"] = mib(p.audio_bytes);
  state.counters["peak_growth_MB"] = mib(results.upload.peak_growth);
  state.counters["memory_vs_song"] = results.upload_ratio;
  state.counters["memory_target_met"] = results.upload_ratio < kUploadMemoryFactor ? 1 : 0;
}

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UploadSongs)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void print_row(const char* name, const Measure& m) {
  if (!m.ran) {
    std::printf("  %-22s not measured\n", name);
    return;
  }
  std::printf("  %-22s %8.3f s   peak memory +%9.1f MiB\n", name, m.seconds, mib(m.peak_growth));
}

void print_target(const char* what, bool measured, bool met, const std::string& detail) {
  std::printf("%s %s (%s)\n", measured && met ? "PASS" : "FAIL", what,
              measured ? detail.c_str() : "not measured in this run");
}

void print_summary() {
  Project& p = project();
  std::printf("\nProject: %d songs, %.1f MiB of audio, file %.1f MiB\n", kSongs, mib(p.audio_bytes),
              fs::exists(p.path) ? mib(fs::file_size(p.path)) : 0.0);
  print_row("save_project_file", results.save);
  print_row("read_project_file", results.open);
  print_row("cp (project file)", results.cp);
  print_row("base64 -d (songs)", results.base64_decode);
  print_row("upload (one song)", results.upload);

  const double base = results.base64_decode.seconds;
  const bool have_base = results.base64_decode.ran;
  char detail[160];
  double memory_ratio =
      static_cast<double>(results.open.peak_growth) / static_cast<double>(p.audio_bytes);
  std::snprintf(detail, sizeof detail, "%.1f MiB = %.3f x the audio, limit %.1f x",
                mib(results.open.peak_growth), memory_ratio, kOpenMemoryFactor);
  print_target("open peak memory under 1.1 x the decoded audio", results.open.ran,
               memory_ratio < kOpenMemoryFactor, detail);
  const double song_bytes = static_cast<double>(p.audio_bytes) / kSongs;
  std::snprintf(detail, sizeof detail, "%.1f MiB = %.3f x a song of %.1f MiB, limit %.1f x",
                mib(results.upload.peak_growth), results.upload_ratio, song_bytes / (1 << 20),
                kUploadMemoryFactor);
  print_target("upload peak memory under 1.1 x the song", results.upload.ran,
               results.upload_ratio < kUploadMemoryFactor, detail);
  for (auto [name, m] : {std::pair{"save", &results.save}, std::pair{"open", &results.open}}) {
    double ratio = m->seconds / base;
    std::snprintf(detail, sizeof detail, "%.3f s = %.2f x base64 -d's %.3f s, limit %.1f x",
                  m->seconds, ratio, base, kTimeFactor);
    std::string what = std::string(name) + " within 2 x the time of base64 -d";
    print_target(what.c_str(), m->ran && have_base, ratio <= kTimeFactor, detail);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1] == kRunToolFlag) return run_tool_main(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_summary();
  benchmark::Shutdown();
  return 0;
}
