// The backup network thread: where announcements go, what they carry, the loop's rules on an
// injected clock (warm-up, takeover, alive set, follow) and the thread itself on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "backup/config.h"
#include "backup/net_thread.h"
#include "backup/peers.h"
#include "backup/send_decision.h"
#include "backup/show_fetch.h"
#include "backup/show_hash.h"
#include "backup/status.h"
#include "base/target_keys.h"
#include "test_support.h"
#include "timecode/engine_hooks.h"
#include "timecode/follow.h"

namespace orv {
namespace backup_net_test {

using std::chrono::milliseconds;

std::vector<std::string> texts(const std::vector<AnnounceDestination>& list) {
  std::vector<std::string> out;
  for (const auto& dest : list) out.push_back(dest.text());
  return out;
}

class BackupNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ORVA_BACKUP_PORT");
    ::unsetenv("ORVA_BACKUP_HTTP");
    reset_backup_config_for_test();
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "backup-id") << "ffffffffffffff00";
    load_backup_state(dir_);
    reset_send_records_for_test();
    reset_show_fetch_for_test();
    reset_show_hash_for_test();
    reset_net_thread_for_test();
    peer_table_clear();
  }
  void TearDown() override {
    peer_table_clear();
    reset_net_thread_for_test();
    reset_show_fetch_for_test();
    reset_backup_config_for_test();
    std::filesystem::remove_all(dir_);
  }

  static void configure(uint8_t role, std::vector<std::string> peers, bool follow = true) {
    BackupConfig config = backup_config_snapshot();
    config.name = "me";
    config.role = role;
    config.peers = std::move(peers);
    config.follow = follow;
    backup_set_config(config);
  }

  // An announcement of machine `id` in this machine's group, of one program instance.
  static PeerMsg peer_msg(uint64_t id, uint8_t role, const std::string& name) {
    PeerMsg msg;
    msg.m = "orvl";
    msg.g = backup_config_snapshot().group;
    msg.id = hex16(id);
    msg.n = name;
    msg.r = role;
    msg.inst = "00000000000000aa";
    return msg;
  }

  static void hear(uint64_t id, uint8_t role, const std::string& name, const std::string& sh,
                   uint16_t hp, BackupInstant at) {
    PeerMsg msg = peer_msg(id, role, name);
    msg.sh = sh;
    msg.hp = hp;
    handle_peer_datagram(write_peer_msg(msg), "10.0.0." + std::to_string(id), at);
  }

  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("orv-backup-net-" + std::to_string(::getpid()));
};

// ------------------------------------------------------------------ destinations

TEST(AnnounceDestinations, SortedNumericallyIpv4FirstEachAddressOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> broadcasts;
    std::vector<std::string> peers;
    PeerNameAnswers names;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"loopback only: the general broadcast and the peers",
       {},
       {"10.0.0.9"},
       {},
       {"10.0.0.9:40404", "255.255.255.255:40404"}},
      {"two interfaces on one subnet, a peer equal to a broadcast address",
       {"10.77.0.255", "10.77.0.255"},
       {"10.77.0.255", "255.255.255.255"},
       {},
       {"10.77.0.255:40404", "255.255.255.255:40404"}},
      {"by address value, not by text",
       {"192.168.1.255"},
       {"9.9.9.9", "10.0.0.1"},
       {},
       {"9.9.9.9:40404", "10.0.0.1:40404", "192.168.1.255:40404", "255.255.255.255:40404"}},
      {"IPv6 after IPv4",
       {},
       {"::1", "fe80::2", "10.0.0.1"},
       {},
       {"10.0.0.1:40404", "255.255.255.255:40404", "[::1]:40404", "[fe80::2]:40404"}},
      {"names: answered, answered with nothing, not answered yet, carrying a port",
       {},
       {"mainbox", "gone", "slow", "host:123"},
       {{"mainbox", "10.0.0.7"}, {"gone", std::nullopt}},
       {"10.0.0.7:40404", "255.255.255.255:40404"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(texts(announce_destinations_with(c.broadcasts, c.peers, c.names, 40404)), c.expected);
  }
}

// Peer names used to be looked up on the network thread at every announcement: a resolver that
// hangs stopped the announcements, the peers took over, and no replay ran.
TEST_F(BackupNetTest, PeerNameResolverThatHangsDoesNotStopAnnouncements) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  set_peer_name_resolver([released](const std::string& name) -> std::optional<std::string> {
    released.wait();
    return name == "mainbox" ? std::optional<std::string>("10.0.0.7") : std::nullopt;
  });
  configure(2, {"mainbox", "10.0.0.9"});

  auto first = std::async(std::launch::async, [] { return texts(announce_destinations()); });
  const bool answered_at_once =
      first.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!answered_at_once) release.set_value();  // lets the waiting call end before failing
  ASSERT_TRUE(answered_at_once) << "the announcement waited on the name lookup";
  const auto before = first.get();
  EXPECT_NE(std::find(before.begin(), before.end(), "10.0.0.9:40404"), before.end());
  EXPECT_EQ(std::find(before.begin(), before.end(), "10.0.0.7:40404"), before.end());

  // Once the lookup answers, the next announcements use the answer.
  release.set_value();
  std::vector<std::string> after;
  for (int i = 0; i < 500; ++i) {
    after = texts(announce_destinations());
    if (std::find(after.begin(), after.end(), "10.0.0.7:40404") != after.end()) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_NE(std::find(after.begin(), after.end(), "10.0.0.7:40404"), after.end());
}

// ------------------------------------------------------------------ the announcement

TEST_F(BackupNetTest, GoodbyeAnnouncementCarriesByeAndNoClaims) {
  configure(2, {});
  backup_set_folder("songs");
  const PeerMsg msg = build_announcement(true, BackupClock::now());
  backup_set_folder(std::nullopt);
  EXPECT_EQ(msg.m, "orvl");
  EXPECT_EQ(msg.g, "ORVL");
  EXPECT_EQ(msg.id, "ffffffffffffff00");
  EXPECT_EQ(msg.n, "me");
  EXPECT_EQ(msg.r, 2);
  EXPECT_EQ(msg.ver, "3.1.1");
  EXPECT_TRUE(msg.bye);
  EXPECT_FALSE(msg.h);
  EXPECT_TRUE(msg.own.empty());
  EXPECT_EQ(msg.fo, std::optional<std::string>("songs"));
  EXPECT_EQ(msg.sh, hex16(my_show_hash()));
  EXPECT_EQ(msg.hp, 40405);
  EXPECT_EQ(msg.inst, hex16(instance_id()));
  EXPECT_EQ(msg.inst.size(), 16u);
}

// ------------------------------------------------------------------ the loop's rules

TEST_F(BackupNetTest, AnnounceNowCutsThePeriodShortAndTheNextPeriodCountsFromThere) {
  const BackupInstant t0 = BackupClock::now();
  NetLoopState state = new_net_loop_state(t0);
  EXPECT_TRUE(announce_due(state, t0));  // the first pass announces at once
  state.last_announcement = t0;
  EXPECT_FALSE(announce_due(state, t0 + milliseconds(20)));
  announce_now.store(true);
  EXPECT_TRUE(announce_due(state, t0 + milliseconds(20)));
  EXPECT_FALSE(announce_now.load());
  state.last_announcement = t0 + milliseconds(20);
  EXPECT_FALSE(announce_due(state, t0 + milliseconds(69)));
  EXPECT_TRUE(announce_due(state, t0 + milliseconds(70)));
  // Due by the period anyway: the flag stays for the next pass.
  announce_now.store(true);
  EXPECT_TRUE(announce_due(state, t0 + milliseconds(70)));
  EXPECT_TRUE(announce_now.load());
  announce_now.store(false);
}

TEST(BackupLoopRules, WarmUpOnlyAfterAnAbsenceOfMoreThan400Ms) {
  const BackupInstant t0 = BackupClock::now();
  auto rounds = [&](NetLoopState& state, BackupInstant from, BackupInstant to) {
    std::vector<int64_t> at;
    for (BackupInstant now = from; now <= to; now += milliseconds(10)) {
      if (warm_up_step(state, 1, now)) {
        at.push_back(std::chrono::duration_cast<milliseconds>(now - from).count());
      }
    }
    return at;
  };
  NetLoopState state = new_net_loop_state(t0);
  // No peer for 1 s after start, then the first peers: not a return.
  for (int ms = 0; ms < 1000; ms += 10) EXPECT_FALSE(warm_up_step(state, 0, t0 + milliseconds(ms)));
  EXPECT_TRUE(rounds(state, t0 + milliseconds(1000), t0 + milliseconds(2000)).empty());

  // Alone from 2.0 s to 2.3 s: no warm-up.
  for (int ms = 2000; ms < 2300; ms += 10) warm_up_step(state, 0, t0 + milliseconds(ms));
  EXPECT_TRUE(rounds(state, t0 + milliseconds(2300), t0 + milliseconds(3300)).empty());

  // Alone from 3.3 s to 4.3 s: a round at once, then every 300 ms up to 3 s, then none.
  for (int ms = 3300; ms < 4300; ms += 10) warm_up_step(state, 0, t0 + milliseconds(ms));
  EXPECT_EQ(rounds(state, t0 + milliseconds(4300), t0 + milliseconds(9000)),
            (std::vector<int64_t>{0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000}));
}

TEST(BackupLoopRules, TakeoverIsReported300MsLaterWithTheReplayedCount) {
  const uint64_t me = 100;
  const BackupInstant t0 = BackupClock::now();
  struct Case {
    const char* what;
    std::map<std::string, uint64_t> before;
    std::map<std::string, uint64_t> after;
    bool chasing;
    std::optional<std::string> from;  // the event; nothing: none
  };
  const std::vector<Case> cases = {
      {"one peer's targets", {{"a:1", 9}, {"b:1", 9}}, {{"a:1", me}, {"b:1", me}}, true, "b9"},
      {"two peers at once", {{"a:1", 9}, {"b:1", 5}}, {{"a:1", me}, {"b:1", me}}, true, "b9, b5"},
      {"a peer whose name was never announced", {{"a:1", 77}}, {{"a:1", me}}, true, "?"},
      {"not chasing: no event", {{"a:1", 9}}, {{"a:1", me}}, false, std::nullopt},
      {"from one peer to another: not this machine's",
       {{"a:1", 9}},
       {{"a:1", 5}},
       true,
       std::nullopt},
      {"first pass: nothing to compare with", {}, {{"a:1", me}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetLoopState state = new_net_loop_state(t0);
    state.peer_names = {{9, "b9"}, {5, "b5"}};
    state.target_senders = c.before;
    const TakeoverOutcome first = takeover_step(state, c.after, me, 2, c.chasing, t0);
    const bool taken = !c.before.empty() && c.after.begin()->second == me;
    EXPECT_EQ(first.took_over, taken);
    EXPECT_FALSE(first.report);
    EXPECT_FALSE(takeover_step(state, c.after, me, 1, c.chasing, t0 + milliseconds(150)).report);
    const TakeoverOutcome due =
        takeover_step(state, c.after, me, 0, c.chasing, t0 + milliseconds(300));
    ASSERT_EQ(due.report.has_value(), c.from.has_value());
    if (due.report) {
      EXPECT_EQ(due.report->from, *c.from);
      EXPECT_EQ(due.report->sent, 3u);
      EXPECT_EQ(takeover_event_json(*due.report), R"({"from":")" + *c.from + R"(","sent":3})");
    }
    EXPECT_FALSE(state.batch);
    EXPECT_EQ(state.target_senders, c.after);
  }
}

TEST(BackupLoopRules, ScheduleWithoutTargetsDropsAWaitingTakeover) {
  const BackupInstant t0 = BackupClock::now();
  NetLoopState state = new_net_loop_state(t0);
  state.target_senders = {{"a:1", 9}};
  EXPECT_TRUE(takeover_step(state, {{"a:1", 100}}, 100, 4, true, t0).took_over);
  EXPECT_FALSE(takeover_step(state, {}, 100, 0, true, t0 + milliseconds(300)).report);
  EXPECT_FALSE(state.batch);
}

TEST(BackupLoopRules, ASecondTakeoverWithinTheWaitStartsTheBatchAnew) {
  const BackupInstant t0 = BackupClock::now();
  NetLoopState state = new_net_loop_state(t0);
  state.peer_names = {{9, "b9"}, {5, "b5"}};
  state.target_senders = {{"a:1", 9}, {"b:1", 5}};
  takeover_step(state, {{"a:1", 100}, {"b:1", 5}}, 100, 4, true, t0);
  takeover_step(state, {{"a:1", 100}, {"b:1", 100}}, 100, 1, true, t0 + milliseconds(200));
  EXPECT_FALSE(
      takeover_step(state, {{"a:1", 100}, {"b:1", 100}}, 100, 0, true, t0 + milliseconds(300))
          .report);
  const auto due =
      takeover_step(state, {{"a:1", 100}, {"b:1", 100}}, 100, 0, true, t0 + milliseconds(500));
  ASSERT_TRUE(due.report);
  EXPECT_EQ(due.report->from, "b5");
  EXPECT_EQ(due.report->sent, 1u);
}

TEST(BackupLoopRules, AliveSetChangesBySizeOrMember) {
  NetLoopState state = new_net_loop_state(BackupClock::now());
  EXPECT_FALSE(alive_set_step(state, {}));
  EXPECT_TRUE(alive_set_step(state, {5, 9}));
  EXPECT_FALSE(alive_set_step(state, {9, 5}));
  EXPECT_TRUE(alive_set_step(state, {5, 7}));
  EXPECT_TRUE(alive_set_step(state, {5}));
  EXPECT_TRUE(alive_set_step(state, {}));
}

TEST(BackupLoopRules, WarmUpBundleIsAnEmptyBundleForAtOnce) {
  EXPECT_EQ(warm_up_bundle(),
            (std::vector<uint8_t>{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// One pass after another on an injected clock: the alive set's changes are reported once each,
// and the pass in which this machine starts sending the silent peer's target counts a takeover
// (not reported: this machine does not chase).
TEST_F(BackupNetTest, PassesReportPeerChangesAndCountATakeover) {
  FakeHost& host = test::shared_host();
  configure(2, {});
  SchedFolder folder;
  folder.id = "f";
  SchedClip clip;
  clip.id = "c";
  clip.msgs.push_back(SchedMsg{"10.1.1.1", 7000, "/cue", {}});
  folder.clips.push_back(clip);
  query_follow_clips_at({folder}, std::chrono::steady_clock::now());

  const BackupInstant t0 = BackupClock::now();
  PeerMsg msg;
  msg.m = "orvl";
  msg.g = "ORVL";
  msg.id = hex16(1);
  msg.n = "main";
  msg.r = 1;
  msg.h = true;
  msg.own = {"10.1.1.1:7000"};
  msg.t = {{"10.1.1.1:7000", false}};
  handle_peer_datagram(write_peer_msg(msg), "10.0.0.1", t0);

  const size_t peers_events = host.events_named("backup-peers").size();
  const size_t takeover_events = host.events_named("backup-takeover").size();
  const uint64_t takeovers = takeover_count.load();
  NetLoopState state = new_net_loop_state(t0);
  net_pass(state, t0);
  EXPECT_EQ(host.events_named("backup-peers").size(), peers_events + 1);
  EXPECT_EQ(state.target_senders, (std::map<std::string, uint64_t>{{"10.1.1.1:7000", 1}}));
  net_pass(state, t0 + milliseconds(399));
  EXPECT_EQ(host.events_named("backup-peers").size(), peers_events + 1);
  EXPECT_EQ(takeover_count.load(), takeovers);

  net_pass(state, t0 + milliseconds(400));
  const auto reported = host.events_named("backup-peers");
  ASSERT_EQ(reported.size(), peers_events + 2);
  EXPECT_NE(reported.back().payload.find(R"("alive":false)"), std::string::npos);
  EXPECT_EQ(takeover_count.load(), takeovers + 1);
  EXPECT_EQ(state.peer_names[1], "main");

  net_pass(state, t0 + milliseconds(700));
  EXPECT_EQ(host.events_named("backup-takeover").size(), takeover_events);
  EXPECT_FALSE(state.batch);
  query_follow_clips_at({}, std::chrono::steady_clock::now());
}

// ------------------------------------------------------------------ follow

TEST_F(BackupNetTest, FollowFetchesAnotherShowOnceIn10Seconds) {
  configure(2, {});
  std::vector<FetchOrder> started;
  auto record = [&](FetchOrder order) { started.push_back(std::move(order)); };
  const BackupInstant t0 = BackupClock::now();
  hear(1, 1, "main", "00000000000000AB", 0, t0);
  EXPECT_TRUE(follow_step(t0, record));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].name, "main");
  EXPECT_EQ(started[0].ip, "10.0.0.1");
  EXPECT_EQ(started[0].port, 40405);  // "hp" 0
  EXPECT_EQ(started[0].sh, "00000000000000AB");
  EXPECT_TRUE(show_fetch_busy.load());

  // Busy: nothing; ended 4 s after the start: still nothing until 10 s have passed.
  hear(1, 1, "main", "00000000000000AB", 0, t0 + milliseconds(4000));
  EXPECT_FALSE(follow_step(t0 + milliseconds(4000), record));
  show_fetch_busy.store(false);
  EXPECT_FALSE(follow_step(t0 + milliseconds(4000), record));
  hear(1, 1, "main", "00000000000000AB", 0, t0 + milliseconds(10000));
  EXPECT_TRUE(follow_step(t0 + milliseconds(10000), record));
  EXPECT_EQ(started.size(), 2u);
  show_fetch_busy.store(false);

  // Follow off: nothing.
  configure(2, {}, false);
  hear(1, 1, "main", "00000000000000AC", 0, t0 + milliseconds(10100));
  EXPECT_FALSE(follow_step(t0 + milliseconds(10100), record));
  EXPECT_EQ(started.size(), 2u);
}

TEST_F(BackupNetTest, FollowOfTheSameShowRecordsSameWithoutFetching) {
  configure(2, {});
  const BackupInstant t0 = BackupClock::now();
  refresh_show_hash(R"({"project":{"name":"show"}})", true);
  const uint64_t mine = my_show_hash();
  ASSERT_NE(mine, 0u);
  hear(1, 1, "main", hex16(mine), 40405, t0);
  EXPECT_FALSE(follow_step(t0, [](FetchOrder) { FAIL() << "fetch started"; }));
  EXPECT_EQ(applied_show_hash.load(), mine);
  EXPECT_EQ(sync_status_json(), R"({"from":"main","state":"same"})");
}

// A fetch worker that could not be started left show_fetch_busy set: follow never fetched again.
TEST_F(BackupNetTest, FetchWorkerThatCannotStartClearsBusy) {
  configure(2, {});
  const BackupInstant t0 = BackupClock::now();
  hear(1, 1, "main", "00000000000000ab", 40405, t0);
  EXPECT_FALSE(follow_step(t0, [](FetchOrder) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }));
  EXPECT_FALSE(show_fetch_busy.load());
}

// ------------------------------------------------------------------ on loopback

std::optional<std::string> in_fresh_net_namespace(const std::function<void()>& body) {
  std::optional<std::string> why;
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      why = std::string("cannot make a network namespace (needs root or user namespaces): ") +
            std::strerror(errno);
      return;
    }
    // The loopback interface of a new namespace starts down.
    if (std::system("ip link set lo up >/dev/null 2>&1") != 0) {
      why = "cannot bring the namespace's loopback up (ip from iproute2 missing?)";
      return;
    }
    body();
  });
  thread.join();
  return why;
}

int bound_udp(const char* address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<PeerMsg> receive(int fd, milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
  char buffer[65536];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got < 0) return std::nullopt;
  return read_peer_msg(std::string_view(buffer, static_cast<size_t>(got)));
}

// Everything here runs in a network namespace of its own with only a loopback: nothing leaves
// the machine, the broadcasts have no route and fail, and the thread started here stays there.
TEST_F(BackupNetTest, ThreadAnnouncesToPeersAndSaysGoodbyeThreeTimes) {
  const auto why = in_fresh_net_namespace([&] {
    ::setenv("ORVA_BACKUP_PORT", "47404", 1);
    ::setenv("ORVA_BACKUP_HTTP", "47405", 1);
    const int peer = bound_udp("127.0.0.2", 47404);
    ASSERT_GE(peer, 0);
    // An address that cannot be sent to comes first: the next destination is still served.
    configure(2, {"0.0.0.1", "127.0.0.2"});

    // One announcement by hand.
    const int fd = bound_udp("127.0.0.1", 0);
    send_announce(fd, false);
    ::close(fd);
    auto msg = receive(peer, milliseconds(2000));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->n, "me");
    EXPECT_FALSE(msg->bye);

    // No thread socket yet: no goodbyes.
    send_goodbyes();
    EXPECT_FALSE(receive(peer, milliseconds(100)));

    BackupConfig config = backup_config_snapshot();
    config.enabled = true;
    backup_set_config(config);
    // The thread announces every 50 ms.
    for (int i = 0; i < 3; ++i) {
      msg = receive(peer, milliseconds(2000));
      ASSERT_TRUE(msg);
      EXPECT_FALSE(msg->bye);
    }
    send_goodbyes();
    int goodbyes = 0;
    while (auto next = receive(peer, milliseconds(300))) {
      if (next->bye) ++goodbyes;
      if (goodbyes == 3) break;
    }
    EXPECT_EQ(goodbyes, 3);

    // Backup off: the socket is dropped, so no more goodbyes.
    config.enabled = false;
    backup_set_config(config);
    std::this_thread::sleep_for(milliseconds(400));
    while (receive(peer, milliseconds(50))) {
    }
    send_goodbyes();
    EXPECT_FALSE(receive(peer, milliseconds(100)));
    ::close(peer);
    ::unsetenv("ORVA_BACKUP_PORT");
    ::unsetenv("ORVA_BACKUP_HTTP");
  });
  if (why) GTEST_SKIP() << *why;
}

// ------------------------------------------------------------------ reading the socket late

sockaddr_in local_address(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return address;
}

void send_bytes(int from, const std::string& bytes, const sockaddr_in& to) {
  ASSERT_EQ(::sendto(from, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to),
            static_cast<ssize_t>(bytes.size()));
}

int64_t wall_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The main (role 1, 127.0.0.2) chasing and sending the one target, and forged strangers from
// 127.0.0.3, all to a backup (role 2) socket on 127.0.0.1 that the test drains by hand.
class LateReaderTest : public BackupNetTest {
 protected:
  void SetUp() override {
    BackupNetTest::SetUp();
    configure(2, {});
    backup_ = bound_udp("127.0.0.1", 0);
    main_ = bound_udp("127.0.0.2", 0);
    stranger_ = bound_udp("127.0.0.3", 0);
    ASSERT_TRUE(backup_ >= 0 && main_ >= 0 && stranger_ >= 0);
    ASSERT_TRUE(stamp_receive_times(backup_));
    // Room for every datagram a test queues, as the backup's own socket has.
    const int depth = 4 << 20;
    if (::setsockopt(backup_, SOL_SOCKET, SO_RCVBUFFORCE, &depth, sizeof depth) != 0) {
      ::setsockopt(backup_, SOL_SOCKET, SO_RCVBUF, &depth, sizeof depth);
    }
    to_ = local_address(backup_);
    ASSERT_TRUE(arrivals_stamped());
  }
  void TearDown() override {
    for (const int fd : {backup_, main_, stranger_}) ::close(fd);
    BackupNetTest::TearDown();
  }

  static std::string announcement(uint64_t id, uint8_t role, const std::string& name) {
    PeerMsg msg = peer_msg(id, role, name);
    msg.h = true;
    msg.t = {{target_key(), false}};
    msg.own = {target_key()};
    return write_peer_msg(msg);
  }
  static std::string target_key() { return target_keys("10.9.9.9", 9000).keys.front(); }
  // The kernel stamps datagrams as they arrive only once some socket asked for stamps, and it
  // turns that on from a work queue: until then a datagram is stamped when it is read, and would
  // look younger than it is. Probes the backup's socket until a datagram comes stamped on arrival.
  bool arrivals_stamped() const {
    for (int probe = 0; probe < 100; ++probe) {
      send_bytes(main_, "probe", to_);
      if (!arrived()) return false;
      const int64_t queued_by = wall_ns();
      std::this_thread::sleep_for(milliseconds(2));
      char byte = 0;
      iovec piece{&byte, 1};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr header{};
      header.msg_iov = &piece;
      header.msg_iovlen = 1;
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      if (::recvmsg(backup_, &header, 0) < 0) return false;
      const std::optional<int64_t> stamp = receive_stamp(header);
      if (stamp && *stamp <= queued_by) return true;
    }
    return false;
  }
  // Whether a datagram waits on the backup's socket within 5 s. On a loaded machine the kernel
  // can deliver a loopback datagram (and stamp its arrival) after send() has returned.
  bool arrived() const {
    pollfd fd{backup_, POLLIN, 0};
    return ::poll(&fd, 1, 5000) == 1;
  }
  static SendDecision decision_at(BackupInstant now) {
    return decide_send(build_send_view(now), target_keys("10.9.9.9", 9000).keys, std::nullopt)
        .decision;
  }

  static constexpr uint64_t kMain = 0x11;
  int backup_ = -1, main_ = -1, stranger_ = -1;
  sockaddr_in to_{};
};

// The sanitized backup under a flood of forged ids read its socket slower than datagrams came:
// the main's announcements waited in the queue past the 400 ms of life, the cue decision found
// the main silent and the backup fired every cue as well. Here the loop is held 500 ms, the main
// announcing again from 200 ms on among 200 strangers' datagrams: the decision still holds for
// the main, one drain takes the whole queue (most strangers dropped unread) and keeps the main
// settled, and once the main is really silent for 400 ms, read up to then, the backup sends.
TEST_F(LateReaderTest, ABackupThatReadsItsSocketLateStillSeesTheMainAlive) {
  const BackupInstant t0 = BackupClock::now();
  const std::string main_says = announcement(kMain, 1, "main");
  for (int ms = 0; ms <= 3000; ms += 50) {
    handle_peer_datagram(main_says, "127.0.0.2", t0 + milliseconds(ms));
  }
  const BackupInstant read_until = t0 + milliseconds(3000);
  set_heard_until(read_until);
  EXPECT_EQ(decision_at(read_until), SendDecision::Hold);

  // Held: the main goes on announcing, and the strangers fill the queue around it.
  const int64_t sending_from = wall_ns();
  for (int round = 0; round < 10; ++round) {
    send_bytes(main_, main_says, to_);
    for (int i = 0; i < 20; ++i) {
      send_bytes(stranger_, announcement(0x900000 + round * 20 + i, 3, "forged"), to_);
    }
  }
  const BackupInstant late = read_until + milliseconds(500);
  EXPECT_EQ(decision_at(late), SendDecision::Hold) << "the queued announcements are not read yet";

  // Read at `late`, the sending having begun 300 ms before.
  const auto receiver = new_peer_receiver();
  const DrainOutcome drained =
      drain_peer_socket(backup_, *receiver, late, sending_from + 300'000'000, handle_peer_datagram);
  EXPECT_TRUE(drained.emptied);
  EXPECT_EQ(drained.read, 210u);
  EXPECT_GE(drained.dropped, 200u - 32u);
  const auto table = peer_table_snapshot();
  ASSERT_TRUE(table->contains(kMain));
  EXPECT_TRUE(peer_stable(*table->at(kMain), late)) << "the main's presence went on unbroken";
  EXPECT_EQ(decision_at(late), SendDecision::Hold);

  // The main falls silent. Read up to 400 ms after the last announcement read, it is dead. The
  // strangers read among the flood (which of them depends on when the drain ran) are silent by
  // then too; one heard after the main's last words would still be settling and claiming the
  // target before then.
  BackupInstant last_heard = table->at(kMain)->last_seen;
  for (const auto& [id, peer] : *table) last_heard = std::max(last_heard, peer->last_seen);
  const BackupInstant silent = last_heard + kPeerAliveFor;
  EXPECT_EQ(drain_peer_socket(backup_, *receiver, silent, wall_ns(), handle_peer_datagram).read,
            0u);
  EXPECT_EQ(decision_at(silent), SendDecision::Send);
}

// A main silent for longer than its life (its process held, say) lost its presence; among a
// flood its next announcements were read only while the strangers' share lasted, so it could not
// come back. A machine seen settled is read first still.
TEST_F(LateReaderTest, AMainBackFromASilenceIsReadFirstAmongAFlood) {
  const BackupInstant t0 = BackupClock::now();
  const std::string main_says = announcement(kMain, 1, "main");
  for (int ms = 0; ms <= 3000; ms += 50) {
    handle_peer_datagram(main_says, "127.0.0.2", t0 + milliseconds(ms));
  }
  for (int i = 0; i < 200; ++i) {
    if (i == 100) send_bytes(main_, main_says, to_);
    send_bytes(stranger_, announcement(0x900000 + i, 3, "forged"), to_);
  }
  const BackupInstant back = t0 + milliseconds(3600);
  const auto receiver = new_peer_receiver();
  const DrainOutcome drained =
      drain_peer_socket(backup_, *receiver, back, wall_ns(), handle_peer_datagram);
  EXPECT_EQ(drained.read, 201u);
  EXPECT_GE(drained.dropped, 200u - 32u);
  EXPECT_GT(peer_table_snapshot()->at(kMain)->last_seen, t0 + milliseconds(3000));
}

// Under a flood of 3,000 forged announcements a second, a main held past its 400 ms lost its
// place to a forged newcomer, and back it was read only within the strangers' share, among
// strangers that had all settled: its backup left it out for minutes and fired its cues too. The
// main seen settled keeps its place, is read in full among the flood, and back as the same
// program it is settled at once: the backup holds for it from its first announcement.
TEST_F(LateReaderTest, AMainBackFromAStallAmongSettledStrangersIsHeldForAtOnce) {
  const BackupInstant t0 = BackupClock::now() - std::chrono::seconds(10);
  const std::string main_says = announcement(kMain, 1, "main");
  const auto strangers = [&](int at, uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) {
      handle_peer_datagram(announcement(0x900000 + k, 3, "forged"), "127.0.0.3",
                           t0 + milliseconds(at));
    }
  };
  // The main alone, then 31 strangers that settle; 9 more find no room.
  for (int at = 0; at <= 6000; at += 50) {
    handle_peer_datagram(main_says, "127.0.0.2", t0 + milliseconds(at));
    if (at >= 3000) strangers(at, at >= 5600 ? 40 : kMaxPeerEntries - 1);
  }
  for (int at = 6050; at < 6600; at += 50) strangers(at, 40);
  ASSERT_TRUE(peer_table_snapshot()->contains(kMain)) << "kept its place while held";
  // Back: one announcement among 1,000 of the strangers.
  for (int i = 0; i < 1000; ++i) {
    if (i == 500) send_bytes(main_, main_says, to_);
    send_bytes(stranger_, announcement(0x900000 + i % 40, 3, "forged"), to_);
  }
  const BackupInstant back = t0 + milliseconds(6600);
  const auto receiver = new_peer_receiver();
  const DrainOutcome drained =
      drain_peer_socket(backup_, *receiver, back, wall_ns(), handle_peer_datagram);
  EXPECT_EQ(drained.read, 1001u);
  const auto table = peer_table_snapshot();
  ASSERT_TRUE(table->contains(kMain));
  EXPECT_GT(table->at(kMain)->last_seen, t0 + milliseconds(6000)) << "read among the flood";
  EXPECT_TRUE(peer_stable(*table->at(kMain), back));
  EXPECT_EQ(decision_at(back), SendDecision::Hold);
}

// The life of an announcement counts from the kernel's receive stamp: read 350 ms after it
// arrived, it is 350 ms old, so a main that died while its last words waited in the queue is
// taken over when they run out, not 400 ms after they were read. A wall clock set between two
// drains makes the stamps meaningless: the datagrams then count as arriving when read.
TEST_F(LateReaderTest, AnAnnouncementReadLateCountsFromItsArrival) {
  const auto receiver = new_peer_receiver();
  const BackupInstant t0 = BackupClock::now();
  send_bytes(main_, announcement(kMain, 1, "main"), to_);
  ASSERT_TRUE(arrived());
  const int64_t read_at = wall_ns() + 350'000'000;
  ASSERT_TRUE(drain_peer_socket(backup_, *receiver, t0, read_at, handle_peer_datagram).emptied);
  const BackupInstant first = peer_table_snapshot()->at(kMain)->last_seen;
  EXPECT_LE(first, t0 - milliseconds(350));
  EXPECT_GE(first, t0 - std::chrono::seconds(10));

  // One second later by the steady clock, but the wall clock was put forward a minute.
  send_bytes(main_, announcement(kMain, 1, "main"), to_);
  ASSERT_TRUE(arrived());
  const BackupInstant t1 = t0 + std::chrono::seconds(1);
  ASSERT_TRUE(
      drain_peer_socket(backup_, *receiver, t1, read_at + 61'000'000'000, handle_peer_datagram)
          .emptied);
  EXPECT_EQ(peer_table_snapshot()->at(kMain)->last_seen, t1);
}

}  // namespace backup_net_test
}  // namespace orv
