// How punctually the internal clock fires its cues: a schedule with one clip per frame, each
// sending its frame number to a receiver on 127.0.0.1, played by the real "tc-clock" thread
// and OSC sender, either in this process or in a headless program driven over its stdin
// (--headless PATH: the same measurement of two builds, old and new, in one run).
//
// Arrivals are timed by the kernel's receive stamp (SO_TIMESTAMPNS, CLOCK_REALTIME), so the
// receiver's own scheduling counts for nothing. Beside the clock, a bare clock_nanosleep loop at
// the same priority wakes once per frame, half a frame after the clock, and its wake-up lateness
// is the yardstick of the run: on a kernel without preemption a time-critical thread can wait
// behind ordinary work, and nothing the clock does can beat that.
//
//   bench_clock_timing [--headless PATH] [--seconds N] [--fps F]
//                      [--filler-clips M] [--patch-every-ms T] [--web-load S]
//
// --filler-clips adds M clips that never fire (a large show); --patch-every-ms patches the
// schedule that often (one filler clip changed), as the front end does after each edit, and
// the cues near a patch (within 300 ms after it was sent) are reported apart from the others.
//
// In this process the lateness is against the instant each frame begins by the clock's anchor;
// in a headless program, whose anchor is not known here, against the earliest arrival's phase
// (the lateness of the most punctual cue counts as 0), and the bare loop is given both ways.
//
// --web-load S (with --headless) then starts the headless program's remote web server on a free
// port and loads it for S seconds with wrk (-t2 -c64, the paths "/clock", "/state", "/tc" and
// "/" in turn) while the same show plays again in that program (S - 2 seconds unless --seconds
// is shorter); it prints wrk's requests/s, latency p50/p99 and errors beside the cue lateness of
// both runs. The server advertises itself by mDNS, so this runs with loopback only:
//   unshare -n sh -c 'ip link set lo up; bench_clock_timing --headless PATH --web-load 20'
//
// Target: no miss, no duplicate, cue p99 under the bare loop's p99 + 0.5 ms, no drift; cues
// near a patch no later than the others. Under web load: no HTTP error, no missed or doubled
// cue, cue p99 under 1 ms as unloaded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/net_ifaces.h"
#include "base/os.h"
#include "cue_sched/schedule_patch.h"
#include "cue_sched/schedule_slot.h"
#include "kernel_stamp.h"
#include "osc_engine/osc_codec.h"
#include "timecode/clock_thread.h"
#include "timecode/engine_hooks.h"
#include "timecode/transport.h"
#include "wrk_load.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int64_t realtime_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// CLOCK_REALTIME minus CLOCK_MONOTONIC (steady_clock), from the tightest of a few readings.
int64_t realtime_minus_monotonic() {
  int64_t best_gap = INT64_MAX, offset = 0;
  for (int i = 0; i < 50; ++i) {
    const int64_t a = realtime_ns(), m = monotonic_ns(), b = realtime_ns();
    if (b - a < best_gap) {
      best_gap = b - a;
      offset = a + (b - a) / 2 - m;
    }
  }
  return offset;
}

int64_t steady_ns(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

struct Arrival {
  int32_t frame;
  int64_t kernel_ns;  // CLOCK_REALTIME
};

// Takes datagrams with the kernel's receive stamp.
class Receiver {
 public:
  Receiver() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    orv::bench::enable_kernel_stamps(fd_);
    const int buffer = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    arrivals_.reserve(1 << 16);
    thread_ = std::thread([this] { run(); });
  }
  ~Receiver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  // The arrivals so far; the next call gives only those after this one.
  std::vector<Arrival> take_arrivals() {
    std::lock_guard lock(mutex_);
    std::vector<Arrival> taken;
    taken.reserve(1 << 16);
    taken.swap(arrivals_);
    return taken;
  }

 private:
  void run() {
    uint8_t buffer[2048];
    while (!stop_) {
      auto datagram = orv::bench::receive_stamped(fd_, buffer, std::chrono::milliseconds(50));
      if (!datagram || datagram->size == 0) continue;
      const size_t n = datagram->size;
      const int64_t stamp = datagram->stamp_ns;
      auto packet = orv::decode_osc_packet(std::span<const uint8_t>(buffer, n));
      if (!packet || !packet->message() || packet->message()->args.empty()) continue;
      const auto* frame = std::get_if<int32_t>(&packet->message()->args[0].value);
      if (!frame) continue;
      std::lock_guard lock(mutex_);
      arrivals_.push_back({*frame, stamp});
    }
  }

  int fd_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

// A bare loop at the clock's priority: absolute sleeps on CLOCK_MONOTONIC, one per frame, half
// a frame after the frame starts; the lateness of each wake-up.
class BareLoop {
 public:
  BareLoop(int64_t first_ns, int64_t period_ns, int64_t count)
      : thread_([this, first_ns, period_ns, count] {
          orv::os::set_current_thread_time_critical();
          lateness_ns_.reserve(static_cast<size_t>(count));
          for (int64_t k = 0; k < count && !stop_; ++k) {
            const int64_t target = first_ns + k * period_ns;
            timespec ts{static_cast<time_t>(target / 1'000'000'000), target % 1'000'000'000};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            lateness_ns_.push_back(monotonic_ns() - target);
          }
        }) {}
  ~BareLoop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> lateness_us() {
    thread_.join();
    std::vector<double> out;
    for (int64_t ns : lateness_ns_) out.push_back(static_cast<double>(ns) / 1000.0);
    return out;
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<int64_t> lateness_ns_;
  std::thread thread_;
};

// ---------------------------------------------------------------- the show

Json clip_json(const std::string& id, int64_t frame, uint16_t port, int32_t value) {
  return Json{
      {"id", id},
      {"frame", frame},
      {"dur", 1},
      {"msgs",
       Json::array({Json{{"host", "127.0.0.1"},
                         {"port", port},
                         {"address", "/frame"},
                         {"args", Json::array({Json{{"type", "int"}, {"value", value}}})}}})}};
}

constexpr int64_t kFillerStart = 100'000'000;  // far beyond any run: filler never fires

Json settings(Json object, uint32_t fps) {
  object["mode"] = "internal";
  object["internalFolder"] = "show";
  object["catchUp"] = std::max<uint32_t>(2, 3 * fps);
  object["maxLate"] = 10 * fps;
  object["strictTol"] = 2;
  object["gen"] = "bench";
  return object;
}

Json show_json(uint16_t port, int64_t frames, int64_t filler, uint32_t fps) {
  Json clips = Json::array();
  for (int64_t k = 0; k < frames; ++k) {
    clips.push_back(clip_json("c" + std::to_string(k), k, port, static_cast<int32_t>(k)));
  }
  // The filler goes to the discard port: a patch that moves one of them changes nothing heard.
  for (int64_t k = 0; k < filler; ++k) {
    clips.push_back(clip_json("f" + std::to_string(k), kFillerStart + k, 9, 0));
  }
  Json folder{{"id", "show"}, {"offset", 0}, {"clips", std::move(clips)}};
  Json schedule = settings(Json{{"folders", Json::array({std::move(folder)})}}, fps);
  schedule["seq"] = 1;
  return schedule;
}

Json patch_json(uint64_t base, uint64_t patch_number, int64_t filler, uint32_t fps) {
  const int64_t moved = filler > 0 ? static_cast<int64_t>(patch_number % filler) : 0;
  Json clips = Json::array();
  if (filler > 0) {
    clips.push_back(clip_json("f" + std::to_string(moved),
                              kFillerStart + moved + static_cast<int64_t>(patch_number % 2), 9, 0));
  }
  Json patch = settings(
      Json{{"folders", Json::array({Json{{"id", "show"}, {"offset", 0}, {"clips", clips}}})}}, fps);
  patch["base"] = base;
  patch["seq"] = base + 1;
  return patch;
}

// ---------------------------------------------------------------- who plays the show

class Player {
 public:
  virtual ~Player() = default;
  virtual bool set_schedule(const Json& schedule) = 0;
  virtual bool patch(const Json& patch) = 0;
  virtual bool start(uint32_t fps) = 0;
  virtual void stop() = 0;
  // The instant frame 0 began, when known (CLOCK_MONOTONIC ns).
  virtual std::optional<int64_t> anchor_ns() = 0;
};

class InProcess final : public Player {
 public:
  bool set_schedule(const Json& schedule) override {
    orv::install_engine_hooks(orv::EngineHooks{orv::record_prefire, orv::query_follow_clips});
    auto read = orv::read_schedule(schedule);
    return read && orv::ltc_set_schedule(std::move(*read)) > 0;
  }
  bool patch(const Json& patch) override {
    auto read = orv::read_sched_patch(patch);
    return read && orv::apply_schedule_patch(std::move(*read));
  }
  bool start(uint32_t fps) override {
    orv::tc_set_fps(fps);
    orv::tc_seek(0, false);
    return static_cast<bool>(orv::tc_start(nullptr));
  }
  void stop() override { orv::tc_stop(); }
  std::optional<int64_t> anchor_ns() override {
    const auto give_up = Clock::now() + 2s;
    orv::ClockAnchor anchor;
    while (!(anchor = orv::clock_anchor().load()).instant && Clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    if (!anchor.instant) return std::nullopt;
    return steady_ns(*anchor.instant);
  }
};

// A headless program over pipes: one JSON command per line in, replies and events out.
class Headless final : public Player {
 public:
  explicit Headless(const std::string& path) {
    home_ =
        std::filesystem::temp_directory_path() / ("orv-clock-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text = {"HOME=" + home_.string(),
                                         "XDG_DATA_HOME=" + (home_ / "data").string(),
                                         "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                         "PATH=/usr/bin:/bin", "ORVA_RESOLUME_PREFS=none"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    reader_ = std::thread([this] { read_lines(); });
  }
  ~Headless() override {
    if (to_ >= 0) ::close(to_);  // end of input: the program quits
    if (pid_ > 0) {
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (reader_.joinable()) reader_.join();
    if (from_ >= 0) ::close(from_);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  bool set_schedule(const Json& schedule) override {
    return ok(call("ltc_set_schedule", Json{{"schedule", schedule}}));
  }
  bool patch(const Json& patch) override {
    return ok(call("ltc_patch_schedule", Json{{"patch", patch}}));
  }
  bool start(uint32_t fps) override {
    return ok(call("tc_set_fps", Json{{"fps", fps}})) &&
           ok(call("tc_seek", Json{{"frame", 0}, {"scrub", false}})) &&
           ok(call("tc_start", Json::object()));
  }
  void stop() override { (void)call("tc_stop", Json::object()); }
  std::optional<int64_t> anchor_ns() override { return std::nullopt; }

  // One command and its reply (nullopt when the program ended or did not answer in 60 s).
  std::optional<Json> call(const std::string& cmd, const Json& args) {
    uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = ++next_id_;
    }
    const std::string line = Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    size_t written = 0;
    while (written < line.size()) {
      const ssize_t n = ::write(to_, line.data() + written, line.size() - written);
      if (n <= 0) return std::nullopt;
      written += static_cast<size_t>(n);
    }
    std::unique_lock lock(mutex_);
    if (!replied_.wait_for(lock, 60s, [&] { return replies_.count(id) > 0 || ended_; })) {
      return std::nullopt;
    }
    auto it = replies_.find(id);
    if (it == replies_.end()) return std::nullopt;
    Json reply = std::move(it->second);
    replies_.erase(it);
    return reply;
  }

 private:
  static bool ok(const std::optional<Json>& reply) { return reply && reply->contains("ok"); }

  // Replies are kept; events (a steady stream of them) are read and dropped.
  void read_lines() {
    std::string pending;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(pending.data() + start, end - start);
        if (!line.starts_with("{\"id\"")) continue;
        Json reply = Json::parse(line, nullptr, false);
        if (reply.is_discarded() || !reply["id"].is_number_unsigned()) continue;
        const uint64_t id = reply["id"].get<uint64_t>();
        std::lock_guard lock(mutex_);
        replies_[id] = std::move(reply);
        replied_.notify_all();
      }
      pending.erase(0, start);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    replied_.notify_all();
  }

  std::filesystem::path home_;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable replied_;
  std::map<uint64_t, Json> replies_;
  uint64_t next_id_ = 0;
  bool ended_ = false;
};

// ---------------------------------------------------------------- figures

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  const auto i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return percentile(values, 0.5);
}

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
  size_t n = 0;
};
Figures figures_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {percentile(values, 0.5), percentile(values, 0.99), values.back(), values.size()};
}
void print_row(const char* name, const Figures& f) {
  std::printf("  %-34s n %6zu  p50 %8.1f  p99 %8.1f  max %8.1f us\n", name, f.n, f.p50, f.p99,
              f.max);
}

struct RunOptions {
  int64_t seconds = 60;
  uint32_t fps = 30;
  int64_t filler = 0;
  int64_t patch_every_ms = 0;
};

struct RunResult {
  Figures cues;
  Figures yardstick;  // the bare loop, measured the same way as the cues
  int64_t misses = 0, duplicates = 0;
  double drift_us = 0;
  bool met = false;
};

// Plays the show once from frame 0 and prints its figures; nullopt when it did not start.
std::optional<RunResult> play_show(Player& player, Receiver& receiver, const RunOptions& options) {
  const uint32_t fps = options.fps;
  const int64_t frames = options.seconds * fps;
  const int64_t period_ns = 1'000'000'000 / fps;
  const int64_t patch_every_ms = options.patch_every_ms;
  // One second more than the run plays, so that the last measured frame has a clip. Installed
  // afresh for each run, so that the patches' numbering starts over.
  if (!player.set_schedule(show_json(receiver.port(), frames + fps, options.filler, fps))) {
    std::fprintf(stderr, "the schedule was not installed\n");
    return std::nullopt;
  }
  (void)receiver.take_arrivals();

  const int64_t offset = realtime_minus_monotonic();
  const int64_t started_ns = monotonic_ns();
  if (!player.start(fps)) {
    std::fprintf(stderr, "the clock did not start\n");
    return std::nullopt;
  }
  const std::optional<int64_t> anchor = player.anchor_ns();
  const int64_t base_ns = anchor.value_or(started_ns);
  BareLoop bare(base_ns + period_ns + period_ns / 2, period_ns, frames - 2);

  // Patches on a thread of their own, as the front end's pushes arrive; the instants they were
  // sent (CLOCK_MONOTONIC).
  std::vector<int64_t> patch_sent_ns;
  std::atomic<bool> patching{patch_every_ms > 0};
  std::thread patcher;
  int64_t patch_failures = 0;
  if (patching) {
    patcher = std::thread([&] {
      uint64_t seq = 1;
      const auto every = std::chrono::milliseconds(patch_every_ms);
      auto next = Clock::now() + every;
      while (patching) {
        std::this_thread::sleep_until(next);
        next += every;
        if (!patching) break;
        patch_sent_ns.push_back(monotonic_ns());
        if (player.patch(patch_json(seq, seq, options.filler, fps))) {
          ++seq;
        } else {
          ++patch_failures;
        }
      }
    });
  }

  std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(base_ns)) +
                                std::chrono::nanoseconds(frames * period_ns) + 50ms);
  patching = false;
  if (patcher.joinable()) patcher.join();
  player.stop();
  std::this_thread::sleep_for(200ms);
  const std::vector<double> bare_us = bare.lateness_us();

  // The first arrival of each frame against the instant that frame began.
  std::vector<int> seen(static_cast<size_t>(frames), 0);
  std::vector<double> lateness_us(static_cast<size_t>(frames), 0.0);
  for (const Arrival& a : receiver.take_arrivals()) {
    if (a.frame < 0 || a.frame >= frames) continue;
    const auto k = static_cast<size_t>(a.frame);
    if (seen[k]++ > 0) continue;
    const int64_t ideal_ns = base_ns + offset + a.frame * period_ns;  // frame_start, in realtime
    lateness_us[k] = static_cast<double>(a.kernel_ns - ideal_ns) / 1000.0;
  }
  RunResult result;
  std::vector<double> measured;
  for (int64_t k = 0; k < frames; ++k) {
    const auto i = static_cast<size_t>(k);
    if (seen[i] == 0) {
      ++result.misses;
      continue;
    }
    result.duplicates += seen[i] - 1;
    measured.push_back(lateness_us[i]);
  }
  // Without the anchor, the most punctual cue defines the phase.
  double shift = 0.0;
  if (!anchor && !measured.empty()) {
    shift = *std::min_element(measured.begin(), measured.end());
    for (double& l : lateness_us) l -= shift;
    for (double& l : measured) l -= shift;
  }
  std::vector<double> near_patch, apart, first_part, last_part;
  const int64_t window = std::min<int64_t>(10 * fps, frames / 2);
  for (int64_t k = 0; k < frames; ++k) {
    const auto i = static_cast<size_t>(k);
    if (seen[i] == 0) continue;
    const int64_t ideal = base_ns + k * period_ns;
    const bool near = std::any_of(patch_sent_ns.begin(), patch_sent_ns.end(), [&](int64_t sent) {
      return ideal >= sent && ideal < sent + 300'000'000;
    });
    (near ? near_patch : apart).push_back(lateness_us[i]);
    if (k < window) first_part.push_back(lateness_us[i]);
    if (k >= frames - window) last_part.push_back(lateness_us[i]);
  }
  result.cues = figures_of(measured);
  const Figures bare_abs = figures_of(bare_us);
  std::vector<double> bare_rel = bare_us;
  if (!bare_rel.empty()) {
    const double least = *std::min_element(bare_rel.begin(), bare_rel.end());
    for (double& l : bare_rel) l -= least;
  }
  const Figures bare_relative = figures_of(bare_rel);

  std::printf("frames %lld  received %zu  misses %lld  duplicates %lld\n",
              static_cast<long long>(frames), measured.size(),
              static_cast<long long>(result.misses), static_cast<long long>(result.duplicates));
  std::printf("lateness (kernel receive stamps%s):\n",
              anchor ? ", against the clock's anchor" : ", against the earliest arrival's phase");
  print_row("cues", result.cues);
  if (patch_every_ms > 0) {
    print_row("cues within 300 ms after a patch", figures_of(near_patch));
    print_row("cues apart from patches", figures_of(apart));
    std::printf("  patches sent %zu, refused %lld\n", patch_sent_ns.size(),
                static_cast<long long>(patch_failures));
  }
  print_row("bare clock_nanosleep loop", bare_abs);
  print_row("bare loop, against its earliest", bare_relative);
  result.drift_us = median_of(last_part) - median_of(first_part);
  std::printf("drift us (median of the last %llds - of the first %llds): %+.1f\n",
              static_cast<long long>(window / fps), static_cast<long long>(window / fps),
              result.drift_us);
  result.yardstick = anchor ? bare_abs : bare_relative;
  result.met = result.misses == 0 && result.duplicates == 0 &&
               result.cues.p99 < result.yardstick.p99 + 500.0;
  std::printf("target (no miss, no duplicate, cue p99 < bare loop p99 + 0.5 ms = %.1f us): %s\n",
              result.yardstick.p99 + 500.0, result.met ? "met" : "NOT met");
  std::fflush(stdout);
  return result;
}

// A TCP port on 0.0.0.0 that nothing listens on at the moment of asking.
uint16_t free_tcp_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  uint16_t port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

const std::vector<std::string> kWebPaths = {"/clock", "/state", "/tc", "/"};

// The same show again in the same headless program while wrk loads its web server, then the
// two runs side by side. Returns the exit status.
int play_under_web_load(Headless& headless, Receiver& receiver, const RunOptions& options,
                        const RunResult& unloaded, int64_t load_seconds) {
  const uint16_t port = free_tcp_port();
  const std::optional<Json> started = headless.call("web_start", Json{{"port", port}});
  if (!started || !started->contains("ok")) {
    std::fprintf(stderr, "web_start on port %u failed: %s\n", port,
                 started ? started->dump().c_str() : "no reply");
    return 1;
  }
  std::printf("\nunder web load: wrk -t2 -c64 -d%llds --latency over",
              static_cast<long long>(load_seconds));
  for (const std::string& path : kWebPaths) std::printf(" \"%s\"", path.c_str());
  std::printf(" on 127.0.0.1:%u, the show starting 1 s after it\n", port);
  std::fflush(stdout);
  orv::bench::WrkRun wrk(port, load_seconds, kWebPaths);
  std::this_thread::sleep_for(1s);
  const std::optional<RunResult> loaded = play_show(headless, receiver, options);
  const std::optional<orv::bench::WrkFigures> web = wrk.wait();
  (void)headless.call("web_stop", Json::object());
  if (!loaded || !web) return 1;

  std::printf(
      "\nweb load: %.0f requests/s, latency p50 %.2f ms  p99 %.2f ms, errors %lld "
      "(connect %lld, read %lld, write %lld, timeout %lld, not 2xx/3xx %lld)\n",
      web->requests_per_second(), static_cast<double>(web->p50_us) / 1000.0,
      static_cast<double>(web->p99_us) / 1000.0, static_cast<long long>(web->errors()),
      static_cast<long long>(web->connect_errors), static_cast<long long>(web->read_errors),
      static_cast<long long>(web->write_errors), static_cast<long long>(web->timeouts),
      static_cast<long long>(web->bad_status));
  std::printf("%-28s %12s %12s\n", "cue lateness", "unloaded", "web load");
  const auto row = [](const char* name, double a, double b) {
    std::printf("%-28s %12.1f %12.1f\n", name, a, b);
  };
  row("cue p50 us", unloaded.cues.p50, loaded->cues.p50);
  row("cue p99 us", unloaded.cues.p99, loaded->cues.p99);
  row("cue max us", unloaded.cues.max, loaded->cues.max);
  row("bare loop p99 us", unloaded.yardstick.p99, loaded->yardstick.p99);
  row("drift us", unloaded.drift_us, loaded->drift_us);
  std::printf("%-28s %12lld %12lld\n", "missed cues", static_cast<long long>(unloaded.misses),
              static_cast<long long>(loaded->misses));
  std::printf("%-28s %12lld %12lld\n", "doubled cues", static_cast<long long>(unloaded.duplicates),
              static_cast<long long>(loaded->duplicates));
  // A machine already late without the load (other work on its cores) cannot show what the
  // load adds: said so rather than blamed on the server.
  const bool clean = web->errors() == 0 && unloaded.misses == 0 && unloaded.duplicates == 0 &&
                     loaded->misses == 0 && loaded->duplicates == 0;
  const char* verdict = "met";
  if (!clean) {
    verdict = "NOT met";
  } else if (loaded->cues.p99 >= 1000.0) {
    verdict =
        unloaded.cues.p99 >= 1000.0 ? "not judged (cue p99 over 1 ms without load too)" : "NOT met";
  }
  std::printf(
      "web load target (no error, no missed or doubled cue, cue p99 under load < 1 ms): "
      "%s\n",
      verdict);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RunOptions options;
  int64_t load_seconds = 0;
  bool seconds_given = false;
  std::string headless;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") {
      options.seconds = std::max(1L, std::atol(argv[i + 1]));
      seconds_given = true;
    }
    if (flag == "--fps") options.fps = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    if (flag == "--filler-clips") options.filler = std::max(0L, std::atol(argv[i + 1]));
    if (flag == "--patch-every-ms") options.patch_every_ms = std::max(0L, std::atol(argv[i + 1]));
    if (flag == "--headless") headless = argv[i + 1];
    if (flag == "--web-load") load_seconds = std::max(0L, std::atol(argv[i + 1]));
  }
  options.fps = static_cast<uint32_t>(orv::clamp_clock_fps(options.fps));
  if (load_seconds > 0) {
    if (headless.empty()) {
      std::fprintf(stderr,
                   "--web-load loads the web server of a headless program: add "
                   "--headless PATH\n");
      return 2;
    }
    // The server advertises itself by mDNS: on a machine with a LAN that would go out on it.
    if (!orv::local_ipv4_ifaces().empty()) {
      std::fprintf(stderr,
                   "--web-load runs with loopback only (the server advertises itself by mDNS), "
                   "e.g. unshare -n sh -c 'ip link set lo up; bench_clock_timing ...'\n");
      return 2;
    }
    if (load_seconds < 4) {
      std::fprintf(stderr, "--web-load needs at least 4 seconds\n");
      return 2;
    }
    // The loaded show plays while wrk runs: from 1 s after wrk starts to 1 s before it ends.
    const int64_t longest = load_seconds - 2;
    if (!seconds_given || options.seconds > longest) options.seconds = longest;
  }

  Receiver receiver;
  std::unique_ptr<Player> player;
  Headless* headless_player = nullptr;
  if (headless.empty()) {
    player = std::make_unique<InProcess>();
  } else {
    auto spawned = std::make_unique<Headless>(headless);
    headless_player = spawned.get();
    player = std::move(spawned);
  }
  std::printf("clock timing: %s, %lld s at %u fps, %lld cue clips + %lld filler to 127.0.0.1:%u",
              headless.empty() ? "in this process" : headless.c_str(),
              static_cast<long long>(options.seconds), options.fps,
              static_cast<long long>((options.seconds + 1) * options.fps),
              static_cast<long long>(options.filler), receiver.port());
  if (options.patch_every_ms > 0)
    std::printf(", patched every %lld ms", static_cast<long long>(options.patch_every_ms));
  std::printf("\n");
  std::fflush(stdout);

  const std::optional<RunResult> unloaded = play_show(*player, receiver, options);
  if (!unloaded) return 1;
  if (load_seconds > 0) {
    return play_under_web_load(*headless_player, receiver, options, *unloaded, load_seconds);
  }
  return 0;
}
