// The backup status object byte for byte, the leader choice and the played folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "backup/config.h"
#include "backup/net_thread.h"
#include "backup/peers.h"
#include "backup/send_decision.h"
#include "backup/show_fetch.h"
#include "backup/show_hash.h"
#include "backup/status.h"
#include "timecode/engine_hooks.h"
#include "timecode/transport.h"

namespace orv {
namespace backup_status_test {

using std::chrono::milliseconds;

// One simulated peer as a case writes it down: a plain aggregate, so a case gives id, role and
// name and leaves the rest at their defaults. A target is a pair of "host:port" text and a flag.
struct PeerSpec {
  uint64_t id;
  uint8_t role;
  std::string name;
  bool bye = false;
  bool chasing = false;
  std::vector<std::pair<std::string, bool>> targets = {};
};

// Takes the group and the show hash from this machine's own state, so the peer counts as one of
// the same group playing the same show; call it after the configuration is set. The position is
// derived from the id, so id 5 announces 500 and a mixed-up peer shows in the expected text. The
// chasing flag sets h, s and run together.
PeerMsg peer_msg(const PeerSpec& spec) {
  PeerMsg msg;
  msg.m = "orvl";
  msg.g = backup_config_snapshot().group;
  msg.id = hex16(spec.id);
  msg.n = spec.name;
  msg.r = spec.role;
  msg.ver = "3.1.1";
  msg.h = spec.chasing;
  msg.s = spec.chasing ? "clock" : "off";
  msg.p = static_cast<int64_t>(spec.id) * 100;
  msg.f = 25;
  msg.run = spec.chasing;
  msg.t = spec.targets;
  msg.sh = hex16(my_show_hash());
  msg.hp = 40405;
  msg.bye = spec.bye;
  msg.inst = "00000000000000aa";
  return msg;
}

void hear(const PeerSpec& spec, BackupInstant at) {
  handle_peer_datagram(write_peer_msg(peer_msg(spec)), "10.0.0." + std::to_string(spec.id), at);
}

class BackupStatusTest : public ::testing::Test {
 protected:
  // Clears the environment before the configuration is reset, as the expected texts spell out
  // ports 40404 and 40405.
  void SetUp() override {
    ::unsetenv("ORVA_BACKUP_PORT");
    ::unsetenv("ORVA_BACKUP_HTTP");
    reset_backup_config_for_test();
    // A machine id above every peer id of the cases, so that equal roles rank the peers first.
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the id is on disk before
    // load_backup_state reads the folder.
    std::ofstream(dir_ / "backup-id") << "ffffffffffffff00";
    load_backup_state(dir_);
    reset_send_records_for_test();
    reset_show_fetch_for_test();
    reset_show_hash_for_test();
    reset_net_thread_for_test();
    peer_table_clear();
    query_follow_clips_at({}, std::chrono::steady_clock::now());
    transport().running.store(false);
    // Position 100 and offset 20 add up to the 120 that the cases expect as this machine's
    // position.
    transport().position.store(100);
    transport().offset.store(20);
    transport().fps.store(25);
  }
  // The transport, the peer table, the followed clips and the configuration outlive a single test,
  // so they are put back for whatever runs next in the process.
  void TearDown() override {
    peer_table_clear();
    query_follow_clips_at({}, std::chrono::steady_clock::now());
    transport().position.store(0);
    transport().offset.store(0);
    transport().fps.store(kDefaultClockFps);
    backup_set_folder(std::nullopt);
    reset_backup_config_for_test();
    std::filesystem::remove_all(dir_);
  }

  // The process id in the name keeps test processes running side by side from removing each
  // other's folder.
  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("orv-backup-status-" + std::to_string(::getpid()));

  // Starts from the current snapshot, so the group and the other settings keep their values. The
  // listed address differs from those hear() derives from the small ids used here.
  static void set_role(uint8_t role) {
    BackupConfig config = backup_config_snapshot();
    config.name = "me";
    config.role = role;
    config.peers = {"10.0.0.200"};
    backup_set_config(config);
  }

  // Gives each host a clip of its own with one message to port 7000. The target then reads
  // "host:7000", the same text a peer lists in its announcement.
  static void set_targets(const std::vector<std::string>& hosts) {
    SchedFolder folder;
    folder.id = "f";
    for (const std::string& host : hosts) {
      SchedClip clip;
      clip.id = host;
      clip.msgs.push_back(SchedMsg{host, 7000, "/cue", {}});
      folder.clips.push_back(clip);
    }
    query_follow_clips_at({folder}, std::chrono::steady_clock::now());
  }
};

TEST_F(BackupStatusTest, NoPeersAndNoScheduleGiveEmptyListsAndNoSource) {
  set_role(1);
  const std::string id = hex16(machine_id());
  // The whole text is compared, so the order of the members counts, and so does an empty source
  // being written as null instead of left out.
  EXPECT_EQ(build_backup_status(BackupClock::now()),
            R"({"config":{"enabled":false,"follow":true,"group":"ORVL","name":"me",)"
            R"("peers":["10.0.0.200"],"role":1},"enabled":false,"held":0,"httpPort":40405,)"
            R"("id":")" +
                id +
                R"(","me":{"chasing":false,"fps":25,"pos":120,"running":false,"src":"off"},)"
                R"("peers":[],"replayed":0,"source":null,"sync":null,)"
                R"("targets":{"mine":0,"others":0,"senders":[]},"udpPort":40404})");
}

// Peers sorted by announced role then id; role 7 listed as 7; a goodbye peer listed but never
// the source; two targets held for one peer counted twice and named once.
TEST_F(BackupStatusTest, ExactBytesOfPeersSourceAndTargets) {
  // Role 3 puts this machine behind the living peers of roles 1 and 2, so one of them must become
  // the source.
  set_role(3);
  // The sender below holds two of these three targets, which leaves mine at 1 and others at 2.
  set_targets({"10.1.1.1", "10.1.1.2", "10.1.1.3"});
  const BackupInstant t0 = BackupClock::now();
  const PeerSpec sender{9,     2,    "b9",
                        false, true, {{"10.1.1.1:7000", false}, {"10.1.1.2:7000", false}}};
  // The sender announces every 300 ms for 2.7 s: alive throughout, so stable at the end.
  for (int step = 0; step <= 9; ++step) hear(sender, t0 + milliseconds(300 * step));
  // Heard once, 100 ms before the status is built. That is enough to be alive and, with role 1, to
  // be the source ahead of b9, which has been stable far longer.
  hear({5, 1, "a5"}, t0 + milliseconds(2700));
  hear({2, 1, "x2", true}, t0 + milliseconds(2700));  // said goodbye
  // The silence of 300 ms is still short of the 400 ms at which a peer stops being alive.
  hear({3, 2, "b3"}, t0 + milliseconds(2500));
  hear({4, 7, "c4"}, t0);  // silent for 2.8 s
  const BackupInstant now = t0 + milliseconds(2800);

  const std::string hash = hex16(my_show_hash());
  // Writes one peer's object with its members in byte order. Address, id and position all follow
  // from the id, as in peer_msg and hear(). The position is the announced one: b9 runs and was
  // heard 100 ms ago, yet is listed at exactly 900.
  auto peer = [&](const std::string& alive, const std::string& bye, const std::string& chasing,
                  uint64_t id, int ms, const std::string& name, int role, int targets) {
    const bool runs = chasing == "true";
    return R"({"alive":)" + alive + R"(,"bye":)" + bye + R"(,"chasing":)" + chasing +
           R"(,"folder":null,"fps":25,"id":")" + hex16(id) + R"(","ip":"10.0.0.)" +
           std::to_string(id) + R"(","ms":)" + std::to_string(ms) + R"(,"name":")" + name +
           R"(","pos":)" + std::to_string(id * 100) + R"(,"role":)" + std::to_string(role) +
           R"(,"running":)" + (runs ? "true" : "false") + R"(,"sameShow":true,"src":")" +
           (runs ? "clock" : "off") + R"(","targets":)" + std::to_string(targets) +
           R"(,"ver":"3.1.1"})";
  };
  const std::string expected =
      R"({"config":{"enabled":false,"follow":true,"group":"ORVL","name":"me",)"
      R"("peers":["10.0.0.200"],"role":3},"enabled":false,"held":0,"httpPort":40405,"id":")" +
      hex16(machine_id()) +
      R"(","me":{"chasing":false,"fps":25,"pos":120,"running":false,"src":"off"},"peers":[)" +
      peer("false", "true", "false", 2, 100, "x2", 1, 0) + "," +
      peer("true", "false", "false", 5, 100, "a5", 1, 0) + "," +
      peer("true", "false", "false", 3, 300, "b3", 2, 0) + "," +
      peer("true", "false", "true", 9, 100, "b9", 2, 2) + "," +
      peer("false", "false", "false", 4, 2800, "c4", 7, 0) +
      R"(],"replayed":0,"source":{"folder":null,"fps":25,"id":"0000000000000005",)"
      R"("ip":"10.0.0.5","ms":100,"name":"a5","pos":500,"running":false,"sh":")" +
      hash +
      R"(","src":"off"},"sync":null,"targets":{"mine":1,"others":2,"senders":["b9"]},)"
      R"("udpPort":40404})";
  EXPECT_EQ(build_backup_status(now), expected);
}

TEST_F(BackupStatusTest, LeaderIsTheBestRankedAlivePeerBeforeThisMachine) {
  struct Case {
    const char* what;
    uint8_t my_role;
    std::vector<PeerSpec> peers;
    std::optional<uint64_t> leader;
  };
  // Peers of this machine's own role still rank before it, because its id is higher than theirs.
  // In the second case role 0 counts as 1 and role 7 as 3, so peer 8 wins over peer 4 despite its
  // higher id.
  const std::vector<Case> cases = {
      {"role 7 compares as 3, then the lower id", 3, {{9, 3, "p9"}, {4, 7, "p4"}}, 4},
      {"role 0 compares as 1", 3, {{4, 7, "p4"}, {8, 0, "p8"}}, 8},
      {"the lower role wins over the lower id", 3, {{2, 2, "p2"}, {7, 1, "p7"}}, 7},
      {"a goodbye is never the leader", 3, {{1, 1, "p1", true}, {6, 2, "p6"}}, 6},
      {"the main follows nobody ranked after it", 1, {{3, 2, "p3"}, {4, 3, "p4"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the peers of the case before would still compete.
    peer_table_clear();
    set_role(c.my_role);
    const BackupInstant now = BackupClock::now();
    for (const PeerSpec& spec : c.peers) hear(spec, now);
    // The last whole millisecond at which a peer heard at now is alive; the check at 400 ms below
    // is the other side of the limit.
    const auto leader = pick_leader(now + milliseconds(399));
    // Stops the test on a mismatch, so that the optional is read below only when it holds a
    // leader.
    ASSERT_EQ(leader != nullptr, c.leader.has_value());
    if (leader) {
      EXPECT_EQ(leader->id, *c.leader);
    }
    // 400 ms of silence: nobody qualifies any more.
    EXPECT_EQ(pick_leader(now + milliseconds(400)), nullptr);
  }
}

TEST_F(BackupStatusTest, StoppedClockIsOffAndARunningClockChasesOnlyInInternalMode) {
  SourceState me = local_source_state(BackupClock::now());
  EXPECT_EQ(me.src, "off");
  EXPECT_FALSE(me.running);
  EXPECT_FALSE(me.chasing);
  EXPECT_EQ(me.pos, 120);
  EXPECT_EQ(me.fps, 25u);
  transport().running.store(true);
  me = local_source_state(BackupClock::now());
  // Stopped before the checks, as TearDown leaves this flag alone.
  transport().running.store(false);
  EXPECT_EQ(me.src, "clock");
  EXPECT_TRUE(me.running);
  EXPECT_FALSE(me.chasing);  // no schedule: its mode is not "internal"
}

TEST_F(BackupStatusTest, PlayedFolderIsAnnouncedAndNullClearsIt) {
  backup_set_folder("songs");
  EXPECT_EQ(build_announcement(false, BackupClock::now()).fo, std::optional<std::string>("songs"));
  backup_set_folder(std::nullopt);
  const PeerMsg msg = build_announcement(false, BackupClock::now());
  EXPECT_EQ(msg.fo, std::nullopt);
  // The member stays in the datagram as an explicit null.
  EXPECT_NE(write_peer_msg(msg).find(R"("fo":null)"), std::string::npos);
}

// The status and the announcement are built on other threads than the one that reads the
// peers' datagrams, while the front end changes the played folder.
class BackupStatusRace : public BackupStatusTest {};

TEST_F(BackupStatusRace, StatusIsBuiltWhilePeersArriveAndTheFolderChanges) {
  set_role(3);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint64_t i = 0; !stop.load(); ++i) {
      // Ids run through 1 to 5 and roles through 1 to 3. As 5 and 3 share no factor, each id comes
      // back with each role, which changes the ranking while the status is being built.
      hear({1 + i % 5, static_cast<uint8_t>(1 + i % 3), "p"}, BackupClock::now());
      backup_set_folder(i % 2 ? std::optional<std::string>("f") : std::nullopt);
    }
  });
  size_t malformed = 0;
  for (int i = 0; i < 200; ++i) {
    // The content depends on timing, so only the syntax is checked; accept() reports bad text by
    // its result and does not throw.
    if (!nlohmann::json::accept(build_backup_status(BackupClock::now()))) ++malformed;
    (void)write_peer_msg(build_announcement(false, BackupClock::now()));
  }
  // Must come before the join, as the writer loops until it sees the flag.
  stop.store(true);
  writer.join();
  EXPECT_EQ(malformed, 0u);
}

}  // namespace backup_status_test
}  // namespace orv
