// How punctually the internal clock fires its cues: a schedule with one clip per frame, each
// sending its frame number to a receiver on 127.0.0.1 that stamps every arrival, played by the
// real "tc-clock" thread and OSC sender. Lateness is the arrival against the instant the frame
// begins by the clock's anchor.
//
//   bench_clock_timing [--seconds N] [--fps F]     (default 60 s at 30 fps)
//
// Target on an idle machine: no miss, no duplicate, p99 lateness under 1 ms, no drift.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os.h"
#include "cue_sched/schedule_slot.h"
#include "osc_engine/osc_codec.h"
#include "timecode/clock_thread.h"
#include "timecode/engine_hooks.h"
#include "timecode/transport.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Arrival {
  int32_t frame;
  Clock::time_point at;
};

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
    arrivals_.reserve(1 << 16);
    thread_ = std::thread([this] { run(); });
  }
  ~Receiver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  std::vector<Arrival> arrivals() {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  void run() {
    // The receiver's own wake-up is part of what is measured; keep it as small as the clock's.
    orv::os::set_current_thread_time_critical();
    uint8_t buffer[2048];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      const Clock::time_point at = Clock::now();
      if (n <= 0) continue;
      auto packet =
          orv::decode_osc_packet(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
      if (!packet || !packet->message() || packet->message()->args.empty()) continue;
      const auto* frame = std::get_if<int32_t>(&packet->message()->args[0].value);
      if (!frame) continue;
      std::lock_guard lock(mutex_);
      arrivals_.push_back({*frame, at});
    }
  }

  int fd_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

orv::Schedule clip_per_frame(uint16_t port, int64_t frames) {
  orv::Schedule s;
  s.mode = "internal";
  s.internal_folder = "show";
  orv::SchedFolder folder;
  folder.id = "show";
  folder.clips.reserve(static_cast<size_t>(frames));
  for (int64_t k = 0; k < frames; ++k) {
    folder.clips.push_back(orv::SchedClip{
        .id = "c" + std::to_string(k),
        .frame = k,
        .msgs = {orv::SchedMsg{
            "127.0.0.1", port, "/frame", {orv::OscArg::Int(static_cast<int32_t>(k))}}}});
  }
  s.folders.push_back(std::move(folder));
  return s;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  const auto i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return percentile(values, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t seconds = 60;
  uint32_t fps = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1L, std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--fps") == 0) fps = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  fps = static_cast<uint32_t>(orv::clamp_clock_fps(fps));
  const int64_t frames = seconds * fps;

  Receiver receiver;
  orv::tc_set_fps(fps);
  orv::tc_seek(0, false);
  // One frame more than the run plays, so that the last measured frame has a clip.
  orv::install_engine_hooks(orv::EngineHooks{orv::record_prefire, orv::query_follow_clips});
  orv::ltc_set_schedule(clip_per_frame(receiver.port(), frames + fps));
  std::printf("clock timing: %lld s at %u fps, %lld clips to 127.0.0.1:%u\n",
              static_cast<long long>(seconds), fps, static_cast<long long>(frames + fps),
              receiver.port());
  std::fflush(stdout);

  if (orv::Status started = orv::tc_start(nullptr); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  orv::ClockAnchor anchor;
  const auto give_up = Clock::now() + 2s;
  while (!(anchor = orv::clock_anchor().load()).instant && Clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  if (!anchor.instant) {
    std::fprintf(stderr, "the clock did not start\n");
    return 1;
  }
  std::this_thread::sleep_until(*anchor.instant +
                                orv::frame_start(static_cast<uint64_t>(frames), fps) + 20ms);
  orv::tc_stop();
  std::this_thread::sleep_for(200ms);

  // The first arrival of each frame against the instant that frame began.
  std::vector<int> seen(static_cast<size_t>(frames), 0);
  std::vector<double> lateness_us(static_cast<size_t>(frames), 0.0);
  for (const Arrival& a : receiver.arrivals()) {
    if (a.frame < 0 || a.frame >= frames) continue;
    const auto k = static_cast<size_t>(a.frame);
    if (seen[k]++ > 0) continue;
    const auto ideal = *anchor.instant + orv::frame_start(static_cast<uint64_t>(a.frame), fps);
    lateness_us[k] = std::chrono::duration<double, std::micro>(a.at - ideal).count();
  }
  int64_t misses = 0, duplicates = 0;
  std::vector<double> measured, first_part, last_part;
  const int64_t window = std::min<int64_t>(10 * fps, frames / 2);
  for (int64_t k = 0; k < frames; ++k) {
    const auto i = static_cast<size_t>(k);
    if (seen[i] == 0) {
      ++misses;
      continue;
    }
    duplicates += seen[i] - 1;
    measured.push_back(lateness_us[i]);
    if (k < window) first_part.push_back(lateness_us[i]);
    if (k >= frames - window) last_part.push_back(lateness_us[i]);
  }
  std::sort(measured.begin(), measured.end());
  const double p99 = percentile(measured, 0.99);
  const double drift = median_of(last_part) - median_of(first_part);

  std::printf("frames %lld  received %zu  misses %lld  duplicates %lld\n",
              static_cast<long long>(frames), measured.size(), static_cast<long long>(misses),
              static_cast<long long>(duplicates));
  std::printf("lateness us: min %.1f  p50 %.1f  p99 %.1f  max %.1f\n",
              measured.empty() ? 0.0 : measured.front(), percentile(measured, 0.5), p99,
              measured.empty() ? 0.0 : measured.back());
  std::printf("drift us (median of the last %llds - of the first %llds): %+.1f\n",
              static_cast<long long>(window / fps), static_cast<long long>(window / fps), drift);
  const bool met = misses == 0 && duplicates == 0 && p99 < 1000.0;
  std::printf("target (no miss, no duplicate, p99 < 1 ms): %s\n", met ? "met" : "NOT met");
  return 0;
}
