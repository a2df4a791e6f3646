// The backup machine end to end: two or three real orvtime-headless programs, each on a
// machine of its own (a network namespace joined to a private LAN by a bridge, netns.h), play
// one show to a UDP recorder on the bridge's address, which is not local to any of them. The
// recorder takes the kernel's receive stamps, so that a cue's lateness is measured from its
// frame instant, not from when this test got round to reading it.
//
// Needs root (scripts/test.sh runs the tests as root of a private network namespace) and the
// bridge driver; skips itself otherwise.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "../unit/ltc_test_signal.h"
#include "base/base64.h"
#include "headless.h"
#include "netns.h"
#include "osc_engine/osc_codec.h"
#include "project_io/audio_store.h"

// A namespace of its own: the integration tests are compiled together (unity build).
namespace backup_e2e {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using orv::test::NetNamespace;
using orv::test::PrivateLan;
using orv::test::StampCollector;
using orv::test::StampedDatagram;
using orv::test::TempDir;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kFramesPerCue = 10;
constexpr int64_t kCueSpacingNs = 1'000'000'000LL * kFramesPerCue / kFps;  // 400 ms
constexpr int64_t kMsNs = 1'000'000;
// A cue must reach the recorder within the takeover time: 400 ms of silence, one pass of the
// network thread and the way through the LAN.
constexpr int64_t kLatestNs = 460 * kMsNs;

int64_t wall_ns() {
  return orv::test::wall_clock_ns();
}

// The 16 bytes of an empty OSC bundle with the time tag "immediately".
bool is_warm_up_bundle(const std::string& bytes) {
  static const std::string kBundle("#bundle\0\0\0\0\0\0\0\0\1", 16);
  return bytes == kBundle;
}

struct CueArrival {
  int32_t cue = 0;
  int64_t stamp_ns = 0;
  std::string from;
};

// The cues ("/cue" k) among what a collector got, in arrival order; anything else is skipped.
std::vector<CueArrival> cues_of(const std::vector<StampedDatagram>& received) {
  std::vector<CueArrival> out;
  for (const auto& d : received) {
    auto packet = orv::decode_osc_packet(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size()));
    const orv::OscMessage* msg = packet ? packet->message() : nullptr;
    if (!msg || msg->address != "/cue" || msg->args.empty()) continue;
    if (const auto* v = std::get_if<int32_t>(&msg->args[0].value)) {
      out.push_back({*v, d.stamp_ns, d.from});
    }
  }
  return out;
}

// ------------------------------------------------------------------------------- machines

// One orvtime-headless on a machine of the LAN. Keeps the events it reads while waiting for
// replies, with the instant each was read, so that no event is lost to a call.
class Machine {
 public:
  struct Event {
    Json line;
    int64_t read_ns = 0;  // CLOCK_REALTIME when this test read it
  };

  Machine(const PrivateLan& lan, size_t index, std::string name, int role,
          std::filesystem::path data, std::vector<std::string> env = {})
      : index_(index),
        name_(std::move(name)),
        role_(role),
        data_(std::move(data)),
        env_(std::move(env)),
        launcher_(lan.machine(index).launcher()) {
    start();
  }

  void start() {
    host_.reset();
    host_.emplace(data_, std::vector<std::string>{}, env_, launcher_);
    events_.clear();
  }

  // A call that keeps the events read meanwhile; the reply line (null when none came).
  Json call(const std::string& cmd, Json args = Json::object()) {
    const int id = ++next_id_;
    host_->send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return reply(id);
  }
  // A call written as the line's members besides its id (a raw-body call, say).
  Json call_line(Json line) {
    const int id = ++next_id_;
    line["id"] = id;
    host_->send(line);
    return reply(id);
  }
  // Sends a call without waiting; reply(id) collects the answer.
  int send(const std::string& cmd, Json args = Json::object()) {
    const int id = ++next_id_;
    host_->send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return id;
  }
  Json reply(int id) {
    const auto deadline = Steady::now() + 30s;
    while (Steady::now() < deadline) {
      Json line = host_->next(1s);
      if (line.is_null()) continue;
      if (line.value("id", -1) == id) return line;
      keep(std::move(line));
    }
    return nullptr;
  }
  // Reads whatever the program wrote so far (a limit under 2 ms would read nothing).
  void pump() {
    while (auto line = host_->next_line(2ms)) {
      if (!line->empty()) keep(Json::parse(*line));
    }
  }

  // The names of every kept event, in order, repeats folded: for failure messages.
  std::string event_names() const {
    std::string out;
    std::string previous;
    for (const auto& e : events_) {
      const std::string name = e.line.value("event", e.line.contains("id") ? "(reply)" : "?");
      if (name != previous) out += name + " ";
      previous = name;
    }
    return out;
  }
  // The kept events of this name.
  std::vector<Event> events(const std::string& name) const {
    std::vector<Event> out;
    for (const auto& e : events_) {
      if (is_event(e.line, name.c_str())) out.push_back(e);
    }
    return out;
  }

  Json status() {
    const Json r = call("backup_status");
    return r.contains("ok") ? r["ok"] : r;
  }

  Json set_backup(bool enabled, bool follow = false) {
    return call("backup_set_config", {{"config",
                                       {{"enabled", enabled},
                                        {"group", "ORVL"},
                                        {"role", role_},
                                        {"name", name_},
                                        {"peers", Json::array()},
                                        {"follow", follow}}}});
  }

  Headless& host() { return *host_; }
  const std::string& name() const { return name_; }
  std::string address() const { return PrivateLan::machine_address(index_); }
  const std::filesystem::path& data() const { return data_; }

 private:
  void keep(Json line) {
    // The clock's frame reports would only fill memory.
    if (is_event(line, "timecode-tick")) return;
    events_.push_back({std::move(line), wall_ns()});
  }

  size_t index_;
  std::string name_;
  int role_;
  std::filesystem::path data_;
  std::vector<std::string> env_;
  std::vector<std::string> launcher_;
  std::optional<Headless> host_;
  std::vector<Event> events_;
  int next_id_ = 0;
};

// Clip "c<k>" at frame 10 k for k in [0, cues), sending "/cue" k to the recorder, and, when
// `local_port` is given, "/local" k to that port on 127.0.0.1 (a target local to every
// machine).
Json cue_schedule(uint16_t recorder_port, int cues, const std::string& mode = "internal",
                  std::optional<uint16_t> local_port = std::nullopt) {
  Json clips = Json::array();
  for (int k = 0; k < cues; ++k) {
    Json msgs = Json::array();
    msgs.push_back({{"host", PrivateLan::kHubAddress},
                    {"port", recorder_port},
                    {"address", "/cue"},
                    {"args", Json::array({Json::array({"int", k})})}});
    if (local_port) {
      msgs.push_back({{"host", "127.0.0.1"},
                      {"port", *local_port},
                      {"address", "/local"},
                      {"args", Json::array({Json::array({"int", k})})}});
    }
    clips.push_back(
        {{"id", "c" + std::to_string(k)}, {"frame", k * kFramesPerCue}, {"msgs", msgs}});
  }
  return {{"mode", mode},        {"internalFolder", "show"},
          {"gen", "backup-e2e"}, {"seq", 1},
          {"catchUp", 0},        {"folders", {{{"id", "show"}, {"offset", 0}, {"clips", clips}}}}};
}

// A LAN with a recorder on the bridge's address and one machine per role.
class BackupLan {
 public:
  // Why the bench cannot run here, or nothing.
  std::optional<std::string> missing() const { return lan_.missing(); }

  BackupLan() {
    if (lan_.missing()) return;
    const int fd = lan_.hub().socket(SOCK_DGRAM);
    port_ = fd >= 0 ? orv::test::bind_udp(fd, PrivateLan::kHubAddress, 0) : 0;
    if (port_ == 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    recorder_.emplace(fd);
    announcements_ = listen_in_hub(40404);
  }

  // Adds a machine with this name and role on a data folder of its own (or `data`).
  Machine& add(const std::string& name, int role, std::vector<std::string> env = {},
               std::optional<std::filesystem::path> data = std::nullopt) {
    const auto index = lan_.add_machine();
    EXPECT_TRUE(index) << "machine " << name << " could not join the LAN";
    if (!data) {
      folders_.push_back(std::make_unique<TempDir>("orv-backup-" + name));
      data = folders_.back()->path();
    }
    machines_.push_back(
        std::make_unique<Machine>(lan_, index.value_or(0), name, role, *data, std::move(env)));
    return *machines_.back();
  }

  // A socket in the hub bound to 0.0.0.0:`port`: hears every broadcast on the LAN.
  std::unique_ptr<StampCollector> listen_in_hub(uint16_t port) {
    const int fd = lan_.hub().socket(SOCK_DGRAM);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (orv::test::bind_udp(fd, "0.0.0.0", port) == 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<StampCollector>(fd);
  }
  // A socket on 127.0.0.1:`port` inside machine `k` (from 0).
  std::unique_ptr<StampCollector> listen_in_machine(size_t k, uint16_t port) {
    const int fd = lan_.machine(k).socket(SOCK_DGRAM);
    if (orv::test::bind_udp(fd, "127.0.0.1", port) == 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<StampCollector>(fd);
  }

  uint16_t port() const { return port_; }
  const NetNamespace& hub() const { return lan_.hub(); }
  // The kernel's stamp of the last announcement the hub heard from `address`, or 0.
  int64_t last_announcement_ns(const std::string& address) const {
    int64_t last = 0;
    if (announcements_) {
      for (const auto& d : announcements_->all()) {
        if (d.from == address) last = std::max(last, d.stamp_ns);
      }
    }
    return last;
  }
  StampCollector& recorder() { return *recorder_; }
  // Reads every machine's output while waiting.
  void wait(std::chrono::milliseconds span) {
    const auto until = Steady::now() + span;
    while (Steady::now() < until) {
      for (auto& m : machines_) m->pump();
      std::this_thread::sleep_for(std::min<Steady::duration>(10ms, until - Steady::now()));
    }
  }
  // Waits until the wall clock reads `ns`, reading every machine's output meanwhile.
  void wait_until_wall(int64_t ns) {
    while (wall_ns() < ns - 15 * kMsNs) wait(5ms);
    while (wall_ns() < ns) {
    }
  }

 private:
  PrivateLan lan_;
  uint16_t port_ = 0;
  std::optional<StampCollector> recorder_;
  // Every machine's announcements, as the hub hears them.
  std::unique_ptr<StampCollector> announcements_;
  std::vector<std::unique_ptr<TempDir>> folders_;
  std::vector<std::unique_ptr<Machine>> machines_;
};

// Installs the schedule on every machine, sets 25 fps at frame 0, switches backup on and
// waits until every machine is stable for the others (2.5 s of presence).
void prepare(BackupLan& lan, const std::vector<Machine*>& machines, const Json& schedule,
             bool follow = false) {
  for (Machine* m : machines) {
    ASSERT_EQ(m->call("tc_set_fps", {{"fps", kFps}})["ok"], nullptr);
    ASSERT_EQ(m->call("tc_seek", {{"frame", 0}, {"scrub", false}})["ok"], nullptr);
    const Json installed = m->call("ltc_set_schedule", {{"schedule", schedule}});
    ASSERT_TRUE(installed.contains("ok")) << installed;
    const Json set = m->set_backup(true, follow);
    ASSERT_TRUE(set.contains("ok")) << set;
  }
  lan.wait(3200ms);
  for (Machine* m : machines) {
    const Json status = m->status();
    size_t alive = 0;
    for (const auto& p : status.value("peers", Json::array())) alive += p.value("alive", false);
    ASSERT_EQ(alive, machines.size() - 1) << m->name() << " sees " << status.dump();
  }
}

// Starts every machine's clock at once; the wall instant of the start.
int64_t start_clocks(const std::vector<Machine*>& machines) {
  const int64_t at = wall_ns();
  std::vector<int> ids;
  for (Machine* m : machines) ids.push_back(m->send("tc_start"));
  for (size_t i = 0; i < machines.size(); ++i) {
    EXPECT_EQ(machines[i]->reply(ids[i])["ok"], nullptr) << machines[i]->name();
  }
  return at;
}

// The frame instant of cue 0 on the wall clock: the earliest (arrival - k × 400 ms) among
// the cues that came, as a cue can be late but never early.
int64_t cue_base(const std::vector<CueArrival>& cues) {
  int64_t base = INT64_MAX;
  for (const auto& c : cues) base = std::min(base, c.stamp_ns - c.cue * kCueSpacingNs);
  return base;
}

// The wall instant halfway between two cues, at least `after` from now: 200 ms from both.
int64_t next_kill_instant(int64_t base, std::chrono::milliseconds after) {
  const int64_t earliest = wall_ns() + std::chrono::nanoseconds(after).count();
  const int64_t k = (earliest - base) / kCueSpacingNs + 1;
  return base + k * kCueSpacingNs + kCueSpacingNs / 2;
}

// Every cue of [first, last] against what the recorder got: each exactly once, none later
// than 460 ms after its frame instant, and those whose instant lies in [from_ns, to_ns) sent
// by `sender` (when given).
struct CueCheck {
  int32_t first = 0;
  int32_t last = 0;
  int64_t base = 0;
  struct Window {
    int64_t from_ns;
    int64_t to_ns;
    std::string sender;
  };
  std::vector<Window> senders;
  // Cues whose instant lies here are only required to arrive (at least once).
  std::vector<std::pair<int64_t, int64_t>> doubles_allowed;
};

std::string check_cues(const std::vector<CueArrival>& cues, const CueCheck& check) {
  std::ostringstream faults;
  std::map<int32_t, std::vector<CueArrival>> by_cue;
  for (const auto& c : cues) by_cue[c.cue].push_back(c);
  for (int32_t k = check.first; k <= check.last; ++k) {
    const int64_t instant = check.base + k * kCueSpacingNs;
    const auto& got = by_cue[k];
    bool may_double = false;
    for (const auto& [from, to] : check.doubles_allowed)
      may_double |= instant >= from && instant < to;
    if (got.empty()) {
      faults << "cue " << k << " lost\n";
      continue;
    }
    if (got.size() > 1 && may_double) {
      // Allowed around a change of hands; shown so that a run tells how often it happens.
      std::cout << "cue " << k << " arrived " << got.size() << " times around a change of hands:";
      for (const auto& g : got)
        std::cout << " " << g.from << " +" << (g.stamp_ns - instant) / kMsNs << " ms";
      std::cout << "\n";
    }
    if (got.size() > 1 && !may_double) {
      faults << "cue " << k << " arrived " << got.size() << " times (from";
      for (const auto& g : got) faults << " " << g.from;
      faults << ")\n";
    }
    const int64_t late = got.front().stamp_ns - instant;
    if (late > kLatestNs) faults << "cue " << k << " came " << late / kMsNs << " ms late\n";
    for (const auto& w : check.senders) {
      if (instant >= w.from_ns && instant < w.to_ns && got.front().from != w.sender) {
        faults << "cue " << k << " came from " << got.front().from << ", not " << w.sender << "\n";
      }
    }
  }
  return faults.str();
}

// The largest cue index whose frame instant lies before `ns`.
int32_t last_cue_before(int64_t base, int64_t ns) {
  return static_cast<int32_t>((ns - base - 1) / kCueSpacingNs);
}

// The takeover cases are real-time checks (460 ms per cue, events 300 ms after a takeover):
// under the address sanitizer's slow-down they would measure the sanitizer.
#if defined(ORV_UNDER_ADDRESS_SANITIZER)
#define ORV_REAL_TIME_CASE() GTEST_SKIP() << "real-time case, not run under the address sanitizer"
#else
#define ORV_REAL_TIME_CASE() (void)0
#endif

#define ORV_NEEDS_LAN(lan)                                                  \
  do {                                                                      \
    if (auto why = (lan).missing()) GTEST_SKIP() << "backup LAN: " << *why; \
    ASSERT_NE((lan).port(), 0) << "the recorder could not bind";            \
  } while (0)

constexpr const char* kMembers[] = {"m",   "g", "id",  "n",  "r", "ver", "h",  "s",   "p",   "lf",
                                    "own", "f", "run", "fo", "t", "sh",  "hp", "bye", "inst"};

std::vector<std::string> member_names(const std::string& bytes) {
  std::vector<std::string> out;
  const auto parsed = nlohmann::ordered_json::parse(bytes, nullptr, false);
  if (!parsed.is_object()) return out;
  for (const auto& item : parsed.items()) out.push_back(item.key());
  return out;
}

// The kill of the main and what the recorder and the backup report afterwards.
struct KillResult {
  std::string victim;   // its address
  int64_t kill_ns = 0;  // taken before the signal: the victim died at this instant or later
  uint64_t replayed_before = 0;
};

KillResult kill_between_cues(BackupLan& lan, Machine& victim, Machine& heir, int64_t base) {
  KillResult r;
  r.replayed_before = heir.status().value("replayed", 0);
  r.kill_ns = next_kill_instant(base, 300ms);
  lan.wait_until_wall(r.kill_ns);
  r.victim = victim.address();
  r.kill_ns = wall_ns();
  victim.host().kill_now();
  return r;
}

// "backup-takeover" from `heir` after the kill: from the victim, 300 ms after the takeover
// (400 ms of silence after the victim's last announcement), sent = the rise of "replayed".
void expect_takeover(const BackupLan& lan, Machine& heir, const std::string& from,
                     const KillResult& kill) {
  const auto events = heir.events("backup-takeover");
  std::vector<Machine::Event> after;
  for (const auto& e : events) {
    if (e.read_ns > kill.kill_ns) after.push_back(e);
  }
  ASSERT_EQ(after.size(), 1u) << heir.name() << " had the events " << heir.event_names()
                              << "; its status: " << heir.status();
  const Json& payload = after[0].line["payload"];
  EXPECT_EQ(payload.value("from", ""), from);
  // The heir's rule counts from the last announcement it heard, which a loaded machine may have
  // sent well before the kill: the hub's kernel stamp of it is when the heir heard it too (the
  // same broadcast, give or take the bridge's few microseconds). The event is read after it
  // was written. The upper bound, from the kill, is a deadline for a loaded machine: a
  // takeover that waits for more than the silence still fails it.
  const int64_t last_heard_ns = lan.last_announcement_ns(kill.victim);
  ASSERT_GT(last_heard_ns, 0) << "the hub heard no announcement from " << kill.victim;
  const int64_t silence_ms = (after[0].read_ns - last_heard_ns) / kMsNs;
  EXPECT_GE(silence_ms, 699) << payload;
  EXPECT_LE((after[0].read_ns - kill.kill_ns) / kMsNs, 2400) << payload;
  const uint64_t replayed_after = heir.status().value("replayed", 0);
  EXPECT_EQ(payload.value("sent", -1), static_cast<int64_t>(replayed_after - kill.replayed_before))
      << payload;
}

// ------------------------------------------------------------------------------- the cases

TEST(BackupLan, TwoMachinesAnnounceHoldAndSurviveAKillOfTheMain) {
  ORV_REAL_TIME_CASE();
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  auto hub = lan.listen_in_hub(40404);
  ASSERT_TRUE(hub) << "no socket on the hub's port 40404";
  Machine& main = lan.add("main", 1);
  Machine& backup = lan.add("backup", 2);
  prepare(lan, {&main, &backup}, cue_schedule(lan.port(), 40));

  // An announcement: its 19 members in order, this machine's values.
  std::vector<StampedDatagram> announced;
  for (const auto& d : hub->all()) {
    if (d.from == main.address() && d.to == "10.78.0.255") announced.push_back(d);
  }
  ASSERT_GE(announced.size(), 40u) << "an announcement every 50 ms for 3 s";
  const std::string& bytes = announced.back().bytes;
  EXPECT_EQ(member_names(bytes), std::vector<std::string>(std::begin(kMembers), std::end(kMembers)))
      << bytes;
  const Json a = Json::parse(bytes, nullptr, false);
  ASSERT_TRUE(a.is_object()) << bytes;
  EXPECT_EQ(a["m"], "orvl");
  EXPECT_EQ(a["g"], "ORVL");
  EXPECT_EQ(a["n"], "main");
  EXPECT_EQ(a["r"], 1);
  EXPECT_EQ(a["ver"], "3.1.1");
  EXPECT_EQ(a["bye"], false);
  EXPECT_EQ(a["hp"], 40405);
  EXPECT_EQ(a["id"].get<std::string>().size(), 16u);
  EXPECT_EQ(a["inst"].get<std::string>().size(), 16u);
  EXPECT_EQ(a["t"],
            Json::array({Json::array(
                {std::string(PrivateLan::kHubAddress) + ":" + std::to_string(lan.port()), false})}))
      << bytes;
  EXPECT_EQ(a["id"], main.status()["id"]);

  const uint64_t held_before = backup.status().value("held", 0);
  start_clocks({&main, &backup});
  lan.wait(2000ms);
  EXPECT_EQ(main.status().value("held", -1), 0);
  const int64_t base = cue_base(cues_of(lan.recorder().all()));
  ASSERT_NE(base, INT64_MAX) << "no cue reached the recorder";

  const KillResult kill = kill_between_cues(lan, main, backup, base);
  lan.wait(2500ms);
  expect_takeover(lan, backup, "main", kill);
  // The backup held what the main sent (a cue the main had already announced as fired is
  // dropped instead), at the latest the cue between the kill and the takeover.
  EXPECT_GT(backup.status().value("held", 0), held_before);
  CueCheck check;
  check.last = last_cue_before(base, wall_ns() - 500 * kMsNs);
  check.base = base;
  check.senders = {{0, kill.kill_ns, main.address()}, {kill.kill_ns, INT64_MAX, backup.address()}};
  EXPECT_EQ(check_cues(cues_of(lan.recorder().all()), check), "");
}

TEST(BackupLan, ThreeMachinesHandOverByRankOneKillAfterTheOther) {
  ORV_REAL_TIME_CASE();
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  Machine& main = lan.add("main", 1);
  Machine& first = lan.add("backup1", 2);
  Machine& second = lan.add("backup2", 3);
  prepare(lan, {&main, &first, &second}, cue_schedule(lan.port(), 40));
  start_clocks({&main, &first, &second});
  lan.wait(1500ms);
  const int64_t base = cue_base(cues_of(lan.recorder().all()));
  ASSERT_NE(base, INT64_MAX) << "no cue reached the recorder";

  const KillResult kill_main = kill_between_cues(lan, main, first, base);
  lan.wait(2000ms);
  expect_takeover(lan, first, "main", kill_main);
  EXPECT_TRUE(second.events("backup-takeover").empty()) << "only backup 1 takes over";

  const KillResult kill_first = kill_between_cues(lan, first, second, base);
  lan.wait(2000ms);
  expect_takeover(lan, second, "backup1", kill_first);

  CueCheck check;
  check.last = last_cue_before(base, wall_ns() - 500 * kMsNs);
  check.base = base;
  check.senders = {{0, kill_main.kill_ns, main.address()},
                   {kill_main.kill_ns, kill_first.kill_ns, first.address()},
                   {kill_first.kill_ns, INT64_MAX, second.address()}};
  EXPECT_EQ(check_cues(cues_of(lan.recorder().all()), check), "");
}

// Restarts a killed machine on its data folder and starts its clock in step with the show.
void restart_in_step(BackupLan& lan, Machine& m, const Json& schedule, int64_t base) {
  m.start();
  ASSERT_EQ(m.call("tc_set_fps", {{"fps", kFps}})["ok"], nullptr);
  ASSERT_TRUE(m.call("ltc_set_schedule", {{"schedule", schedule}}).contains("ok"));
  ASSERT_TRUE(m.set_backup(true).contains("ok"));
  const int64_t frame_ns = 1'000'000'000LL / kFps;
  const int64_t frame = (wall_ns() + 200 * kMsNs - base) / frame_ns + 1;
  ASSERT_EQ(m.call("tc_seek", {{"frame", frame}, {"scrub", false}})["ok"], nullptr);
  lan.wait_until_wall(base + frame * frame_ns);
  ASSERT_EQ(m.call("tc_start")["ok"], nullptr);
}

TEST(BackupLan, StoppedMainGetsWarmUpBundlesAndHandBackAndRestartLoseNoCue) {
  ORV_REAL_TIME_CASE();
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  constexpr uint16_t kLocalPort = 9123;
  Machine& main = lan.add("main", 1);
  Machine& backup = lan.add("backup", 2);
  auto local_main = lan.listen_in_machine(0, kLocalPort);
  auto local_backup = lan.listen_in_machine(1, kLocalPort);
  ASSERT_TRUE(local_main && local_backup);
  const Json schedule = cue_schedule(lan.port(), 80, "internal", kLocalPort);
  prepare(lan, {&main, &backup}, schedule);
  start_clocks({&main, &backup});
  lan.wait(1500ms);
  const int64_t base = cue_base(cues_of(lan.recorder().all()));
  ASSERT_NE(base, INT64_MAX) << "no cue reached the recorder";

  // Stopped for 1 s: the backup takes over; when the main comes back, warm-up bundles.
  const int64_t stop_ns = next_kill_instant(base, 200ms);
  lan.wait_until_wall(stop_ns);
  main.host().signal(SIGSTOP);
  lan.wait(1000ms);
  // Taken before the signal: on a loaded machine this thread may run again only after the main
  // has announced and the backup has sent its first bundle.
  const int64_t resume_ns = wall_ns();
  main.host().signal(SIGCONT);
  lan.wait(4500ms);  // 3 s of warm-up; back as the same program, the main sends again at once

  std::vector<int64_t> bundles;
  for (const auto& d : lan.recorder().all()) {
    if (!is_warm_up_bundle(d.bytes)) continue;
    EXPECT_EQ(d.from, backup.address()) << "a warm-up bundle from the machine that came back";
    EXPECT_GE(d.stamp_ns, resume_ns) << "a warm-up bundle before the main came back";
    bundles.push_back(d.stamp_ns);
  }
  // At once, then every 300 ms for 3 s.
  EXPECT_GE(bundles.size(), 9u);
  EXPECT_LE(bundles.size(), 12u);
  for (size_t i = 1; i < bundles.size(); ++i) {
    EXPECT_GE(bundles[i] - bundles[i - 1], 250 * kMsNs) << "bundle " << i;
  }
  if (!bundles.empty()) {
    EXPECT_LE(bundles.back() - bundles.front(), 3100 * kMsNs);
  }
  for (auto* local : {local_main.get(), local_backup.get()}) {
    for (const auto& d : local->all()) {
      EXPECT_FALSE(is_warm_up_bundle(d.bytes)) << "a warm-up bundle to a local target";
    }
  }

  // Killed and restarted on its data folder: it takes its targets back without a loss.
  const KillResult kill = kill_between_cues(lan, main, backup, base);
  lan.wait(1000ms);
  const int64_t restart_ns = wall_ns();
  restart_in_step(lan, main, schedule, base);
  lan.wait(5000ms);

  CueCheck check;
  check.last = last_cue_before(base, wall_ns() - 500 * kMsNs);
  check.base = base;
  // Hand-back and restart must lose nothing; a cue sent by both around the change of hands is
  // reported by the soak benchmark, not here.
  check.doubles_allowed = {{stop_ns, resume_ns + 3000 * kMsNs}, {restart_ns, INT64_MAX}};
  check.senders = {{0, stop_ns, main.address()},
                   {resume_ns + 3500 * kMsNs, kill.kill_ns, main.address()},
                   {kill.kill_ns, restart_ns, backup.address()}};
  EXPECT_EQ(check_cues(cues_of(lan.recorder().all()), check), "");
  const auto last = cues_of(lan.recorder().all()).back();
  EXPECT_EQ(last.from, main.address()) << "the restarted main sends again";
}

// A rewind to just before the dead main's last cue, 5 s after the takeover: its "lf" no longer
// counts, so the backup plays those cues again.
TEST(BackupLan, RewindFiveSecondsAfterATakeoverLosesNoCue) {
  ORV_REAL_TIME_CASE();
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  Machine& main = lan.add("main", 1);
  Machine& backup = lan.add("backup", 2);
  prepare(lan, {&main, &backup}, cue_schedule(lan.port(), 60));
  start_clocks({&main, &backup});
  lan.wait(2000ms);
  const int64_t base = cue_base(cues_of(lan.recorder().all()));
  ASSERT_NE(base, INT64_MAX) << "no cue reached the recorder";
  const KillResult kill = kill_between_cues(lan, main, backup, base);
  const int32_t last_of_main = last_cue_before(base, kill.kill_ns);
  lan.wait(5400ms);

  const int32_t back_to = last_of_main - 2;
  const int64_t seek_ns = wall_ns();
  ASSERT_EQ(backup.call("tc_seek", {{"frame", back_to * kFramesPerCue}})["ok"], nullptr);
  lan.wait(2600ms);
  std::map<int32_t, int> again;
  for (const auto& c : cues_of(lan.recorder().all())) {
    if (c.stamp_ns >= seek_ns) ++again[c.cue];
  }
  for (int32_t k = back_to; k <= last_of_main + 2; ++k) {
    EXPECT_EQ(again[k], 1) << "cue " << k << " after the rewind to cue " << back_to
                           << " (the main's last was " << last_of_main << ")";
  }
}

// Backup off and on again within one gap between cues: what was held before is not sent again.
TEST(BackupLan, BackupOffAndOnWithinThreeSecondsDoublesNone) {
  ORV_REAL_TIME_CASE();
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  Machine& main = lan.add("main", 1);
  Machine& backup = lan.add("backup", 2);
  prepare(lan, {&main, &backup}, cue_schedule(lan.port(), 40));
  start_clocks({&main, &backup});
  lan.wait(2000ms);
  const int64_t base = cue_base(cues_of(lan.recorder().all()));
  ASSERT_NE(base, INT64_MAX) << "no cue reached the recorder";
  const uint64_t held = backup.status().value("held", 0);
  // Some of the main's cues reach the backup's engine after the main announced them as fired
  // (skipped rather than held), more of them on a loaded machine: one held cue shows that the
  // backup stands back for the main, and with it a held message that could be sent again.
  EXPECT_GT(held, 0u);

  // No cue may fall between off and on. A loaded machine may answer the two calls too slowly
  // for that: the pair is then tried again in a later gap, once the backup has settled.
  uint64_t replayed = 0;
  int64_t took_ns = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    replayed = backup.status().value("replayed", 0);
    const int64_t off_ns = next_kill_instant(base, 200ms) - 100 * kMsNs;
    lan.wait_until_wall(off_ns);
    ASSERT_TRUE(backup.set_backup(false).contains("ok"));
    ASSERT_TRUE(backup.set_backup(true).contains("ok"));
    took_ns = wall_ns() - off_ns;
    if (took_ns < 150 * kMsNs) break;
    lan.wait(3500ms);
  }
  ASSERT_LT(took_ns, 150 * kMsNs) << "off and on took longer than a gap between cues five times";
  lan.wait(3500ms);

  EXPECT_EQ(backup.status().value("replayed", 0), replayed) << "held messages sent again";
  CueCheck check;
  check.last = last_cue_before(base, wall_ns() - 500 * kMsNs);
  check.base = base;
  check.senders = {{0, INT64_MAX, main.address()}};
  EXPECT_EQ(check_cues(cues_of(lan.recorder().all()), check), "");
}

TEST(BackupLan, QuitSaysGoodbyeThreeTimesAndThePeerCountsItDeadAtOnce) {
  ORV_REAL_TIME_CASE();
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  auto hub = lan.listen_in_hub(40404);
  ASSERT_TRUE(hub);
  Machine& main = lan.add("main", 1);
  Machine& backup = lan.add("backup", 2);
  prepare(lan, {&main, &backup}, cue_schedule(lan.port(), 10));

  const size_t peers_events = backup.events("backup-peers").size();
  const int64_t quit_ns = wall_ns();
  main.host().send({{"id", 99}, {"cmd", "confirm_quit"}, {"args", Json::object()}});
  lan.wait(600ms);
  EXPECT_TRUE(main.host().wait_exit(10s)) << "the main did not quit";
  lan.wait(300ms);

  std::vector<int64_t> goodbyes;
  for (const auto& d : hub->all()) {
    const Json a = Json::parse(d.bytes, nullptr, false);
    if (d.from == main.address() && d.to == "10.78.0.255" && a.is_object() &&
        a.value("bye", false)) {
      goodbyes.push_back(d.stamp_ns);
      EXPECT_EQ(a["h"], false);
      EXPECT_EQ(a["own"], Json::array());
    }
  }
  ASSERT_EQ(goodbyes.size(), 3u);
  EXPECT_LT(goodbyes.front() - quit_ns, 500 * kMsNs) << "the goodbyes come first when quitting";
  EXPECT_LE(goodbyes.back() - goodbyes.front(), 100 * kMsNs);

  const auto events = backup.events("backup-peers");
  ASSERT_GT(events.size(), peers_events) << "no backup-peers event after the goodbye";
  const auto& dead = events[peers_events];
  EXPECT_LT(dead.read_ns - goodbyes.front(), 200 * kMsNs) << "not counted dead at once";
  const Json peers = dead.line["payload"]["peers"];
  ASSERT_EQ(peers.size(), 1u) << dead.line;
  EXPECT_EQ(peers[0]["alive"], false);
  EXPECT_EQ(peers[0]["bye"], true);
}

TEST(BackupLan, TwoMachinesSharingABackupIdEndDistinct) {
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  TempDir one("orv-backup-a"), two("orv-backup-b");
  Machine& a = lan.add("a", 1, {}, one.path());
  const std::string a_id = a.status().value("id", "");
  ASSERT_EQ(a_id.size(), 16u);
  std::filesystem::path id_file;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(one.path())) {
    if (entry.path().filename() == "backup-id") id_file = entry.path();
  }
  ASSERT_FALSE(id_file.empty()) << "no backup-id under " << one.path();
  const auto relative = std::filesystem::relative(id_file, one.path());
  std::filesystem::create_directories((two.path() / relative).parent_path());
  std::filesystem::copy_file(id_file, two.path() / relative);
  Machine& b = lan.add("b", 2, {}, two.path());
  ASSERT_EQ(b.status().value("id", ""), a_id) << "the copied id was not taken";

  ASSERT_TRUE(a.set_backup(true).contains("ok"));
  ASSERT_TRUE(b.set_backup(true).contains("ok"));
  lan.wait(1500ms);
  const Json sa = a.status(), sb = b.status();
  EXPECT_NE(sa["id"], sb["id"]);
  EXPECT_EQ(orv::test::read_file(id_file), sa.value("id", ""));
  EXPECT_EQ(orv::test::read_file(two.path() / relative), sb.value("id", ""));
  // The id the clash left behind is dead; the other machine's new one is alive.
  std::vector<Json> alive;
  for (const auto& p : sa["peers"]) {
    if (p.value("alive", false)) alive.push_back(p["id"]);
  }
  EXPECT_EQ(alive, std::vector<Json>{sb["id"]}) << sa;
}

// ------------------------------------------------------------------------ one LTC for both

// The PulseAudio server of the test script with its null sink, or why there is none.
std::optional<std::string> pulse_missing() {
  const char* server = std::getenv("PULSE_SERVER");
  if (!server || !*server) return "PULSE_SERVER is not set (scripts/test.sh starts a server)";
  if (orv::test::run_quietly({"pactl", "info"}) != 0) {
    return std::string("no PulseAudio server answers at ") + server;
  }
  if (orv::test::run_quietly({"sh", "-c", "pactl list short sinks | grep -q orv_ltc"}) != 0) {
    return "the server has no sink orv_ltc";
  }
  return std::nullopt;
}

// 25 fps LTC from frame `first`, `count` frames, as a 16-bit mono WAV at 48 kHz (libltc).
void write_ltc_wav(const std::filesystem::path& path, int first, int count) {
  std::vector<int16_t> samples;
  for (float v : orv::test::ltc_samples(first, count, 48000)) {
    samples.push_back(static_cast<int16_t>(v * 32767.0F));
  }
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(48000);
  u32(48000 * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

TEST(BackupLan, BothReadingOneLtcSurviveAKillOfTheMain) {
  ORV_REAL_TIME_CASE();
  if (auto why = pulse_missing()) GTEST_SKIP() << *why;
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  const std::vector<std::string> env = {std::string("PULSE_SERVER=") + std::getenv("PULSE_SERVER")};
  Machine& main = lan.add("main", 1, env);
  Machine& backup = lan.add("backup", 2, env);
  prepare(lan, {&main, &backup}, cue_schedule(lan.port(), 60, "ltc"));

  // 00:00:10:00 on for 10 s: cues 25 to 49.
  const auto wav = main.data() / "ltc.wav";
  write_ltc_wav(wav, 250, 250);
  const Json cfg = {{"cfg",
                     {{"audio_input", "Monitor of Null Output"},
                      {"channel", "Input channel 1"},
                      {"frames", kFps}}}};
  for (Machine* m : {&main, &backup}) {
    const Json started = m->call("ltc_start_read", cfg);
    ASSERT_TRUE(started.contains("ok")) << m->name() << ": " << started;
  }
  std::thread player([&] { orv::test::run_quietly({"paplay", "-d", "orv_ltc", wav.string()}); });
  lan.wait(2500ms);
  const int64_t base = cue_base(cues_of(lan.recorder().all()));
  if (base == INT64_MAX) {
    player.join();
    FAIL() << "no cue reached the recorder";
  }
  const Json me = backup.status()["me"];
  EXPECT_EQ(me["src"], "ltc") << me;
  EXPECT_EQ(me["chasing"], true) << me;

  const KillResult kill = kill_between_cues(lan, main, backup, base);
  lan.wait(2500ms);
  expect_takeover(lan, backup, "main", kill);
  CueCheck check;
  // The reader needs a few frames to lock on: from the second cue of the timecode on.
  check.first = 27;
  check.last = last_cue_before(base, wall_ns() - 500 * kMsNs);
  check.base = base;
  check.senders = {{0, kill.kill_ns, main.address()}, {kill.kill_ns, INT64_MAX, backup.address()}};
  EXPECT_EQ(check_cues(cues_of(lan.recorder().all()), check), "");
  player.join();
}

// ------------------------------------------------------------------------------ show sync

// Follow checks span more than one retry period of the fetch (10 s) rather than minutes.
constexpr auto kQuietFor = 12s;

std::string random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// Uploads a song in one slice; its audio id.
std::string upload(Machine& m, const std::string& bytes) {
  const Json begun = m.call("audio_begin", {{"mime", "audio/wav"}, {"size", bytes.size()}});
  EXPECT_TRUE(begun["ok"].is_string()) << begun;
  const std::string slot = begun.value("ok", "");
  const Json total = m.call_line({{"cmd", "audio_chunk"},
                                  {"body_b64", orv::base64_encode(bytes)},
                                  {"headers", {{"x-upload", slot}}}});
  EXPECT_EQ(total["ok"], bytes.size()) << total;
  const Json ended = m.call("audio_end", {{"upload", slot}, {"size", bytes.size()}});
  EXPECT_TRUE(ended["ok"].is_string()) << ended;
  return ended.value("ok", "");
}

// A song's bytes as audio_get returns them.
std::string audio_bytes(Machine& m, const std::string& id) {
  const Json got = m.call("audio_get", {{"id", id}});
  if (!got["bytes_b64"].is_string()) return "(no bytes: " + got.dump().substr(0, 200) + ")";
  return orv::base64_decode(got["bytes_b64"].get<std::string>()).value_or("(bad base64)");
}

// The last announced "sh" of the machine at `address`, as the hub heard it.
std::string announced_hash(const StampCollector& hub, const std::string& address) {
  std::string sh;
  for (const auto& d : hub.all()) {
    if (d.from != address) continue;
    const Json a = Json::parse(d.bytes, nullptr, false);
    if (a.is_object() && a.contains("sh")) sh = a["sh"];
  }
  return sh;
}

// Whether a TCP connection to address:port from the hub is accepted.
bool accepts(const NetNamespace& hub, const std::string& address, uint16_t port) {
  const int fd = hub.socket(SOCK_STREAM);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// What the front end does with "backup-show": store the show, then confirm its hash.
void apply_show(Machine& m, const Json& show) {
  const std::string light = show["light"];
  Json keep = Json::array();
  for (const auto& id : orv::collect_audio_refs(light)) keep.push_back(id);
  ASSERT_EQ(m.call("session_put_light", {{"light", light}, {"keep", keep}})["ok"], nullptr);
  ASSERT_EQ(m.call("backup_applied", {{"sh", show["sh"]}, {"from", show["from"]}})["ok"], nullptr);
}

TEST(BackupLan, FollowerGetsTheShowWithItsSongsOnceAndPassesItOn) {
  BackupLan lan;
  ORV_NEEDS_LAN(lan);
  auto hub = lan.listen_in_hub(40404);
  ASSERT_TRUE(hub);
  Machine& a = lan.add("A", 1);
  Machine& b = lan.add("B", 2);

  // A's show names two uploaded songs.
  ASSERT_TRUE(a.set_backup(true, false).contains("ok"));
  const std::vector<std::string> songs = {random_bytes(150'000, 1), random_bytes(90'001, 2)};
  const std::string a1 = upload(a, songs[0]), a2 = upload(a, songs[1]);
  const std::string light = "{\"project\":{\"name\":\"sync\",\"songs\":[\"@@AUDIO:" + a1 +
                            "@@\",\"@@AUDIO:" + a2 + "@@\"]}}";
  ASSERT_EQ(a.call("session_put_light", {{"light", light}, {"keep", {a1, a2}}})["ok"], nullptr);

  // B follows: one "backup-show" with both songs, stored byte for byte.
  ASSERT_TRUE(b.set_backup(true, true).contains("ok"));
  lan.wait(3000ms);
  const std::string a_hash = announced_hash(*hub, a.address());
  ASSERT_EQ(a_hash.size(), 16u);
  ASSERT_NE(a_hash, "0000000000000000") << "A announces no show";
  auto shows = b.events("backup-show");
  ASSERT_EQ(shows.size(), 1u) << b.event_names() << "; status " << b.status()["sync"];
  const Json show = shows[0].line["payload"];
  EXPECT_EQ(show["songs"], 2);
  EXPECT_EQ(show["from"], "A");
  EXPECT_EQ(show["sh"], a_hash);
  const auto refs = orv::collect_audio_refs(show["light"].get<std::string>());
  ASSERT_EQ(refs.size(), 2u) << show["light"];
  EXPECT_TRUE(audio_bytes(b, refs[0]) == songs[0]) << "first song differs";
  EXPECT_TRUE(audio_bytes(b, refs[1]) == songs[1]) << "second song differs";

  // Applied: B announces A's hash and fetches nothing more.
  apply_show(b, show);
  lan.wait(kQuietFor);
  EXPECT_EQ(announced_hash(*hub, b.address()), a_hash);
  EXPECT_EQ(b.events("backup-show").size(), 1u) << "B fetched the show again";

  // A dies; a third machine joining then follows B and fetches from it once.
  a.host().kill_now();
  Machine& c = lan.add("C", 3);
  ASSERT_TRUE(c.set_backup(true, true).contains("ok"));
  lan.wait(3000ms);
  shows = c.events("backup-show");
  ASSERT_EQ(shows.size(), 1u) << c.event_names() << "; status " << c.status()["sync"];
  EXPECT_EQ(shows[0].line["payload"]["sh"], a_hash) << "the hash B announces";
  EXPECT_EQ(shows[0].line["payload"]["songs"], 2);
  apply_show(c, shows[0].line["payload"]);
  lan.wait(kQuietFor);
  EXPECT_EQ(c.events("backup-show").size(), 1u) << "C fetched the show again";
  EXPECT_EQ(announced_hash(*hub, c.address()), a_hash);

  // Backup off closes B's show server within 300 ms.
  ASSERT_TRUE(accepts(lan.hub(), b.address(), 40405));
  ASSERT_TRUE(b.set_backup(false, true).contains("ok"));
  const auto off = Steady::now();
  while (accepts(lan.hub(), b.address(), 40405) && Steady::now() - off < 2s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(Steady::now() - off, 350ms) << "port 40405 still open";
}
}  // namespace backup_e2e
