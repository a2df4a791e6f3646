// Soak benchmark of the backup machine (not in CI): a main and a backup, each an
// orvtime-headless on a machine of its own of a private LAN (tests/integration/netns.h), play
// a cue every 400 ms to a recorder on the bridge's address that takes the kernel's receive
// stamps. Every cycle restarts the main on its data folder, puts its clock in step, waits until
// it is stable and sends again, then kills it with SIGKILL at a random instant. At the end it
// prints the cues, those lost and doubled (kills within 60 ms of a cue counted apart), the
// lateness of the cues around the kills (takeover latency) and of all cues, and the delay of
// the "backup-takeover" event.
//
// Run as root in a network namespace of its own:
//   unshare -n build/bench/bench_backup_soak --headless build/orvtime-headless --cycles 50
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "../tests/integration/netns.h"
#include "lan_host.h"
#include "osc_engine/osc_codec.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using orv::test::PrivateLan;
using orv::test::wall_clock_ns;

constexpr int kFps = 25;
constexpr int kFramesPerCue = 10;
constexpr int64_t kCueNs = 400'000'000;
constexpr int64_t kMs = 1'000'000;

using Host = orv::bench::LanHost;

Json cue_schedule(uint16_t port, int cues) {
  Json clips = Json::array();
  for (int k = 0; k < cues; ++k) {
    clips.push_back({{"id", "c" + std::to_string(k)},
                     {"frame", k * kFramesPerCue},
                     {"msgs",
                      {{{"host", PrivateLan::kHubAddress},
                        {"port", port},
                        {"address", "/cue"},
                        {"args", Json::array({Json::array({"int", k})})}}}}});
  }
  return {{"mode", "internal"},   {"internalFolder", "show"},
          {"gen", "backup-soak"}, {"seq", 1},
          {"catchUp", 0},         {"folders", {{{"id", "show"}, {"offset", 0}, {"clips", clips}}}}};
}

void setup(Host& h, const Json& schedule, int role, const std::string& name) {
  h.call("tc_set_fps", {{"fps", kFps}});
  h.call("ltc_set_schedule", {{"schedule", schedule}});
  h.call("backup_set_config", {{"config",
                                {{"enabled", true},
                                 {"group", "ORVL"},
                                 {"role", role},
                                 {"name", name},
                                 {"peers", Json::array()},
                                 {"follow", false}}}});
}

void sleep_until_wall(int64_t ns) {
  while (wall_clock_ns() < ns - 2 * kMs) std::this_thread::sleep_for(1ms);
  while (wall_clock_ns() < ns) {
  }
}

using orv::bench::percentiles;

}  // namespace

int main(int argc, char** argv) {
  std::string program = "build/orvtime-headless";
  int cycles = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--headless")
      program = argv[i + 1];
    else if (arg == "--cycles")
      cycles = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s [--headless PATH] [--cycles N]\n", argv[0]);
      return 2;
    }
  }
  program = std::filesystem::absolute(program).string();
  PrivateLan lan;
  if (auto why = lan.missing()) {
    std::fprintf(stderr, "bench_backup_soak: %s\n", why->c_str());
    return 1;
  }
  const int fd = lan.hub().socket(SOCK_DGRAM);
  const uint16_t port = orv::test::bind_udp(fd, PrivateLan::kHubAddress, 0);
  if (port == 0 || !lan.add_machine() || !lan.add_machine()) {
    std::fprintf(stderr, "bench_backup_soak: the LAN could not be set up\n");
    return 1;
  }
  orv::test::StampCollector recorder(fd);
  const auto scratch =
      std::filesystem::temp_directory_path() / ("orv-backup-soak-" + std::to_string(::getpid()));
  const std::string main_data = (scratch / "main").string();
  const std::string backup_data = (scratch / "backup").string();
  std::filesystem::create_directories(main_data);
  std::filesystem::create_directories(backup_data);

  // Long enough for every cycle (about 8 s each) and a margin.
  const int cues = (cycles + 2) * 25;
  const Json schedule = cue_schedule(port, cues);
  auto main_host = std::make_unique<Host>(program, lan.machine(0).launcher(), main_data);
  Host backup(program, lan.machine(1).launcher(), backup_data);
  setup(*main_host, schedule, 1, "main");
  setup(backup, schedule, 2, "backup");
  std::this_thread::sleep_for(3200ms);
  const int64_t base = wall_clock_ns() + 50 * kMs;
  main_host->call("tc_seek", {{"frame", 0}, {"scrub", false}});
  backup.call("tc_seek", {{"frame", 0}, {"scrub", false}});
  sleep_until_wall(base);
  main_host->call("tc_start");
  backup.call("tc_start");

  std::mt19937_64 random(static_cast<uint64_t>(base));
  struct Kill {
    int64_t at;
    bool near_cue;
  };
  std::vector<Kill> kills;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    // Running and stable: the main sends; then a kill at a random instant.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000 + random() % 1000));
    main_host->kill_now();
    const int64_t at = wall_clock_ns();
    const int64_t since_cue = ((at - base) % kCueNs + kCueNs) % kCueNs;
    kills.push_back({at, std::min(since_cue, kCueNs - since_cue) < 60 * kMs});
    std::this_thread::sleep_for(1500ms);
    // Restarted on its data folder, its clock put in step with the show.
    main_host.reset();
    main_host = std::make_unique<Host>(program, lan.machine(0).launcher(), main_data);
    setup(*main_host, schedule, 1, "main");
    const int64_t frame_ns = 1'000'000'000 / kFps;
    const int64_t frame = (wall_clock_ns() + 100 * kMs - base) / frame_ns + 1;
    main_host->call("tc_seek", {{"frame", frame}, {"scrub", false}});
    sleep_until_wall(base + frame * frame_ns);
    main_host->call("tc_start");
    std::fprintf(stderr, "cycle %d of %d\n", cycle + 1, cycles);
  }
  std::this_thread::sleep_for(1000ms);
  const int64_t end = wall_clock_ns() - 600 * kMs;
  main_host.reset();

  // Every cue up to `end` against what arrived.
  std::map<int32_t, std::vector<int64_t>> arrivals;
  for (const auto& d : recorder.all()) {
    auto packet = orv::decode_osc_packet(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size()));
    const orv::OscMessage* msg = packet ? packet->message() : nullptr;
    if (!msg || msg->address != "/cue" || msg->args.empty()) continue;
    if (const auto* v = std::get_if<int32_t>(&msg->args[0].value)) {
      arrivals[*v].push_back(d.stamp_ns);
    }
  }
  // The kill a cue belongs to: its instant within [kill - 0.4 s, kill + 1.5 s).
  auto kill_of = [&](int64_t instant) -> const Kill* {
    for (const auto& k : kills) {
      if (instant >= k.at - kCueNs && instant < k.at + 1500 * kMs) return &k;
    }
    return nullptr;
  };
  // Lateness from the frame instants as the cues show them: a cue can be late, never early.
  int64_t cue_zero = INT64_MAX;
  for (const auto& [k, got] : arrivals) {
    for (int64_t stamp : got) cue_zero = std::min(cue_zero, stamp - k * kCueNs);
  }
  const int32_t last = static_cast<int32_t>((end - base) / kCueNs);
  int lost_clear = 0, lost_near = 0, lost_other = 0;
  int doubled_clear = 0, doubled_near = 0, doubled_other = 0;
  std::vector<int64_t> lateness_all, lateness_takeover;
  // Per kill, the latest of the cues between the kill and the end of its window.
  std::map<int64_t, int64_t> worst_after_kill;
  for (int32_t k = 0; k <= last; ++k) {
    const int64_t instant = base + k * kCueNs;
    const Kill* kill = kill_of(instant);
    const auto& got = arrivals[k];
    int& lost = kill ? (kill->near_cue ? lost_near : lost_clear) : lost_other;
    int& doubled = kill ? (kill->near_cue ? doubled_near : doubled_clear) : doubled_other;
    if (got.empty()) {
      ++lost;
      continue;
    }
    if (got.size() > 1) ++doubled;
    const int64_t late = *std::min_element(got.begin(), got.end()) - (cue_zero + k * kCueNs);
    lateness_all.push_back(late);
    if (kill && instant >= kill->at)
      worst_after_kill[kill->at] = std::max(worst_after_kill[kill->at], late);
  }
  for (const auto& [at, late] : worst_after_kill) lateness_takeover.push_back(late);
  std::vector<int64_t> event_delay;
  const auto events = backup.events("backup-takeover");
  for (const auto& k : kills) {
    for (int64_t e : events) {
      if (e > k.at && e < k.at + 3000 * kMs) {
        event_delay.push_back(e - k.at);
        break;
      }
    }
  }
  const size_t near = static_cast<size_t>(
      std::count_if(kills.begin(), kills.end(), [](const Kill& k) { return k.near_cue; }));
  std::printf("kills %zu (%zu within 60 ms of a cue), cues %d\n", kills.size(), near, last + 1);
  std::printf("lost: %d at kills clear of cues, %d at kills near a cue, %d elsewhere\n", lost_clear,
              lost_near, lost_other);
  std::printf(
      "doubled: %d at kills clear of cues, %d at kills near a cue, %d elsewhere "
      "(restarts)\n",
      doubled_clear, doubled_near, doubled_other);
  const auto t = percentiles(lateness_takeover);
  const auto a = percentiles(lateness_all);
  const auto e = percentiles(event_delay);
  std::printf(
      "takeover latency (per kill, the latest cue after it): p50 %.1f ms, p99 %.1f ms, max %.1f "
      "ms\n",
      t.p50 / 1e6, t.p99 / 1e6, t.max / 1e6);
  std::printf("cue lateness (all): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", a.p50 / 1e6,
              a.p99 / 1e6, a.max / 1e6);
  std::printf("\"backup-takeover\" after the kill: %zu of %zu, p50 %.0f ms, max %.0f ms\n",
              event_delay.size(), kills.size(), e.p50 / 1e6, e.max / 1e6);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
