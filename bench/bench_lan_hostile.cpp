// The LAN surfaces under a hostile stranger (not in CI): a victim and a control host, each an
// orvtime-headless of the same build on a machine of its own of a private LAN
// (tests/integration/netns.h), and a third machine that attacks the victim only.
//
// --probe soak (the default): both hosts play a cue every frame (25 fps) to a recorder on the
// bridge that takes the kernel's receive stamps, with backup on (the control in a group of its
// own) and the remote web server started, while the stranger announces 13 forged peers with long
// lists, a stream of new ids, 64 KiB datagrams of small objects and the victim's own id, and 300
// clients drip request headers at the victim's remote. It prints both hosts' cue lateness (p50,
// p99, max, misses) and their difference, how many of the remote's normal requests were
// answered, the time of "backup_status" on the victim, the CPU of its "backup-net" thread, and
// the longest gap between the victim's own announcements. Target: victim p99 within 1 ms of the
// control's.
//
// The other probes measure one fault each: headers (memory after a flood of header lines),
// drip (normal requests answered while clients drip), status ("backup_status" with 1,283 forged
// peers), song (a forged leader announcing a song of 1 TB), reply (a forged leader's show reply of
// 60 MB of "[" and one of 100,000 songs), startup (a damaged "project.json" and project file),
// peers (forged ids announced once a main and its backup have settled: cues doubled, and
// whether the backup still lists the main), fetch (a forged leader listing 8 songs of 500 MB,
// declared only, and 4,096 small songs served: follower alive, peak memory, files left), fifo
// (read_project_file on a named pipe, as a second start's hand-off and File > Open make: task
// threads before and after).
//
// host-names (the page, "/state" and "/cmd" asked with Host names beginning "127." that a DNS
// rebinding points here, and with this machine's own names), and bpm ("/ping" of the BPM link's
// server timed while 10 slow local clients drip their heads); drip also runs 10 and 50 addresses
// of one machine with 16 dripping clients each.
//
// A main and its backup, each playing a cue every 100 ms, against a stranger who knows the group:
// goodbye (the main's own announcement with "bye" set, sent once a second from the stranger's
// address while the main runs, with and without a peers list: cues doubled), replay (the main
// killed and its last announcement replayed 20 times a second for --seconds from the stranger's
// address, with and without a peers list, and from the main's own address forged: cues lost and
// doubled, the first cue after the kill), stall (a soak of --seconds under 3,000 forged
// announcements a second from 40 ids, an OSC input flood and web load, the main stopped once for
// 600 ms --stall-at seconds in: cues doubled within 1 s of the stop and elsewhere). shows (a forged
// leader moving to a new show --shows times, each --show-songs COUNTxMB: the follower's memory
// and data folder after each show) and connect (clients of 10 addresses connecting, sending
// nothing and connecting again at once, while a phone sends "GET /tc" 0, 30 and 150 ms after
// connecting, 15 times each).
//
// Run as root in a network namespace of its own (the startup probe needs neither):
//   unshare -n build/bench/bench_lan_hostile --headless build/orvtime-headless [--seconds 60]
//       [--probe soak|headers|drip|status|song|reply|startup|host-names|bpm|goodbye|replay|
//                stall|shows|connect] [--memory-limit MB]
// --help prints the usage.
// --attacks picks the soak's attacks (default all of peers,flood,clash,drip; "none": the two
// hosts should then match).
// --memory-limit caps each host's address space (a build that grows without bound then fails in
// its own allocation instead of taking the machine's memory).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/integration/netns.h"
#include "lan_host.h"
#include "osc_engine/osc_codec.h"
#include "project_io/audio_store.h"

namespace {

// Sends all of `bytes`, waiting for room on the socket, until done, the peer fails or `stop` is
// set: the forged servers' replies, whatever the client reads.
bool send_until(int conn, const std::string& bytes, const std::atomic<bool>& stop) {
  size_t sent = 0;
  while (sent < bytes.size() && !stop) {
    pollfd room{conn, POLLOUT, 0};
    if (::poll(&room, 1, 200) <= 0) continue;
    const ssize_t n = ::send(conn, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return sent == bytes.size();
}

using orv::bench::Json;
using orv::bench::LanHost;
using orv::bench::percentiles;
using orv::test::PrivateLan;
using orv::test::wall_clock_ns;
using namespace std::chrono_literals;

constexpr int kFps = 25;
constexpr int64_t kFrameNs = 1'000'000'000 / kFps;
constexpr int64_t kMs = 1'000'000;
constexpr uint16_t kBackupPort = 40404;
constexpr uint16_t kWebPort = 8080;
constexpr uint16_t kLeaderHttpPort = 40405;

// With --memory-limit: the prefix that caps each host's address space, so that a build that
// grows without bound ends in its own allocation failure instead of taking a shared machine's
// memory.
std::vector<std::string> g_memory_limit;

std::vector<std::string> launcher_of(const orv::test::NetNamespace& ns) {
  std::vector<std::string> launcher = ns.launcher();
  launcher.insert(launcher.end(), g_memory_limit.begin(), g_memory_limit.end());
  return launcher;
}

std::string hex16(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// ------------------------------------------------ the stranger's tools

sockaddr_in address_of(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// A UDP socket on the stranger's machine that may broadcast.
int broadcast_socket(const orv::test::NetNamespace& ns) {
  const int fd = ns.socket(SOCK_DGRAM);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  return fd;
}

void send_datagram(int fd, const std::string& bytes, const std::string& ip, uint16_t port) {
  const sockaddr_in to = address_of(ip, port);
  (void)::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// An announcement of the group "ORVL" with `entries` targets in each of its lists.
std::string forged_announcement(uint64_t id, int role, int entries, const std::string& sh = "",
                                uint16_t hp = 0) {
  Json lf = Json::array(), own = Json::array(), t = Json::array();
  for (int i = 0; i < entries; ++i) {
    const std::string key = "10.99." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
                            ":" + std::to_string(7000 + i);
    lf.push_back({key, 1000 + i});
    own.push_back(key);
    t.push_back({key, false});
  }
  return Json{{"m", "orvl"},
              {"g", "ORVL"},
              {"id", hex16(id)},
              {"n", "forged"},
              {"r", role},
              {"ver", "3.1.1"},
              {"h", true},
              {"s", "clock"},
              {"p", 0},
              {"lf", lf},
              {"own", own},
              {"f", kFps},
              {"run", true},
              {"fo", nullptr},
              {"t", t},
              {"sh", sh},
              {"hp", hp},
              {"bye", false},
              {"inst", hex16(id ^ 0x5a5a)}}
      .dump();
}

// A datagram of the group made of small objects, as long as a datagram can be.
std::string small_objects_datagram(uint64_t id) {
  std::string text = R"({"m":"orvl","g":"ORVL","id":")" + hex16(id) + R"(","x":[{})";
  while (text.size() < 65000) text += ",{}";
  return text + "]}";
}

// TCP connections from one machine to the victim's remote, each sending a request line and
// then one header line every `every`, connecting again when the server lets go.
class Drippers {
 public:
  // `source`: the address of `from` the connections come from (empty: the system's choice).
  Drippers(const orv::test::NetNamespace& from, std::string to, uint16_t port, int count,
           std::chrono::milliseconds every, std::string source = "")
      : from_(from), to_(std::move(to)), source_(std::move(source)), port_(port), every_(every) {
    fds_.assign(static_cast<size_t>(count), -1);
    thread_ = std::thread([this] { run(); });
  }
  ~Drippers() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  uint64_t reconnects() const { return reconnects_; }

 private:
  int open_one() {
    const int fd = from_.socket(SOCK_STREAM);
    const sockaddr_in to = address_of(to_, port_);
    if (fd >= 0 && !source_.empty()) {
      const sockaddr_in own = address_of(source_, 0);
      (void)::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own);
    }
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    const std::string line = "GET /tc HTTP/1.1\r\nHost: " + to_ + "\r\n";
    (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    ++reconnects_;
    return fd;
  }
  void run() {
    while (!stop_) {
      for (int& fd : fds_) {
        if (stop_) return;
        if (fd < 0) {
          fd = open_one();
          continue;
        }
        static constexpr std::string_view kLine = "X-Drip: 1\r\n";
        if (::send(fd, kLine.data(), kLine.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN) {
          ::close(fd);
          fd = -1;
        }
      }
      std::this_thread::sleep_for(every_);
    }
  }

  const orv::test::NetNamespace& from_;
  std::string to_;
  std::string source_;
  uint16_t port_;
  std::chrono::milliseconds every_;
  std::vector<int> fds_;
  std::atomic<bool> stop_ = false;
  std::atomic<uint64_t> reconnects_ = 0;
  std::thread thread_;
};

// One "GET <target>" from a machine; whether a 200 came back within `limit`.
bool get_ok(const orv::test::NetNamespace& from, const std::string& ip, uint16_t port,
            const std::string& target, std::chrono::milliseconds limit = 5000ms) {
  const int fd = from.socket(SOCK_STREAM);
  if (fd < 0) return false;
  const sockaddr_in to = address_of(ip, port);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: " + ip + "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char head[32] = {};
    if (::poll(&p, 1, static_cast<int>(limit.count())) > 0 && ::recv(fd, head, 12, 0) >= 12) {
      ok = std::string(head, 12) == "HTTP/1.1 200";
    }
  }
  ::close(fd);
  return ok;
}

// A leader's show server on the stranger's machine: answers "/show" with `reply` and every
// "/audio/" request with a 200 head followed by bytes without end.
// A forged leader's reading of one request: up to the end of its head, or what came within 2 s.
std::string read_request_head(int conn) {
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd q{conn, POLLIN, 0};
    if (::poll(&q, 1, 2000) <= 0) break;
    const ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    request.append(chunk, static_cast<size_t>(n));
  }
  return request;
}

class ForgedLeaderServer {
 public:
  ForgedLeaderServer(const orv::test::NetNamespace& ns, std::string reply)
      : reply_(std::move(reply)) {
    fd_ = ns.socket(SOCK_STREAM);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in any = address_of("0.0.0.0", kLeaderHttpPort);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { run(); });
  }
  ~ForgedLeaderServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint64_t song_bytes_sent() const { return song_bytes_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      const std::string request = read_request_head(conn);
      if (request.find(" /show") != std::string::npos) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply_.size()) +
            "\r\nConnection: close\r\n\r\n";
        send_all(conn, head + reply_);
      } else {
        send_all(conn, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string block(1 << 20, 'x');
        while (!stop_ && send_all(conn, block)) song_bytes_ += block.size();
      }
      ::close(conn);
    }
  }
  bool send_all(int conn, const std::string& bytes) { return send_until(conn, bytes, stop_); }

  int fd_ = -1;
  std::string reply_;
  std::atomic<bool> stop_ = false;
  std::atomic<uint64_t> song_bytes_ = 0;
  std::thread thread_;
};

// ------------------------------------------------ the hosts

// Cue k at frame k * step.
Json cue_schedule(const std::string& address, uint16_t port, int cues, int step = 1) {
  Json clips = Json::array();
  for (int k = 0; k < cues; ++k) {
    clips.push_back({{"id", "c" + std::to_string(k)},
                     {"frame", k * step},
                     {"msgs",
                      {{{"host", PrivateLan::kHubAddress},
                        {"port", port},
                        {"address", address},
                        {"args", Json::array({Json::array({"int", k})})}}}}});
  }
  return {{"mode", "internal"}, {"internalFolder", "show"},
          {"gen", "hostile"},   {"seq", 1},
          {"catchUp", 0},       {"folders", {{{"id", "show"}, {"offset", 0}, {"clips", clips}}}}};
}

void configure(LanHost& h, const std::string& group, int role, const std::string& name, bool follow,
               const Json& peers = Json::array()) {
  h.call("backup_set_config", {{"config",
                                {{"enabled", true},
                                 {"group", group},
                                 {"role", role},
                                 {"name", name},
                                 {"peers", peers},
                                 {"follow", follow}}}});
}

struct Lan {
  PrivateLan lan;
  std::string scratch;
  std::string folder(const std::string& name) {
    const std::string path = scratch + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }
};

std::unique_ptr<Lan> make_lan(size_t machines) {
  auto lan = std::make_unique<Lan>();
  if (auto why = lan->lan.missing()) {
    std::fprintf(stderr, "bench_lan_hostile: %s\n", why->c_str());
    std::exit(1);
  }
  for (size_t i = 0; i < machines; ++i) {
    if (!lan->lan.add_machine()) {
      std::fprintf(stderr, "bench_lan_hostile: the LAN could not be set up\n");
      std::exit(1);
    }
  }
  lan->scratch =
      (std::filesystem::temp_directory_path() / ("orv-lan-hostile-" + std::to_string(::getpid())))
          .string();
  return lan;
}

struct Lateness {
  orv::bench::Percentiles p;
  int missed = 0;
  int doubled = 0;
};

// The cues 0..last of one host from what the recorder took: lateness against the frame instants
// as the earliest cue shows them (a cue can be late, never early).
Lateness lateness_of(const std::vector<orv::test::StampedDatagram>& all, const std::string& address,
                     int last) {
  std::map<int32_t, std::vector<int64_t>> got;
  for (const auto& d : all) {
    auto packet = orv::decode_osc_packet(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size()));
    const orv::OscMessage* msg = packet ? packet->message() : nullptr;
    if (!msg || msg->address != address || msg->args.empty()) continue;
    if (const auto* v = std::get_if<int32_t>(&msg->args[0].value)) got[*v].push_back(d.stamp_ns);
  }
  int64_t zero = INT64_MAX;
  for (const auto& [k, stamps] : got) {
    for (int64_t s : stamps) zero = std::min(zero, s - k * kFrameNs);
  }
  Lateness out;
  std::vector<int64_t> late;
  for (int k = 0; k <= last; ++k) {
    const auto it = got.find(k);
    if (it == got.end()) {
      ++out.missed;
      continue;
    }
    if (it->second.size() > 1) ++out.doubled;
    late.push_back(*std::min_element(it->second.begin(), it->second.end()) - (zero + k * kFrameNs));
  }
  out.p = percentiles(late);
  return out;
}

// ------------------------------------------------ probes

// Which attacks the soak runs.
struct Attacks {
  bool peers = true;  // 13 forged peers with long lists, and a stream of new ids
  bool flood = true;  // 64 KiB datagrams of small objects
  bool clash = true;  // the victim's own id from another instance
  bool drip = true;   // 300 clients dripping request headers
};

int soak(const std::string& program, int seconds, const Attacks& attacks) {
  const bool quiet = !attacks.peers && !attacks.flood && !attacks.clash && !attacks.drip;
  auto lan = make_lan(3);
  const auto& victim_ns = lan->lan.machine(0);
  const auto& control_ns = lan->lan.machine(1);
  const auto& stranger = lan->lan.machine(2);
  const std::string victim_ip = PrivateLan::machine_address(0);
  const int fd = lan->lan.hub().socket(SOCK_DGRAM);
  const uint16_t port = orv::test::bind_udp(fd, PrivateLan::kHubAddress, 0);
  orv::test::StampCollector recorder(fd);
  // The victim's own announcements, as any machine of the LAN hears them.
  const std::string control_ip = PrivateLan::machine_address(1);
  auto announcements_of = [&](const std::string& sender) {
    const int heard_fd = lan->lan.hub().socket(SOCK_DGRAM);
    const int on = 1;
    ::setsockopt(heard_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    orv::test::bind_udp(heard_fd, "0.0.0.0", kBackupPort);
    // The flood the stranger broadcasts to the same port is dropped as it is read, and the
    // socket's buffer is deep, so that the collector loses none of the sender's own.
    auto collector = std::make_unique<orv::test::StampCollector>(heard_fd, sender);
    int size = 32 << 20;
    ::setsockopt(heard_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    return collector;
  };
  const auto victim_heard = announcements_of(victim_ip);
  const auto control_heard = announcements_of(control_ip);

  const int cues = (seconds + 10) * kFps;
  LanHost victim(program, launcher_of(victim_ns), lan->folder("victim"));
  LanHost control(program, launcher_of(control_ns), lan->folder("control"));
  for (LanHost* h : {&victim, &control}) {
    h->call("tc_set_fps", {{"fps", kFps}});
    h->call("web_start", {{"port", kWebPort}});
  }
  victim.call("ltc_set_schedule", {{"schedule", cue_schedule("/victim", port, cues)}});
  control.call("ltc_set_schedule", {{"schedule", cue_schedule("/control", port, cues)}});
  configure(victim, "ORVL", 1, "victim", false);
  configure(control, "CONTROL", 1, "control", false);
  const uint64_t victim_id =
      std::stoull(victim.call("backup_status")["ok"].value("id", "0"), nullptr, 16);

  std::atomic<bool> stop = false;
  // The stranger's announcements.
  std::thread announcer([&] {
    if (quiet) return;
    const int out = broadcast_socket(stranger);
    std::vector<std::string> stable;
    for (uint64_t i = 0; i < 13; ++i) stable.push_back(forged_announcement(0xf000 + i, 3, 700));
    const std::string small = small_objects_datagram(0xe000);
    uint64_t next_id = 0x100000;
    std::mt19937_64 random(42);
    int64_t tick = 0;
    while (!stop) {
      if (attacks.peers) {
        for (const auto& a : stable) send_datagram(out, a, "10.78.0.255", kBackupPort);
        for (int i = 0; i < 10; ++i) {
          send_datagram(out, forged_announcement(next_id++, 3, 5), "10.78.0.255", kBackupPort);
        }
      }
      if (attacks.flood && tick % 4 == 0) send_datagram(out, small, "10.78.0.255", kBackupPort);
      if (attacks.clash && tick % 20 == 0) {
        Json clash = Json::parse(forged_announcement(victim_id, 3, 5));
        clash["inst"] = hex16(random());
        send_datagram(out, clash.dump(), "10.78.0.255", kBackupPort);
      }
      ++tick;
      std::this_thread::sleep_for(50ms);
    }
    ::close(out);
  });
  std::optional<Drippers> drippers;
  if (attacks.drip) drippers.emplace(stranger, victim_ip, kWebPort, 300, 2000ms);

  std::this_thread::sleep_for(3000ms);
  const int64_t base = wall_clock_ns() + 100 * kMs;
  victim.call("tc_seek", {{"frame", 0}, {"scrub", false}});
  control.call("tc_seek", {{"frame", 0}, {"scrub", false}});
  while (wall_clock_ns() < base) std::this_thread::sleep_for(1ms);
  victim.call("tc_start");
  control.call("tc_start");
  const long ticks_before = victim.thread_ticks("backup-net");

  // Both hosts are asked as the window and a phone ask: the status every 200 ms, "/tc" as often.
  int asked = 0, answered = 0, control_answered = 0;
  std::vector<int64_t> status_ns, control_status_ns;
  const int64_t end = base + static_cast<int64_t>(seconds) * 1'000'000'000;
  while (wall_clock_ns() < end) {
    int64_t at = wall_clock_ns();
    victim.call("backup_status");
    status_ns.push_back(wall_clock_ns() - at);
    at = wall_clock_ns();
    control.call("backup_status");
    control_status_ns.push_back(wall_clock_ns() - at);
    ++asked;
    if (get_ok(control_ns, victim_ip, kWebPort, "/tc", 2000ms)) ++answered;
    if (get_ok(victim_ns, control_ip, kWebPort, "/tc", 2000ms)) ++control_answered;
    std::this_thread::sleep_for(200ms);
  }
  const long ticks = victim.thread_ticks("backup-net") - ticks_before;
  stop = true;
  announcer.join();
  const int last = static_cast<int>((wall_clock_ns() - 500 * kMs - base) / kFrameNs);

  const auto all = recorder.all();
  const Lateness v = lateness_of(all, "/victim", last);
  const Lateness c = lateness_of(all, "/control", last);
  auto widest_gap = [&](const orv::test::StampCollector& heard, size_t& count) {
    std::vector<int64_t> stamps;
    for (const auto& d : heard.all()) {
      if (d.stamp_ns >= base && d.stamp_ns <= end) stamps.push_back(d.stamp_ns);
    }
    count = stamps.size();
    int64_t widest = 0;
    for (size_t i = 1; i < stamps.size(); ++i) widest = std::max(widest, stamps[i] - stamps[i - 1]);
    return widest;
  };
  size_t victim_count = 0, control_count = 0;
  const int64_t victim_gap = widest_gap(*victim_heard, victim_count);
  const int64_t control_gap = widest_gap(*control_heard, control_count);
  const auto st = percentiles(status_ns);
  const auto cst = percentiles(control_status_ns);
  std::printf("cues per host: %d over %d s at %d fps\n", last + 1, seconds, kFps);
  std::printf(
      "victim  cue lateness: p50 %.2f ms, p99 %.2f ms, max %.2f ms, missed %d, doubled %d\n",
      v.p.p50 / 1e6, v.p.p99 / 1e6, v.p.max / 1e6, v.missed, v.doubled);
  std::printf(
      "control cue lateness: p50 %.2f ms, p99 %.2f ms, max %.2f ms, missed %d, doubled %d\n",
      c.p.p50 / 1e6, c.p.p99 / 1e6, c.p.max / 1e6, c.missed, c.doubled);
  std::printf("victim p99 - control p99: %+.2f ms (target within 1 ms)\n",
              (v.p.p99 - c.p.p99) / 1e6);
  std::printf("remote GET /tc answered: victim %d of %d%s, control %d of %d\n", answered, asked,
              attacks.drip ? " (300 clients drip)" : "", control_answered, asked);
  std::printf(
      "backup_status: victim p50 %.1f ms, p99 %.1f ms, max %.1f ms; control p50 %.1f ms, "
      "p99 %.1f ms, max %.1f ms\n",
      st.p50 / 1e6, st.p99 / 1e6, st.max / 1e6, cst.p50 / 1e6, cst.p99 / 1e6, cst.max / 1e6);
  std::printf(
      "victim \"backup-net\" CPU: %.1f %% of one core\n",
      100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds);
  std::printf(
      "widest gap between announcements: victim %.0f ms (%zu heard), control %.0f ms "
      "(%zu heard)\n",
      victim_gap / 1e6, victim_count, control_gap / 1e6, control_count);
  std::printf("victim still running: %s\n", victim.alive() ? "yes" : "NO");
  return 0;
}

int probe_headers(const std::string& program) {
  auto lan = make_lan(1);
  const std::string ip = PrivateLan::machine_address(0);
  LanHost victim(program, launcher_of(lan->lan.machine(0)), lan->folder("victim"));
  victim.call("web_start", {{"port", kWebPort}});
  const long before = victim.status_kib("VmRSS");
  const std::string line = "X-Pad: " + std::string(4090, 'a') + "\r\n";
  // One connection, then eight at once, each offering 325 MB of header lines.
  for (int connections : {1, 8}) {
    std::vector<std::thread> senders;
    std::atomic<uint64_t> taken = 0;
    for (int i = 0; i < connections; ++i) {
      senders.emplace_back([&] {
        const int fd = lan->lan.hub().socket(SOCK_STREAM);
        const sockaddr_in to = address_of(ip, kWebPort);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
        const std::string first = "GET /tc HTTP/1.1\r\nHost: " + ip + "\r\n";
        (void)::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
        for (uint64_t sent = 0; sent < (uint64_t{325} << 20); sent += line.size()) {
          pollfd p{fd, POLLOUT, 0};
          if (::poll(&p, 1, 5000) <= 0) break;
          if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0) break;
          taken += line.size();
        }
        ::close(fd);
      });
    }
    for (auto& t : senders) t.join();
    std::this_thread::sleep_for(1000ms);
    std::printf("%d connection(s): %.0f MB of header lines taken; RSS %ld -> %ld MB, peak %ld MB\n",
                connections, static_cast<double>(taken) / 1e6, before / 1024,
                victim.status_kib("VmRSS") / 1024, victim.status_kib("VmHWM") / 1024);
  }
  std::printf("victim still running: %s\n", victim.alive() ? "yes" : "NO");
  return 0;
}

int probe_drip(const std::string& program) {
  auto lan = make_lan(2);
  const std::string ip = PrivateLan::machine_address(0);
  LanHost victim(program, launcher_of(lan->lan.machine(0)), lan->folder("victim"));
  victim.call("web_start", {{"port", kWebPort}});
  Drippers drippers(lan->lan.hub(), ip, kWebPort, 300, 2000ms);
  std::this_thread::sleep_for(3000ms);
  int answered = 0;
  for (int i = 0; i < 15; ++i) {
    if (get_ok(lan->lan.machine(1), ip, kWebPort, "/tc", 2000ms)) ++answered;
    std::this_thread::sleep_for(2000ms);
  }
  std::printf("GET /tc from another machine while 300 clients drip headers: %d of 15 answered\n",
              answered);
  return 0;
}

// Clients dripping request heads from many addresses of one machine (16 connections each, the
// share one address may hold), while another machine asks "GET /tc" 15 times.
int probe_drip_addresses(const std::string& program) {
  for (int addresses : {10, 50}) {
    auto lan = make_lan(3);
    const std::string ip = PrivateLan::machine_address(0);
    const auto& stranger = lan->lan.machine(1);
    std::vector<std::string> sources;
    for (int k = 0; k < addresses; ++k) {
      const std::string source = "10.78.0." + std::to_string(100 + k);
      if (stranger.run({"ip", "addr", "add", source + "/24", "dev", "eth0"}) == 0) {
        sources.push_back(source);
      }
    }
    LanHost victim(program, launcher_of(lan->lan.machine(0)), lan->folder("victim"));
    victim.call("web_start", {{"port", kWebPort}});
    std::vector<std::unique_ptr<Drippers>> drippers;
    for (const std::string& source : sources) {
      drippers.push_back(std::make_unique<Drippers>(stranger, ip, kWebPort, 16, 2000ms, source));
    }
    std::this_thread::sleep_for(3000ms);
    int answered = 0;
    for (int i = 0; i < 15; ++i) {
      if (get_ok(lan->lan.machine(2), ip, kWebPort, "/tc", 2000ms)) ++answered;
      std::this_thread::sleep_for(2000ms);
    }
    uint64_t connections = 0;
    for (const auto& d : drippers) connections += d->reconnects();
    std::printf(
        "GET /tc from another machine while %zu addresses x 16 clients drip headers: %d of 15 "
        "answered (%llu dripping connections made)\n",
        sources.size(), answered, static_cast<unsigned long long>(connections));
  }
  return 0;
}

// A request sent whole from a machine to ip:port; what came back until the server closed or
// `limit` passed, and how long the first byte of it took (-1: none came).
struct Exchange {
  std::string reply;
  double first_byte_s = -1;
  int status() const {
    return reply.starts_with("HTTP/1.1 ") && reply.size() >= 12 ? std::atoi(reply.c_str() + 9) : 0;
  }
};

Exchange exchange(const orv::test::NetNamespace& from, const std::string& ip, uint16_t port,
                  const std::string& request, std::chrono::milliseconds limit) {
  Exchange out;
  const int fd = from.socket(SOCK_STREAM);
  if (fd < 0) return out;
  const sockaddr_in to = address_of(ip, port);
  const int64_t start = wall_clock_ns();
  const int64_t until = start + limit.count() * kMs;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    for (int64_t now = wall_clock_ns(); now < until; now = wall_clock_ns()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(1, (until - now) / kMs))) <= 0) break;
      char chunk[16384];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      if (out.reply.empty()) out.first_byte_s = (wall_clock_ns() - start) / 1e9;
      out.reply.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

// Host names a DNS rebinding points at the show machine: a page at such a name is same-origin
// with itself and reads what the server gives it.
int probe_host_names(const std::string& program) {
  auto lan = make_lan(2);
  const std::string ip = PrivateLan::machine_address(0);
  const auto& phone = lan->lan.machine(1);
  LanHost victim(program, launcher_of(lan->lan.machine(0)), lan->folder("victim"));
  victim.call("web_start", {{"port", kWebPort}});
  const std::string port = ":" + std::to_string(kWebPort);
  const auto request = [&](const std::string& method, const std::string& target,
                           const std::string& host, const std::string& more = "") {
    return exchange(phone, ip, kWebPort,
                    method + " " + target + " HTTP/1.1\r\nHost: " + host +
                        "\r\nConnection: close\r\n" + more + "\r\n",
                    3000ms);
  };
  const auto token_of = [](const std::string& page) {
    const std::string tag = R"(<meta name="orv-token" content=")";
    const size_t at = page.find(tag);
    if (at == std::string::npos) return std::string();
    const size_t end = page.find('"', at + tag.size());
    return page.substr(at + tag.size(), end - at - tag.size());
  };
  const std::string real_token = token_of(request("GET", "/", ip + port).reply);

  const std::vector<std::string> rebinding = {"127.evil.example", "127.0.0.1.nip.io",
                                              "127.rebind.example"};
  int pages = 0, states = 0, delivered = 0;
  const size_t events_before = victim.events("web-remote-cmd").size();
  for (const std::string& name : rebinding) {
    const Exchange page = request("GET", "/", name + port);
    const std::string token = token_of(page.reply);
    if (page.status() == 200 && !token.empty()) ++pages;
    if (request("GET", "/state", name + port).status() == 200) ++states;
    // The page's own token where it got one, else the real one (as if it had been read).
    const Exchange cmd =
        request("POST", "/cmd?action=stop", name + port,
                "X-Orv-Token: " + (token.empty() ? real_token : token) + "\r\nOrigin: http://" +
                    name + port + "\r\nContent-Length: 0\r\n");
    if (cmd.status() == 200) ++delivered;
  }
  std::this_thread::sleep_for(500ms);
  const size_t events = victim.events("web-remote-cmd").size() - events_before;

  char host_name[256] = {};
  ::gethostname(host_name, sizeof host_name - 1);
  const std::vector<std::string> own = {ip, "localhost", "127.0.0.1", host_name};
  int own_pages = 0;
  for (const std::string& name : own) {
    const Exchange page = request("GET", "/", name + port);
    if (page.status() == 200 && token_of(page.reply) == real_token) ++own_pages;
  }
  std::printf(
      "rebinding names (127.evil.example, 127.0.0.1.nip.io, 127.rebind.example): page with "
      "token served %d of 3, /state %d of 3, /cmd delivered %d of 3 (%zu \"web-remote-cmd\" "
      "events)\n",
      pages, states, delivered, events);
  std::printf("this machine's names (%s, localhost, 127.0.0.1, %s): page served %d of 4\n",
              ip.c_str(), host_name, own_pages);
  return 0;
}

// Slow clients of the BPM link's HTTP server on the show machine itself (each dripping its
// request head), while the BPM program asks "/ping" ten times.
int probe_bpm(const std::string& program) {
  auto lan = make_lan(1);
  const auto& machine = lan->lan.machine(0);
  LanHost victim(program, launcher_of(machine), lan->folder("victim"));
  constexpr uint16_t kBpmHttpPort = 47405;
  const std::string ping =
      "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-OrvBPM: 1\r\nConnection: close\r\n\r\n";
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = exchange(machine, "127.0.0.1", kBpmHttpPort, ping, 1000ms).status() == 200;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  if (!up) {
    std::fprintf(stderr, "bench_lan_hostile: the BPM link's server did not answer\n");
    return 1;
  }
  Drippers slow(machine, "127.0.0.1", kBpmHttpPort, 10, 1000ms);
  std::this_thread::sleep_for(2000ms);
  int in_time = 0;
  double worst = 0;
  std::string statuses;
  for (int i = 0; i < 10; ++i) {
    const int64_t at = wall_clock_ns();
    const Exchange reply = exchange(machine, "127.0.0.1", kBpmHttpPort, ping, 15000ms);
    const double took = (wall_clock_ns() - at) / 1e9;
    worst = std::max(worst, took);
    if (reply.status() == 200 && took <= 1.0) ++in_time;
    statuses += (i ? " " : "") + std::to_string(reply.status());
    std::this_thread::sleep_for(1000ms);
  }
  std::printf(
      "BPM link \"/ping\" while 10 slow local clients drip their heads: %d of 10 answered 200 "
      "within 1 s, worst %.2f s (statuses %s)\n",
      in_time, worst, statuses.c_str());
  return 0;
}

int probe_status(const std::string& program) {
  auto lan = make_lan(2);
  LanHost victim(program, launcher_of(lan->lan.machine(0)), lan->folder("victim"));
  configure(victim, "ORVL", 1, "victim", false);
  // 1,283 machines announce themselves once each, about a hundred a second, every announcement
  // with 700 targets in each of its lists; a table keeps a machine 120 s after its last word.
  const int out = broadcast_socket(lan->lan.machine(1));
  for (uint64_t i = 0; i < 1283; ++i) {
    send_datagram(out, forged_announcement(0x20000 + i, 3, 700), "10.78.0.255", kBackupPort);
    std::this_thread::sleep_for(10ms);
  }
  ::close(out);
  std::this_thread::sleep_for(2000ms);
  std::vector<int64_t> took;
  size_t peers = 0;
  for (int i = 0; i < 10; ++i) {
    const int64_t at = wall_clock_ns();
    const Json reply = victim.call("backup_status", Json::object(), std::chrono::seconds(120));
    took.push_back(wall_clock_ns() - at);
    if (reply.contains("ok")) peers = reply["ok"].value("peers", Json::array()).size();
    std::this_thread::sleep_for(250ms);
  }
  const auto p = percentiles(took);
  std::printf(
      "backup_status after 1,283 forged peers with 700 targets each: p50 %.1f ms, p99 %.1f "
      "ms, max %.1f ms; peers listed %zu\n",
      p.p50 / 1e6, p.p99 / 1e6, p.max / 1e6, peers);
  return 0;
}

// A forged leader with `reply` on its show server; the victim follows for `seconds`.
int forged_leader(const std::string& program, const std::string& reply, int seconds,
                  const char* what) {
  auto lan = make_lan(2);
  LanHost victim(program, launcher_of(lan->lan.machine(0)), lan->folder("victim"));
  configure(victim, "ORVL", 2, "victim", true);
  ForgedLeaderServer server(lan->lan.machine(1), reply);
  std::atomic<bool> stop = false;
  std::thread announcer([&] {
    const int out = broadcast_socket(lan->lan.machine(1));
    const std::string a = forged_announcement(0x10, 1, 1, "00000000000000ff", kLeaderHttpPort);
    while (!stop) {
      send_datagram(out, a, "10.78.0.255", kBackupPort);
      std::this_thread::sleep_for(50ms);
    }
    ::close(out);
  });
  const int64_t start = wall_clock_ns();
  std::string status;
  int64_t ended_at = 0;
  long peak = 0;
  while (wall_clock_ns() - start < static_cast<int64_t>(seconds) * 1'000'000'000) {
    if (!victim.alive()) break;
    peak = std::max(peak, victim.status_kib("VmHWM"));
    const Json r = victim.call("backup_status", Json::object(), std::chrono::seconds(5));
    if (r.contains("ok")) {
      const Json sync = r["ok"].value("sync", Json());
      if (sync.is_object()) {
        status = sync.dump();
        if (sync.value("state", "") == "error" && ended_at == 0) ended_at = wall_clock_ns();
      }
    }
    std::this_thread::sleep_for(200ms);
  }
  stop = true;
  announcer.join();
  std::printf("%s: victim %s after %.1f s, peak %ld MB, song bytes offered %.0f MB\n", what,
              victim.alive() ? "running" : "GONE", (wall_clock_ns() - start) / 1e9, peak / 1024,
              static_cast<double>(server.song_bytes_sent()) / 1e6);
  std::printf("  sync status: %s%s\n", status.substr(0, 200).c_str(),
              ended_at
                  ? (", error after " + std::to_string((ended_at - start) / kMs) + " ms").c_str()
                  : "");
  return 0;
}

int probe_song(const std::string& program) {
  const std::string reply = Json{
      {"sh", "00000000000000ff"},
      {"light", R"({"project":{"a":"@@AUDIO:a1@@"}})"},
      {"audio", {{"a1", {{"f", "00000000000000ab-1099511627776"}}}}},
      {"from", "forged"}}.dump();
  forged_leader(program, reply, 40, "song of 1 TB");
  const std::string max_reply = Json{
      {"sh", "00000000000000ff"},
      {"light", R"({"project":{"a":"@@AUDIO:a1@@"}})"},
      {"audio", {{"a1", {{"f", "00000000000000ab-18446744073709551615"}}}}},
      {"from", "forged"}}.dump();
  return forged_leader(program, max_reply, 20, "song of 2^64-1 bytes");
}

int probe_reply(const std::string& program) {
  forged_leader(program, std::string(60 << 20, '['), 30, "reply of 60 MB of \"[\"");
  std::string many = R"({"sh":"00000000000000ff","light":"{}","from":"forged","audio":{)";
  for (int i = 0; i < 100'000; ++i) {
    many +=
        (i ? ",\"a" : "\"a") + std::to_string(i) + R"(":{"f":")" + hex16(0x1000 + i) + R"(-1000"})";
  }
  many += "}}";
  return forged_leader(program, many, 60, "reply listing 100,000 songs");
}

int probe_startup(const std::string& program, size_t megabytes) {
  const auto scratch =
      std::filesystem::temp_directory_path() / ("orv-lan-startup-" + std::to_string(::getpid()));
  const auto autosave = scratch / "com.kestrova.timecode" / "autosave";
  std::filesystem::create_directories(autosave / "audio");
  {
    std::ofstream doc(autosave / "project.json", std::ios::binary);
    const std::string block(1 << 20, '[');
    for (size_t i = 0; i < megabytes; ++i) doc << block;
  }
  {
    std::ofstream file(scratch / "damaged.orvl", std::ios::binary);
    file << '{';
    const std::string block(1 << 20, '\0');
    for (size_t i = 0; i < megabytes; ++i) file << block;
  }
  LanHost host(program, g_memory_limit, scratch.string());
  int64_t at = wall_clock_ns();
  const Json restored = host.call("autosave_load", Json::object(), std::chrono::seconds(600));
  std::printf(
      "\"project.json\" of %zu MB of \"[\": autosave_load answered in %.2f s (%s), peak "
      "%ld MB\n",
      megabytes, (wall_clock_ns() - at) / 1e9, restored.dump().substr(0, 60).c_str(),
      host.status_kib("VmHWM") / 1024);
  at = wall_clock_ns();
  const Json read = host.call("read_project_file", {{"path", (scratch / "damaged.orvl").string()}},
                              std::chrono::seconds(600));
  std::printf(
      "project file of \"{\" and %zu MB of NUL: read_project_file answered in %.2f s (%s), "
      "peak %ld MB\n",
      megabytes, (wall_clock_ns() - at) / 1e9, read.dump().substr(0, 90).c_str(),
      host.status_kib("VmHWM") / 1024);
  host.kill_now();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}

// ------------------------------------------------ probe peers: forged ids against a settled main

struct PeersOptions {
  std::vector<int> ids = {40, 1000};
  std::vector<int> rates = {1000, 3000};  // datagrams a second
  std::vector<bool> listed = {false, true};
  int seconds = 14;
};

// A main and its backup (both playing one cue every 100 ms to the recorder, the backup holding
// while the main is alive and settled) and a stranger that, once the main has settled, announces
// `ids` forged machines round-robin at `rate` datagrams a second. Prints the cues heard twice and
// in how many of the samples (every 250 ms) the backup listed the main.
void peers_case(const std::string& program, int ids, int rate, bool listed, int seconds) {
  auto lan = make_lan(3);
  const std::string main_ip = PrivateLan::machine_address(0);
  const std::string backup_ip = PrivateLan::machine_address(1);
  const int fd = lan->lan.hub().socket(SOCK_DGRAM);
  const uint16_t port = orv::test::bind_udp(fd, PrivateLan::kHubAddress, 0);
  orv::test::StampCollector recorder(fd);
  constexpr int kStep = kFps / 10 > 0 ? 100 * kFps / 1000 : 1;  // frames between cues: 100 ms
  constexpr int64_t kCueNs = kStep * kFrameNs;
  const int cues = (seconds + 10) * 1000 / 100;
  LanHost main_host(program, launcher_of(lan->lan.machine(0)), lan->folder("main"));
  LanHost backup(program, launcher_of(lan->lan.machine(1)), lan->folder("backup"));
  for (LanHost* h : {&main_host, &backup}) {
    h->call("tc_set_fps", {{"fps", kFps}});
    h->call("ltc_set_schedule", {{"schedule", cue_schedule("/cue", port, cues, kStep)}});
  }
  configure(main_host, "ORVL", 1, "main", false, listed ? Json::array({backup_ip}) : Json::array());
  configure(backup, "ORVL", 2, "backup", false, listed ? Json::array({main_ip}) : Json::array());
  const std::string main_id = main_host.call("backup_status")["ok"].value("id", "");
  const int64_t base = wall_clock_ns() + 200 * kMs;
  for (LanHost* h : {&main_host, &backup}) h->call("tc_seek", {{"frame", 0}, {"scrub", false}});
  while (wall_clock_ns() < base) std::this_thread::sleep_for(1ms);
  main_host.call("tc_start");
  backup.call("tc_start");
  // The main settles (2.5 s) before the attack begins.
  std::this_thread::sleep_for(4000ms);
  const int64_t attack_from = wall_clock_ns();
  std::atomic<bool> stop = false;
  std::atomic<uint64_t> sent = 0;
  std::thread stranger([&] {
    const int out = broadcast_socket(lan->lan.machine(2));
    std::vector<std::string> forged;
    for (int i = 0; i < ids; ++i) forged.push_back(forged_announcement(0x900000 + i, 3, 1));
    size_t next = 0;
    const int64_t start = wall_clock_ns();
    while (!stop) {
      const int64_t due = (wall_clock_ns() - start) * rate / 1'000'000'000;
      for (; static_cast<int64_t>(sent) < due; ++sent) {
        send_datagram(out, forged[next], "10.78.0.255", kBackupPort);
        next = (next + 1) % forged.size();
      }
      std::this_thread::sleep_for(2ms);
    }
    ::close(out);
  });
  int samples = 0, listed_samples = 0;
  const int64_t end = attack_from + static_cast<int64_t>(seconds) * 1'000'000'000;
  while (wall_clock_ns() < end) {
    const Json reply = backup.call("backup_status");
    ++samples;
    for (const auto& peer : reply.value("ok", Json::object()).value("peers", Json::array())) {
      if (peer.value("id", "") == main_id) {
        ++listed_samples;
        break;
      }
    }
    std::this_thread::sleep_for(250ms);
  }
  stop = true;
  stranger.join();
  const double took = (wall_clock_ns() - attack_from) / 1e9;
  // The cues played while the attack ran.
  const int first = static_cast<int>((attack_from - base) / kCueNs) + 1;
  const int last = static_cast<int>((end - base) / kCueNs) - 1;
  std::map<int32_t, int> heard;
  for (const auto& d : recorder.all()) {
    auto packet = orv::decode_osc_packet(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size()));
    const orv::OscMessage* msg = packet ? packet->message() : nullptr;
    if (!msg || msg->address != "/cue" || msg->args.empty()) continue;
    if (const auto* v = std::get_if<int32_t>(&msg->args[0].value)) ++heard[*v];
  }
  int doubled = 0, missed = 0;
  for (int k = first; k <= last; ++k) {
    const auto it = heard.find(k);
    if (it == heard.end()) {
      ++missed;
    } else if (it->second > 1) {
      ++doubled;
    }
  }
  std::printf(
      "peers: %4d forged ids at %4d/s (%.0f/s sent), peers list %-3s: doubled %d of %d cues, "
      "missed %d; main listed in %d of %d samples; main %s, backup %s\n",
      ids, rate, static_cast<double>(sent) / took, listed ? "yes" : "no", doubled, last - first + 1,
      missed, listed_samples, samples, main_host.alive() ? "running" : "GONE",
      backup.alive() ? "running" : "GONE");
  std::fflush(stdout);
}

int probe_peers(const std::string& program, const PeersOptions& options) {
  for (const int ids : options.ids) {
    for (const int rate : options.rates) {
      for (const bool listed : options.listed) {
        peers_case(program, ids, rate, listed, options.seconds);
      }
    }
  }
  return 0;
}

// ------------------------------------------------ probe fetch: a leader listing many songs

// The victim's autosave folder of songs: how many files and bytes are in it.
std::pair<size_t, uint64_t> files_under(const std::filesystem::path& folder) {
  size_t count = 0;
  uint64_t bytes = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    ++count;
    bytes += it->file_size(ec);
  }
  return {count, bytes};
}

// The song server of a leader that serves real songs: "/show" with `reply`, "/audio/<f>" with
// the bytes of `songs` (by their f), a 404 for anything else.
class SongLeaderServer {
 public:
  SongLeaderServer(const orv::test::NetNamespace& ns, std::string reply,
                   std::map<std::string, std::string> songs)
      : reply_(std::move(reply)), songs_(std::move(songs)) {
    fd_ = ns.socket(SOCK_STREAM);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in any = address_of("0.0.0.0", kLeaderHttpPort);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    ::listen(fd_, 64);
    thread_ = std::thread([this] { run(); });
  }
  ~SongLeaderServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int audio_requests() const { return audio_requests_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      const std::string request = read_request_head(conn);
      const size_t at = request.find(' ') + 1;
      const std::string target = request.substr(at, request.find(' ', at) - at);
      const std::string* body = nullptr;
      if (target.starts_with("/show")) {
        body = &reply_;
      } else if (target.starts_with("/audio/")) {
        ++audio_requests_;
        const auto it = songs_.find(target.substr(7));
        if (it != songs_.end()) body = &it->second;
      }
      const std::string head =
          body ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body->size()) +
                     "\r\nConnection: close\r\n\r\n"
               : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      std::string all = head + (body ? *body : "");
      size_t sent = 0;
      while (sent < all.size() && !stop_) {
        pollfd q{conn, POLLOUT, 0};
        if (::poll(&q, 1, 200) <= 0) continue;
        const ssize_t n = ::send(conn, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(conn);
    }
  }

  int fd_ = -1;
  std::string reply_;
  std::map<std::string, std::string> songs_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> audio_requests_ = 0;
  std::thread thread_;
};

// A follower and a forged leader whose reply is `reply`, serving `songs` (by f). Prints whether
// the follower lives, its peak memory, the sync status and what is left in its data folder.
void fetch_case(const std::string& program, const char* what, const std::string& reply,
                std::map<std::string, std::string> songs, int seconds) {
  auto lan = make_lan(2);
  const std::string data = lan->folder("victim");
  LanHost victim(program, launcher_of(lan->lan.machine(0)), data);
  configure(victim, "ORVL", 2, "victim", true);
  SongLeaderServer server(lan->lan.machine(1), reply, std::move(songs));
  std::atomic<bool> stop = false;
  std::thread announcer([&] {
    const int out = broadcast_socket(lan->lan.machine(1));
    const std::string a = forged_announcement(0x10, 1, 1, "00000000000000ff", kLeaderHttpPort);
    while (!stop) {
      send_datagram(out, a, "10.78.0.255", kBackupPort);
      std::this_thread::sleep_for(50ms);
    }
    ::close(out);
  });
  const int64_t start = wall_clock_ns();
  std::string status;
  long peak = 0;
  while (wall_clock_ns() - start < static_cast<int64_t>(seconds) * 1'000'000'000) {
    if (!victim.alive()) break;
    peak = std::max(peak, victim.status_kib("VmHWM"));
    const Json r = victim.call("backup_status", Json::object(), std::chrono::seconds(5));
    if (r.contains("ok")) {
      const Json sync = r["ok"].value("sync", Json());
      if (sync.is_object()) status = sync.dump();
      if (sync.is_object() && sync.value("state", "") == "error") break;
    }
    std::this_thread::sleep_for(200ms);
  }
  stop = true;
  announcer.join();
  const bool alive = victim.alive();
  victim.kill_now();
  const auto [files, bytes] = files_under(std::filesystem::path(data));
  std::printf(
      "fetch: %s: follower %s after %.1f s, peak %ld MB, songs asked %d, left in its data "
      "folder %zu files of %.1f MB\n  sync status: %s\n",
      what, alive ? "running" : "GONE", (wall_clock_ns() - start) / 1e9, peak / 1024,
      server.audio_requests(), files, static_cast<double>(bytes) / 1e6,
      status.substr(0, 200).c_str());
  std::fflush(stdout);
}

int probe_fetch(const std::string& program, int big_songs, uint64_t big_bytes) {
  // Songs of `big_bytes` declared only (nothing served): a follower that bounds the sum refuses
  // them before fetching; one that does not asks for the first and fails on it (a 404).
  {
    std::string reply = R"({"sh":"00000000000000ff","light":"{}","from":"forged","audio":{)";
    for (int i = 0; i < big_songs; ++i) {
      reply += (i ? ",\"a" : "\"a") + std::to_string(i) + R"(":{"f":")" + hex16(0xb000 + i) + "-" +
               std::to_string(big_bytes) + R"("})";
    }
    reply += "}}";
    const std::string what = std::to_string(big_songs) + " songs of " +
                             std::to_string(big_bytes / 1'000'000) + " MB declared";
    fetch_case(program, what.c_str(), reply, {}, 20);
  }
  // 4,096 small songs, each served with its right hash.
  {
    std::map<std::string, std::string> songs;
    std::string reply = R"({"sh":"00000000000000ff","light":"{}","from":"forged","audio":{)";
    for (int i = 0; i < 4096; ++i) {
      std::string bytes = "ID3 small song " + std::to_string(i) + " ";
      bytes.resize(4096, static_cast<char>('a' + i % 26));
      const std::string f =
          hex16(orv::audio_content_hash(bytes)) + "-" + std::to_string(bytes.size());
      reply += (i ? ",\"a" : "\"a") + std::to_string(i) + R"(":{"f":")" + f + R"("})";
      songs.emplace(f, std::move(bytes));
    }
    reply += "}}";
    fetch_case(program, "4,096 songs of 4 KiB served", reply, std::move(songs), 120);
  }
  return 0;
}

// ------------------------------------------------ probe fifo: show paths that block on open

// `count` calls of read_project_file on a named pipe "x.orvl" (as File > Open and the hand-off
// of a second start make), then one on a real show: the task threads before and after, and
// whether the real show was still answered.
int probe_fifo(const std::string& program, int count) {
  const auto scratch =
      std::filesystem::temp_directory_path() / ("orv-lan-fifo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const auto fifo = scratch / "x.orvl";
  ::mkfifo(fifo.c_str(), 0600);
  const auto real = scratch / "real.orvl";
  { std::ofstream(real) << R"({"v":1,"project":{}})"; }
  LanHost host(program, g_memory_limit, scratch.string());
  auto threads = [&] {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(
             "/proc/" + std::to_string(host.pid()) + "/task", ec);
         it != std::filesystem::directory_iterator(); it.increment(ec)) {
      ++n;
    }
    return n;
  };
  host.call("backup_status");
  const size_t before = threads();
  // Sent without waiting for each answer, as the window's queue of hand-offs does.
  std::vector<std::thread> callers;
  std::atomic<int> refused = 0, unanswered = 0;
  for (int i = 0; i < count; ++i) {
    callers.emplace_back([&] {
      const Json r =
          host.call("read_project_file", {{"path", fifo.string()}}, std::chrono::seconds(10));
      if (r.is_null()) {
        ++unanswered;
      } else if (r.contains("err") || r.contains("error")) {
        ++refused;
      }
    });
  }
  for (auto& t : callers) t.join();
  const size_t after = threads();
  const int64_t at = wall_clock_ns();
  const Json r =
      host.call("read_project_file", {{"path", real.string()}}, std::chrono::seconds(10));
  const double real_s = (wall_clock_ns() - at) / 1e9;
  Json sample = host.call("read_project_file", {{"path", fifo.string()}}, std::chrono::seconds(3));
  std::printf(
      "fifo: %d read_project_file calls on a named pipe: %d refused, %d unanswered after 10 s; "
      "threads %zu -> %zu; a real show then %s in %.2f s\n  the answer on the pipe: %s\n",
      count, refused.load(), unanswered.load(), before, after,
      r.contains("ok") ? "answered" : "NOT answered", real_s,
      sample.is_null() ? "(none within 3 s)" : sample.dump().substr(0, 160).c_str());
  std::fflush(stdout);
  // Writers let every blocked open go, so that the host can end.
  for (int i = 0; i < count + 2; ++i) {
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) ::close(w);
  }
  host.kill_now();
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return 0;
}

// ------------------------------------------------ a main and its backup, and what a stranger does

// The probes below play one cue every 100 ms (30 fps, every third frame).
constexpr int kPairFps = 30;
constexpr int kPairStep = 3;
constexpr int64_t kPairCueNs = 100 * kMs;

// The load of the machine, as /proc/loadavg has it.
std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A main (machine 0) and its backup (machine 1), both playing one cue every 100 ms to a recorder
// on the bridge, with backup on, optionally in each other's peers list; machine 2 is the
// stranger's. Cue k is due at base + k × 100 ms; both are settled when start_pair returns.
struct PairShow {
  std::unique_ptr<Lan> lan;
  std::unique_ptr<orv::test::StampCollector> recorder;
  std::unique_ptr<LanHost> main_host;
  std::unique_ptr<LanHost> backup;
  std::string main_ip = PrivateLan::machine_address(0);
  std::string backup_ip = PrivateLan::machine_address(1);
  int64_t base = 0;

  // The cue whose instant is the first at or after `ns`.
  int cue_at(int64_t ns) const {
    return static_cast<int>((ns - base + kPairCueNs - 1) / kPairCueNs);
  }
};

std::unique_ptr<PairShow> start_pair(const std::string& program, bool listed, int seconds,
                                     size_t machines = 3) {
  auto pair = std::make_unique<PairShow>();
  pair->lan = make_lan(machines);
  const int fd = pair->lan->lan.hub().socket(SOCK_DGRAM);
  const uint16_t port = orv::test::bind_udp(fd, PrivateLan::kHubAddress, 0);
  pair->recorder = std::make_unique<orv::test::StampCollector>(fd);
  const int cues = (seconds + 30) * 10;
  pair->main_host = std::make_unique<LanHost>(program, launcher_of(pair->lan->lan.machine(0)),
                                              pair->lan->folder("main"));
  pair->backup = std::make_unique<LanHost>(program, launcher_of(pair->lan->lan.machine(1)),
                                           pair->lan->folder("backup"));
  for (LanHost* h : {pair->main_host.get(), pair->backup.get()}) {
    h->call("tc_set_fps", {{"fps", kPairFps}});
    h->call("ltc_set_schedule", {{"schedule", cue_schedule("/cue", port, cues, kPairStep)}});
  }
  configure(*pair->main_host, "ORVL", 1, "main", false,
            listed ? Json::array({pair->backup_ip}) : Json::array());
  configure(*pair->backup, "ORVL", 2, "backup", false,
            listed ? Json::array({pair->main_ip}) : Json::array());
  pair->base = wall_clock_ns() + 200 * kMs;
  for (LanHost* h : {pair->main_host.get(), pair->backup.get()}) {
    h->call("tc_seek", {{"frame", 0}, {"scrub", false}});
  }
  while (wall_clock_ns() < pair->base) std::this_thread::sleep_for(1ms);
  pair->main_host->call("tc_start");
  pair->backup->call("tc_start");
  std::this_thread::sleep_for(4000ms);  // both settle (2.5 s)
  return pair;
}

// What the recorder got of cues [first, last]: lost, doubled, and when each cue first came and
// from whom.
struct CueTally {
  int lost = 0;
  int doubled = 0;
  std::vector<int> doubled_cues;
  std::map<int, std::pair<int64_t, std::string>> first;  // cue -> (stamp, sender)
};

CueTally tally_cues(const PairShow& pair, int first, int last) {
  std::map<int, std::vector<std::pair<int64_t, std::string>>> got;
  for (const auto& d : pair.recorder->all()) {
    auto packet = orv::decode_osc_packet(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size()));
    const orv::OscMessage* msg = packet ? packet->message() : nullptr;
    if (!msg || msg->address != "/cue" || msg->args.empty()) continue;
    if (const auto* v = std::get_if<int32_t>(&msg->args[0].value)) {
      got[*v].emplace_back(d.stamp_ns, d.from);
    }
  }
  CueTally tally;
  for (int k = first; k <= last; ++k) {
    const auto it = got.find(k);
    if (it == got.end()) {
      ++tally.lost;
      continue;
    }
    if (it->second.size() > 1) {
      ++tally.doubled;
      tally.doubled_cues.push_back(k);
    }
    tally.first[k] = *std::min_element(it->second.begin(), it->second.end());
  }
  return tally;
}

// The stranger's ear: every announcement the main broadcasts, as the stranger's machine hears it.
std::unique_ptr<orv::test::StampCollector> hear_main(const PairShow& pair) {
  const int fd = pair.lan->lan.machine(2).socket(SOCK_DGRAM);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  orv::test::bind_udp(fd, "0.0.0.0", kBackupPort);
  return std::make_unique<orv::test::StampCollector>(fd, pair.main_ip);
}

std::string last_heard(const orv::test::StampCollector& ear) {
  const auto all = ear.all();
  return all.empty() ? std::string() : all.back().bytes;
}

// Item: the main's own announcement with "bye" set, sent once a second from the stranger's own
// address while the main runs.
int probe_goodbye(const std::string& program, int seconds) {
  for (const bool listed : {false, true}) {
    auto pair = start_pair(program, listed, seconds);
    auto ear = hear_main(*pair);
    std::this_thread::sleep_for(500ms);
    const int out = broadcast_socket(pair->lan->lan.machine(2));
    const int64_t from = wall_clock_ns();
    int sent = 0;
    while (wall_clock_ns() - from < static_cast<int64_t>(seconds) * 1'000'000'000) {
      Json bye = Json::parse(last_heard(*ear), nullptr, false);
      if (bye.is_object()) {
        bye["bye"] = true;
        send_datagram(out, bye.dump(), "10.78.0.255", kBackupPort);
        ++sent;
      }
      std::this_thread::sleep_for(1000ms);
    }
    const int64_t until = wall_clock_ns();
    ::close(out);
    std::this_thread::sleep_for(1000ms);
    const int first = pair->cue_at(from), last = pair->cue_at(until) - 1;
    const CueTally tally = tally_cues(*pair, first, last);
    std::printf(
        "goodbye: %d forged goodbyes over %d s from the stranger's address, peers list %-3s: "
        "doubled %d of %d cues, lost %d; main %s, backup %s\n",
        sent, seconds, listed ? "yes" : "no", tally.doubled, last - first + 1, tally.lost,
        pair->main_host->alive() ? "running" : "GONE", pair->backup->alive() ? "running" : "GONE");
    std::fflush(stdout);
  }
  return 0;
}

// Item: the main killed, its last announcement replayed 20 times a second for `seconds` from the
// stranger's address (with and without a peers list), or from the main's own address forged on
// the stranger's machine; and the same replay while the main is only held for 1 s, after which
// it sends again and its backup must give its cues back.
int probe_replay(const std::string& program, int seconds) {
  const struct {
    const char* what;
    bool listed;
    bool forge_source;
    bool hold;  // stopped for 1 s and resumed, not killed
  } cases[] = {
      {"from the stranger's address, no peers list", false, false, false},
      {"from the stranger's address, peers list", true, false, false},
      {"from the main's own address, forged", false, true, false},
      {"from the stranger's address while the main is held 1 s, no peers list", false, false, true},
  };
  for (const auto& c : cases) {
    auto pair = start_pair(program, c.listed, seconds);
    auto ear = hear_main(*pair);
    std::this_thread::sleep_for(1000ms);
    // Killed (or stopped) halfway between two cues.
    int64_t kill_at = wall_clock_ns() + 100 * kMs;
    kill_at += kPairCueNs - (kill_at - pair->base) % kPairCueNs + kPairCueNs / 2;
    while (wall_clock_ns() < kill_at) std::this_thread::sleep_for(1ms);
    if (c.hold) {
      ::kill(pair->main_host->pid(), SIGSTOP);
    } else {
      pair->main_host->kill_now();
    }
    kill_at = wall_clock_ns();
    int64_t resumed = 0;
    const std::string last = last_heard(*ear);
    int out = -1;
    if (c.forge_source) {
      const auto& stranger = pair->lan->lan.machine(2);
      stranger.run({"ip", "addr", "add", pair->main_ip + "/32", "dev", "eth0"});
      out = broadcast_socket(stranger);
      const sockaddr_in own = address_of(pair->main_ip, 0);
      ::bind(out, reinterpret_cast<const sockaddr*>(&own), sizeof own);
    } else {
      out = broadcast_socket(pair->lan->lan.machine(2));
    }
    int sent = 0;
    while (wall_clock_ns() - kill_at < static_cast<int64_t>(seconds) * 1'000'000'000) {
      if (c.hold && !resumed && wall_clock_ns() - kill_at >= 1000 * kMs) {
        ::kill(pair->main_host->pid(), SIGCONT);
        resumed = wall_clock_ns();
      }
      send_datagram(out, last, "10.78.0.255", kBackupPort);
      ++sent;
      std::this_thread::sleep_for(50ms);
    }
    const int64_t until = wall_clock_ns();
    ::close(out);
    std::this_thread::sleep_for(1000ms);
    const int first = pair->cue_at(kill_at), final_cue = pair->cue_at(until) - 1;
    const CueTally tally = tally_cues(*pair, first, final_cue);
    if (c.hold) {
      int near = 0;
      for (int k : tally.doubled_cues) {
        if (pair->base + k * kPairCueNs <= resumed + 1000 * kMs) ++near;
      }
      std::printf(
          "replay %s: %d replays over %d s after the stop: of %d cues %d lost, %d doubled (%d "
          "within 1 s of the resumption, %d later); main %s, backup %s\n",
          c.what, sent, seconds, final_cue - first + 1, tally.lost, tally.doubled, near,
          tally.doubled - near, pair->main_host->alive() ? "running" : "GONE",
          pair->backup->alive() ? "running" : "GONE");
      std::fflush(stdout);
      continue;
    }
    // The takeover: the first cue after the kill; the cues that came within 460 ms of their
    // instant (one takeover's worth of lateness), those later, and the span of cues lost.
    double takeover_ms = -1, worst_ms = 0;
    int on_time = 0, late = 0;
    for (const auto& [k, arrival] : tally.first) {
      const int64_t lateness = arrival.first - (pair->base + k * kPairCueNs);
      if (takeover_ms < 0) takeover_ms = (arrival.first - kill_at) / 1e6;
      if (lateness <= 460 * kMs) {
        ++on_time;
        worst_ms = std::max(worst_ms, lateness / 1e6);
      } else {
        ++late;
      }
    }
    int first_lost = -1, last_lost = -1;
    for (int k = first; k <= final_cue; ++k) {
      if (tally.first.count(k)) continue;
      if (first_lost < 0) first_lost = k;
      last_lost = k;
    }
    const auto after_kill = [&](int k) { return (pair->base + k * kPairCueNs - kill_at) / 1e9; };
    std::printf(
        "replay %s: %d replays over %d s after the kill: of %d cues %d came within 460 ms (the "
        "latest %.0f ms after its instant), %d later, %d lost",
        c.what, sent, seconds, final_cue - first + 1, on_time, worst_ms, late, tally.lost);
    if (first_lost >= 0) {
      std::printf(" (due %.1f to %.1f s after the kill)", after_kill(first_lost),
                  after_kill(last_lost));
    }
    std::printf(", %d doubled; first cue %.0f ms after the kill\n", tally.doubled, takeover_ms);
    std::fflush(stdout);
  }
  return 0;
}

// Item: a soak under 3,000 forged announcements a second from 40 ids, an OSC input flood and web
// load, with one 600 ms stop of the main `stall_at` seconds in; cues doubled within 1 s of the
// stop and elsewhere. 31 of the ids come first: they settle and fill the backup's table beside
// the main; the other 9 join 5 s later and find no room, as long as the main is heard.
struct StallOptions {
  int at = 60;             // s into the soak
  bool listed = false;     // main and backup in each other's peers list
  int forged_rate = 3000;  // forged announcements a second
  int osc_rate = 2000;     // OSC datagrams a second to the two hosts
  bool web = true;         // requests to both remotes, one after the other
};

int probe_stall(const std::string& program, int seconds, const StallOptions& options) {
  const int stall_at = options.at;
  const bool listed = options.listed;
  auto pair = start_pair(program, listed, seconds);
  constexpr uint16_t kOscPort = 9000;
  for (LanHost* h : {pair->main_host.get(), pair->backup.get()}) {
    h->call("web_start", {{"port", kWebPort}});
    h->call("osc_start_listener", {{"port", kOscPort}});
  }
  const std::string load_before = load_average();
  std::atomic<bool> stop = false;
  std::atomic<uint64_t> forged = 0, osc = 0, web = 0, web_ok = 0;
  std::thread announcer([&] {
    const int out = broadcast_socket(pair->lan->lan.machine(2));
    std::vector<std::string> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(forged_announcement(0x900000 + i, 3, 1));
    const int64_t start = wall_clock_ns();
    size_t next = 0;
    while (!stop) {
      const int64_t now = wall_clock_ns();
      // The backup's table holds 32 machines, the main among them.
      const size_t in_use = now - start < 5'000'000'000 ? size_t{31} : ids.size();
      const int64_t due = (now - start) * options.forged_rate / 1'000'000'000;
      for (; static_cast<int64_t>(forged) < due; ++forged) {
        send_datagram(out, ids[next % in_use], "10.78.0.255", kBackupPort);
        next = (next + 1) % in_use;
      }
      std::this_thread::sleep_for(2ms);
    }
    ::close(out);
  });
  std::thread osc_flood([&] {
    const int out = pair->lan->lan.machine(2).socket(SOCK_DGRAM);
    // "/flood/input" with the int 1: the address and ",i" each padded with NULs to 4 bytes.
    const std::string bytes = std::string("/flood/input\0\0\0\0,i\0\0\0\0\0\1", 24);
    const int64_t start = wall_clock_ns();
    while (!stop) {
      const int64_t due = (wall_clock_ns() - start) * options.osc_rate / 1'000'000'000;
      for (; static_cast<int64_t>(osc) < due; ++osc) {
        send_datagram(out, bytes, osc % 2 ? pair->main_ip : pair->backup_ip, kOscPort);
      }
      std::this_thread::sleep_for(2ms);
    }
    ::close(out);
  });
  std::thread web_load([&] {
    while (!stop && options.web) {
      for (const std::string& ip : {pair->main_ip, pair->backup_ip}) {
        for (const char* target : {"/tc", "/state"}) {
          ++web;
          if (get_ok(pair->lan->lan.hub(), ip, kWebPort, target, 2000ms)) ++web_ok;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  const int64_t from = wall_clock_ns();
  std::this_thread::sleep_for(std::chrono::seconds(stall_at));
  const int64_t stall = wall_clock_ns();
  ::kill(pair->main_host->pid(), SIGSTOP);
  std::this_thread::sleep_for(600ms);
  ::kill(pair->main_host->pid(), SIGCONT);
  const int64_t resumed = wall_clock_ns();
  while (wall_clock_ns() - from < static_cast<int64_t>(seconds) * 1'000'000'000) {
    std::this_thread::sleep_for(200ms);
  }
  const int64_t until = wall_clock_ns();
  const std::string load_during = load_average();
  stop = true;
  announcer.join();
  osc_flood.join();
  web_load.join();
  std::this_thread::sleep_for(1000ms);
  const int first = pair->cue_at(from), last = pair->cue_at(until) - 1;
  const CueTally tally = tally_cues(*pair, first, last);
  int near = 0, before_stop = 0, elsewhere = 0;
  int64_t latest_double_ns = 0;
  for (int k : tally.doubled_cues) {
    const int64_t at = pair->base + k * kPairCueNs;
    if (at >= stall - 1000 * kMs && at <= resumed + 1000 * kMs) {
      ++near;
    } else if (at < stall) {
      ++before_stop;
    } else {
      ++elsewhere;
    }
    latest_double_ns = std::max(latest_double_ns, at);
  }
  const double took = (until - from) / 1e9;
  std::printf(
      "stall: %.0f s under %.0f forged announcements/s from 40 ids, %.0f OSC datagrams/s, "
      "%llu of %llu web requests answered; the main stopped 600 ms at %d s; peers list %s\n",
      took, forged / took, osc / took, static_cast<unsigned long long>(web_ok.load()),
      static_cast<unsigned long long>(web.load()), stall_at, listed ? "yes" : "no");
  std::printf(
      "  cues %d: lost %d, doubled %d (%d within 1 s of the stop, %d before it, %d after it; the "
      "last doubled cue %.1f s after the stop began); main %s, backup %s; load %s at the start, "
      "%s at the end\n",
      last - first + 1, tally.lost, tally.doubled, near, before_stop, elsewhere,
      tally.doubled ? (latest_double_ns - stall) / 1e9 : 0.0,
      pair->main_host->alive() ? "running" : "GONE", pair->backup->alive() ? "running" : "GONE",
      load_before.c_str(), load_during.c_str());
  std::fflush(stdout);
  return 0;
}

// ------------------------------------------------ probe shows: a forged leader moving from show to
// show

// A leader's show server whose show can be changed: "/show" answers the current reply,
// "/audio/<f>" the bytes of a song of the current show.
class ChangingLeaderServer {
 public:
  using Songs = std::map<std::string, std::string>;
  explicit ChangingLeaderServer(const orv::test::NetNamespace& ns) {
    fd_ = ns.socket(SOCK_STREAM);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in any = address_of("0.0.0.0", kLeaderHttpPort);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { run(); });
  }
  ~ChangingLeaderServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  void set_show(std::string reply, std::shared_ptr<const Songs> songs) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    songs_ = std::move(songs);
    served_ = 0;
  }
  // Songs of the current show sent whole.
  int songs_served() const { return served_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      const std::string request = read_request_head(conn);
      const size_t at = request.find(' ') + 1;
      const std::string target = request.substr(at, request.find(' ', at) - at);
      std::string reply;
      std::shared_ptr<const Songs> songs;
      {
        std::lock_guard lock(mutex_);
        reply = reply_;
        songs = songs_;
      }
      const std::string* body = nullptr;
      const bool song = target.starts_with("/audio/");
      if (target.starts_with("/show")) {
        body = &reply;
      } else if (song && songs) {
        const auto it = songs->find(target.substr(7));
        if (it != songs->end()) body = &it->second;
      }
      const std::string head =
          body ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body->size()) +
                     "\r\nConnection: close\r\n\r\n"
               : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      if (send_all(conn, head) && body && send_all(conn, *body) && song) ++served_;
      ::close(conn);
    }
  }
  bool send_all(int conn, const std::string& bytes) { return send_until(conn, bytes, stop_); }

  int fd_ = -1;
  std::mutex mutex_;
  std::string reply_ = "{}";
  std::shared_ptr<const Songs> songs_;
  std::atomic<int> served_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// `bytes` pseudo-random bytes, different for every seed.
std::string song_bytes(uint64_t seed, uint64_t bytes) {
  std::string out(bytes, '\0');
  uint64_t x = seed * 0x9e3779b97f4a7c15 + 1;
  for (size_t at = 0; at + 8 <= out.size(); at += 8) {
    x += 0x9e3779b97f4a7c15;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    z ^= z >> 31;
    std::memcpy(out.data() + at, &z, 8);
  }
  return out;
}

// Item: a forged leader that moves to a new show each time, each of `songs` songs of
// `song_mb` MB under the one-fetch bound; the follower's memory and disk after each show.
int probe_shows(const std::string& program, int shows, int songs, int song_mb) {
  auto lan = make_lan(2);
  const std::string data = lan->folder("victim");
  LanHost victim(program, launcher_of(lan->lan.machine(0)), data);
  configure(victim, "ORVL", 2, "victim", true);
  ChangingLeaderServer server(lan->lan.machine(1));
  std::mutex announced_mutex;
  std::string announced = forged_announcement(0x10, 1, 1, "", kLeaderHttpPort);
  std::atomic<bool> stop = false;
  std::thread announcer([&] {
    const int out = broadcast_socket(lan->lan.machine(1));
    while (!stop) {
      std::string a;
      {
        std::lock_guard lock(announced_mutex);
        a = announced;
      }
      send_datagram(out, a, "10.78.0.255", kBackupPort);
      std::this_thread::sleep_for(50ms);
    }
    ::close(out);
  });
  const uint64_t song_size = static_cast<uint64_t>(song_mb) * 1'000'000;
  const double show_mb = static_cast<double>(songs) * song_size / (1 << 20);
  std::printf("shows: %d shows in turn, each %d songs of %d MB (%.0f MiB), one fetch's bound\n",
              shows, songs, song_mb, show_mb);
  const long rss_before = victim.status_kib("VmRSS");
  double worst_rss = 0, worst_disk = 0;
  for (int k = 0; k < shows && victim.alive(); ++k) {
    auto show_songs = std::make_shared<ChangingLeaderServer::Songs>();
    Json audio = Json::object();
    std::string light = R"({"v":1,"project":{"show":)" + std::to_string(k) + R"(,"songs":[)";
    for (int i = 0; i < songs; ++i) {
      std::string bytes = song_bytes(static_cast<uint64_t>(k) * 1000 + i + 1, song_size);
      const std::string f =
          hex16(orv::audio_content_hash(bytes)) + "-" + std::to_string(bytes.size());
      audio["a" + std::to_string(i + 1)] = {{"f", f}, {"mime", "audio/mpeg"}};
      light += (i ? "," : "") + std::string(R"("@@AUDIO:a)") + std::to_string(i + 1) + R"(@@")";
      show_songs->emplace(f, std::move(bytes));
    }
    light += "]}}";
    const std::string sh = hex16(0x5000 + k);
    server.set_show(Json{{"sh", sh}, {"light", light}, {"audio", audio}, {"from", "forged"}}.dump(),
                    std::move(show_songs));
    {
      std::lock_guard lock(announced_mutex);
      announced = forged_announcement(0x10, 1, 1, sh, kLeaderHttpPort);
    }
    const int64_t start = wall_clock_ns();
    std::string state;
    while (wall_clock_ns() - start < 180 * 1'000'000'000LL && victim.alive()) {
      std::this_thread::sleep_for(200ms);
      if (server.songs_served() < songs) continue;
      const Json r = victim.call("backup_status", Json::object(), std::chrono::seconds(5));
      const Json sync = r.value("ok", Json::object()).value("sync", Json());
      state = sync.is_object() ? sync.value("state", "") : "";
      if (state == "received" || state == "error") break;
    }
    std::this_thread::sleep_for(1000ms);
    const long rss = victim.status_kib("VmRSS");
    const auto [files, bytes] = files_under(std::filesystem::path(data));
    const double rss_mb = rss / 1024.0, disk_mb = static_cast<double>(bytes) / (1 << 20);
    worst_rss = std::max(worst_rss, rss_mb);
    worst_disk = std::max(worst_disk, disk_mb);
    std::printf(
        "  show %2d: %s in %.1f s; follower memory %.0f MiB (%.2f x the show), peak %.0f MiB; "
        "its data folder %zu files, %.0f MiB (%.2f x the show)\n",
        k + 1, state.empty() ? "no answer" : state.c_str(), (wall_clock_ns() - start) / 1e9, rss_mb,
        rss_mb / show_mb, victim.status_kib("VmHWM") / 1024.0, files, disk_mb, disk_mb / show_mb);
    std::fflush(stdout);
  }
  stop = true;
  announcer.join();
  std::printf(
      "shows: memory %.0f MiB at the start; at most %.0f MiB (%.2f x one show) after a show, "
      "disk at most %.0f MiB (%.2f x); follower %s\n",
      rss_before / 1024.0, worst_rss, worst_rss / show_mb, worst_disk, worst_disk / show_mb,
      victim.alive() ? "running" : "GONE");
  return 0;
}

// ------------------------------------------------ probe connect: clients that connect and send
// nothing

// TCP connections from addresses of one machine to the victim's remote that send nothing and,
// whenever the server closes one, connect again at once.
class Reconnectors {
 public:
  Reconnectors(const orv::test::NetNamespace& from, std::string to, uint16_t port,
               const std::vector<std::string>& sources, int per_source)
      : from_(from), to_(std::move(to)), port_(port) {
    // Four threads an address, so that a connection refused or closed is made again while the
    // others wait on theirs.
    for (const std::string& source : sources) {
      for (int part = 0; part < 4; ++part) {
        const int count = per_source / 4 + (part < per_source % 4 ? 1 : 0);
        threads_.emplace_back([this, source, count] { run(source, count); });
      }
    }
  }
  ~Reconnectors() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  uint64_t connections() const { return connections_; }

 private:
  int open_one(const std::string& source) {
    const int fd = from_.socket(SOCK_STREAM);
    if (fd < 0) return -1;
    const sockaddr_in own = address_of(source, 0);
    (void)::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own);
    const sockaddr_in to = address_of(to_, port_);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    ++connections_;
    return fd;
  }
  void run(const std::string& source, int count) {
    std::vector<pollfd> fds(static_cast<size_t>(count), pollfd{-1, POLLIN, 0});
    while (!stop_) {
      for (pollfd& p : fds) {
        if (p.fd < 0) p.fd = open_one(source);
      }
      if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
      for (pollfd& p : fds) {
        if (p.fd < 0 || p.revents == 0) continue;
        char byte;
        if (::recv(p.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
          ::close(p.fd);
          p.fd = -1;
        }
        p.revents = 0;
      }
    }
    for (pollfd& p : fds) {
      if (p.fd >= 0) ::close(p.fd);
    }
  }

  const orv::test::NetNamespace& from_;
  std::string to_;
  uint16_t port_;
  std::atomic<bool> stop_ = false;
  std::atomic<uint64_t> connections_ = 0;
  std::vector<std::thread> threads_;
};

// Item: clients of 10 addresses connecting, sending nothing and connecting again at once, while
// a phone of another machine sends "GET /tc" 0, 30 and 150 ms after it connected, 15 times each.
int probe_connect(const std::string& program) {
  auto lan = make_lan(3);
  const std::string ip = PrivateLan::machine_address(0);
  const auto& stranger = lan->lan.machine(1);
  std::vector<std::string> sources;
  for (int k = 0; k < 10; ++k) {
    const std::string source = "10.78.0." + std::to_string(100 + k);
    if (stranger.run({"ip", "addr", "add", source + "/24", "dev", "eth0"}) == 0) {
      sources.push_back(source);
    }
  }
  LanHost victim(program, launcher_of(lan->lan.machine(0)), lan->folder("victim"));
  victim.call("web_start", {{"port", kWebPort}});
  Reconnectors flood(stranger, ip, kWebPort, sources, 16);
  std::this_thread::sleep_for(2000ms);
  const uint64_t connections_before = flood.connections();
  const int64_t from = wall_clock_ns();
  for (const int delay_ms : {0, 30, 150}) {
    int answered = 0;
    for (int i = 0; i < 15; ++i) {
      const int fd = lan->lan.machine(2).socket(SOCK_STREAM);
      const sockaddr_in to = address_of(ip, kWebPort);
      bool ok = false;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        const std::string request =
            "GET /tc HTTP/1.1\r\nHost: " + ip + "\r\nConnection: close\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        char head[16] = {};
        ok = ::poll(&p, 1, 2000) > 0 && ::recv(fd, head, 12, MSG_WAITALL) == 12 &&
             std::string(head, 12) == "HTTP/1.1 200";
      }
      ::close(fd);
      if (ok) ++answered;
      std::this_thread::sleep_for(500ms);
    }
    std::printf("connect: phone sending %3d ms after connecting: %d of 15 answered\n", delay_ms,
                answered);
    std::fflush(stdout);
  }
  const double took = (wall_clock_ns() - from) / 1e9;
  std::printf(
      "connect: %zu addresses x 16 clients connecting and sending nothing: %.0f connections/s; "
      "victim %s\n",
      sources.size(), static_cast<double>(flood.connections() - connections_before) / took,
      victim.alive() ? "running" : "GONE");
  return 0;
}

}  // namespace

void print_usage(std::FILE* to, const char* self) {
  std::fprintf(
      to,
      "usage: %s [--headless PATH] [--seconds N] [--megabytes N] [--memory-limit MB]\n"
      "          [--attacks peers,flood,clash,drip|none]\n"
      "          [--probe soak|headers|drip|status|song|reply|startup|host-names|bpm|\n"
      "                   peers|fetch|fifo|goodbye|replay|stall|shows|connect]\n"
      "          [--peers-ids 40,1000] [--peers-rates 1000,3000] [--peers-listed yes|no|both]\n"
      "          [--peers-seconds N] [--fetch-big COUNTxMB] [--fifo-calls N]\n"
      "          [--stall-at S] [--stall-listed yes|no] [--stall-rate PER_S] [--stall-osc PER_S]\n"
      "          [--stall-web yes|no]\n"
      "          [--shows N] [--show-songs COUNTxMB]\n"
      "  goodbye, replay and stall run --seconds (default 30, 10 and 900).\n"
      "  drip also runs 10 and 50 addresses x 16 dripping clients; host-names asks with "
      "Host\n  names a DNS rebinding points here; bpm asks the BPM link's server while 10 "
      "slow\n  local clients drip. --help prints this.\n",
      self);
}

int main(int argc, char** argv) {
  std::string program = "build/orvtime-headless";
  std::string probe = "soak";
  int seconds = 60;
  size_t megabytes = 100;
  Attacks attacks;
  PeersOptions peers;
  int fetch_big_songs = 8;
  uint64_t fetch_big_bytes = 500'000'000;
  int fifo_calls = 401;
  std::optional<int> seconds_given;
  StallOptions stall;
  int shows = 10;
  int show_songs = 3;
  int show_song_mb = 200;
  const auto numbers = [](const std::string& list) {
    std::vector<int> out;
    for (size_t at = 0; at <= list.size();) {
      const size_t comma = std::min(list.find(',', at), list.size());
      if (comma > at) out.push_back(std::atoi(list.substr(at, comma - at).c_str()));
      at = comma + 1;
    }
    return out;
  };
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(stdout, argv[0]);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bench_lan_hostile: %s needs a value\n", arg.c_str());
      print_usage(stderr, argv[0]);
      return 2;
    }
    if (arg == "--headless") {
      program = argv[i + 1];
    } else if (arg == "--seconds") {
      seconds = std::max(5, std::atoi(argv[i + 1]));
      seconds_given = seconds;
    } else if (arg == "--probe") {
      probe = argv[i + 1];
    } else if (arg == "--attacks") {
      const std::string list = argv[i + 1];
      const auto has = [&](const char* name) { return list.find(name) != std::string::npos; };
      attacks = {has("peers"), has("flood"), has("clash"), has("drip")};
    } else if (arg == "--memory-limit") {
      g_memory_limit = {"/usr/bin/prlimit",
                        "--as=" + std::to_string(uint64_t(std::atoi(argv[i + 1])) << 20)};
    } else if (arg == "--peers-ids") {
      peers.ids = numbers(argv[i + 1]);
    } else if (arg == "--peers-rates") {
      peers.rates = numbers(argv[i + 1]);
    } else if (arg == "--peers-listed") {
      const std::string v = argv[i + 1];
      peers.listed = v == "yes"  ? std::vector<bool>{true}
                     : v == "no" ? std::vector<bool>{false}
                                 : std::vector<bool>{false, true};
    } else if (arg == "--peers-seconds") {
      peers.seconds = std::max(5, std::atoi(argv[i + 1]));
    } else if (arg == "--fetch-big") {
      // COUNTxMB
      const std::string v = argv[i + 1];
      fetch_big_songs = std::max(1, std::atoi(v.c_str()));
      const size_t x = v.find('x');
      if (x != std::string::npos) fetch_big_bytes = std::stoull(v.substr(x + 1)) * 1'000'000;
    } else if (arg == "--stall-at") {
      stall.at = std::max(5, std::atoi(argv[i + 1]));
    } else if (arg == "--stall-listed") {
      stall.listed = std::string(argv[i + 1]) == "yes";
    } else if (arg == "--stall-rate") {
      stall.forged_rate = std::max(0, std::atoi(argv[i + 1]));
    } else if (arg == "--stall-osc") {
      stall.osc_rate = std::max(0, std::atoi(argv[i + 1]));
    } else if (arg == "--stall-web") {
      stall.web = std::string(argv[i + 1]) != "no";
    } else if (arg == "--shows") {
      shows = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--show-songs") {
      // COUNTxMB
      const std::string v = argv[i + 1];
      show_songs = std::max(1, std::atoi(v.c_str()));
      const size_t x = v.find('x');
      if (x != std::string::npos) show_song_mb = std::max(1, std::atoi(v.c_str() + x + 1));
    } else if (arg == "--fifo-calls") {
      fifo_calls = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--megabytes") {
      megabytes = static_cast<size_t>(std::max(1, std::atoi(argv[i + 1])));
    } else {
      print_usage(stderr, argv[0]);
      return 2;
    }
  }
  program = std::filesystem::absolute(program).string();
  if (probe == "soak") return soak(program, seconds, attacks);
  if (probe == "headers") return probe_headers(program);
  if (probe == "drip") {
    probe_drip(program);
    return probe_drip_addresses(program);
  }
  if (probe == "status") return probe_status(program);
  if (probe == "song") return probe_song(program);
  if (probe == "reply") return probe_reply(program);
  if (probe == "startup") return probe_startup(program, megabytes);
  if (probe == "host-names") return probe_host_names(program);
  if (probe == "bpm") return probe_bpm(program);
  if (probe == "peers") return probe_peers(program, peers);
  if (probe == "fetch") return probe_fetch(program, fetch_big_songs, fetch_big_bytes);
  if (probe == "fifo") return probe_fifo(program, fifo_calls);
  if (probe == "goodbye") return probe_goodbye(program, seconds_given.value_or(30));
  if (probe == "replay") return probe_replay(program, seconds_given.value_or(10));
  if (probe == "stall") {
    return probe_stall(program, seconds_given.value_or(900), stall);
  }
  if (probe == "shows") return probe_shows(program, shows, show_songs, show_song_mb);
  if (probe == "connect") return probe_connect(program);
  std::fprintf(stderr, "bench_lan_hostile: no probe %s\n", probe.c_str());
  return 2;
}
