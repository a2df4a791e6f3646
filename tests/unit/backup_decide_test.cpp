// Who sends a cue message when machines share a show: the decision on one message, the target
// keys that name a receiver alike on every machine, the records behind a safe takeover (fired
// targets, sent log, held queue) with their caps and ages on a clock moved by hand, and the
// replay pass.
#include <gtest/gtest.h>

#include <chrono>

#include "backup/config.h"
#include "backup/send_decision.h"
#include "timecode/send_path.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// An hour past the clock's epoch, so that earlier instants the tests need, such as t0 - 10s, still
// lie after the epoch.
const BackupInstant t0 = BackupInstant{} + 1h;
// In the cases below a peer that ranks before this machine has both a lower role and a lower id
// (0x10, 0x20, 0x30), and one that ranks after has both higher (0x90).
constexpr uint64_t kMe = 0x50;
constexpr uint64_t kMain = 0x10;
// Counted in frames: 100 frames at 25 fps are 4 s of show.
constexpr int64_t kTolerance = 100;  // 25 fps
// The view and the peers share this hash by default, so they count as running the same show; a
// case about another show passes a different one.
const std::string kHash = "00000000000000aa";
// Must stay the key that the host and port in cue() produce, because the record tests compare it
// with what the send path derives from the message.
const std::string kKey = "10.9.9.9:7000";

// The defaults describe a healthy peer, so a case names only the flag in which it differs.
struct Flags {
  bool alive = true;
  bool chasing = true;
  bool stable = true;
};

// The claims go through make_peer_claims from a message, as for a peer heard on the network, while
// the flags are set directly and need no timestamps. By default the peer lists kKey among its
// targets but claims nothing in "own", a difference the settling cases depend on.
PeerView peer(uint64_t id, uint8_t role, Flags flags, std::vector<std::string> targets = {kKey},
              std::vector<std::string> own = {},
              std::vector<std::pair<std::string, int64_t>> fired = {}, std::string hash = kHash) {
  PeerMsg msg;
  for (std::string& key : targets) msg.t.emplace_back(std::move(key), false);
  msg.own = std::move(own);
  msg.lf = std::move(fired);
  msg.sh = std::move(hash);
  PeerView view;
  view.claims = make_peer_claims(msg);
  view.id = id;
  view.role = role;
  view.alive = flags.alive;
  view.chasing = flags.chasing;
  view.stable = flags.stable;
  // Kept in step with the flag: 100 ms is under the 400 ms at which a peer stops being alive, 500
  // ms is over it. Both are well below 3.4 s, so what a silent peer announced as fired still
  // counts.
  view.silent_for = flags.alive ? 100ms : 500ms;
  return view;
}

// This machine is backup 1 (role 2), chasing for 1 s unless told otherwise.
SendView view_of(std::vector<PeerView> peers, std::optional<BackupClock::duration> live_for = 1s,
                 BackupInstant now = t0) {
  SendView view;
  view.show_hash = kHash;
  view.peers = std::move(peers);
  view.now = now;
  // An empty live_for leaves live_since unset, which means not live at all. A negative one puts it
  // in the future: -1s gives now + 1s.
  if (live_for) view.live_since = now - *live_for;
  view.my_id = kMe;
  view.my_role = 2;
  view.tolerance = kTolerance;
  return view;
}

// The second value is the id of the machine the message is held for, and 0 when it is not held.
const SendAnswer kSend{SendDecision::Send, 0};
const SendAnswer kSkip{SendDecision::Skip, 0};
SendAnswer hold_for(uint64_t id) {
  return {SendDecision::Hold, id};
}

// One call of decide_send: the situation, the target's keys and the cue's frame. Without a frame
// the message cannot be matched against what a peer has fired.
struct DecideCase {
  const char* what;
  SendView view;
  std::vector<std::string> keys;
  std::optional<int64_t> frame;
  SendAnswer expected;
};

// The view is passed in whole, so no row depends on the peer table, the real clock or an earlier
// row.
TEST(BackupDecideSend, EdgeCases) {
  PeerView dead_main = peer(kMain, 1, {.alive = false});
  PeerView backup2 = peer(0x90, 3, {});
  PeerView twin_low = peer(0x20, 1, {});
  PeerView twin_high = peer(0x30, 1, {});
  const std::optional<BackupClock::duration> not_live;
  // The fired window runs from the cue's frame to that frame plus the tolerance: for frame 1000,
  // entries 1000 to 1100 skip, 999 and 1101 do not. Skip wins over Hold, since the main in those
  // rows also lists the target. A settling peer counts by "own" alone, and one ranking after us
  // only if it runs the same show. Until this machine has been live for 200 ms, a chasing peer
  // after us holds what it claims even with another show, and a stable peer before us holds what
  // it lists even when not chasing.
  const std::vector<DecideCase> cases = {
      {"no peers, not live", view_of({}, not_live), {kKey}, 7, kSend},
      {"no peers, live", view_of({}), {kKey}, 7, kSend},
      {"stable main lists the target", view_of({peer(kMain, 1, {})}), {kKey}, 7, hold_for(kMain)},
      {"stable main lists another target",
       view_of({peer(kMain, 1, {}, {"x:1"})}),
       {kKey},
       7,
       kSend},
      {"the main is not chasing", view_of({peer(kMain, 1, {.chasing = false})}), {kKey}, 7, kSend},
      {"the main is silent", view_of({dead_main}), {kKey}, 7, kSend},
      {"a stable peer ranking after", view_of({backup2}), {kKey}, 7, kSend},
      {"two candidates of one role: the lower id",
       view_of({twin_high, twin_low}),
       {kKey},
       7,
       hold_for(0x20)},
      {"no keys: nobody holds it", view_of({peer(kMain, 1, {})}), {}, 7, kSend},
      {"fired at the very frame",
       view_of({peer(kMain, 1, {}, {kKey}, {}, {{kKey, 1000}})}),
       {kKey},
       1000,
       kSkip},
      {"fired tolerance frames later",
       view_of({peer(kMain, 1, {}, {kKey}, {}, {{kKey, 1100}})}),
       {kKey},
       1000,
       kSkip},
      {"fired one frame too late",
       view_of({peer(kMain, 1, {}, {kKey}, {}, {{kKey, 1101}})}),
       {kKey},
       1000,
       hold_for(kMain)},
      {"fired one frame before",
       view_of({peer(kMain, 1, {}, {kKey}, {}, {{kKey, 999}})}),
       {kKey},
       1000,
       hold_for(kMain)},
      {"fired, but no frame",
       view_of({peer(kMain, 1, {}, {kKey}, {}, {{kKey, 1000}})}),
       {kKey},
       std::nullopt,
       hold_for(kMain)},
      {"fired by a peer ranking after",
       view_of({peer(0x90, 3, {}, {kKey}, {}, {{kKey, 1000}})}),
       {kKey},
       1000,
       kSkip},
      {"settling peer after us, same show, claims it",
       view_of({peer(0x90, 3, {.stable = false}, {}, {kKey})}),
       {kKey},
       7,
       hold_for(0x90)},
      {"settling peer after us, other show",
       view_of({peer(0x90, 3, {.stable = false}, {}, {kKey}, {}, "00000000000000bb")}),
       {kKey},
       7,
       kSend},
      {"settling peer before us, other show",
       view_of({peer(kMain, 1, {.stable = false}, {}, {kKey}, {}, "00000000000000bb")}),
       {kKey},
       7,
       hold_for(kMain)},
      {"settling peer before us, same show, claims nothing",
       view_of({peer(kMain, 1, {.stable = false}, {kKey})}),
       {kKey},
       7,
       kSend},
      {"not live yet: a chasing peer after us claims it",
       view_of({peer(0x90, 3, {}, {}, {kKey}, {}, "00000000000000bb")}, 150ms),
       {kKey},
       7,
       hold_for(0x90)},
      {"not live yet: a stable peer before us lists it, not chasing",
       view_of({peer(kMain, 1, {.chasing = false})}, not_live),
       {kKey},
       7,
       hold_for(kMain)},
      {"not live yet: a stable peer after us lists it",
       view_of({backup2}, not_live),
       {kKey},
       7,
       kSend},
      {"live since an instant after now counts as not live",
       view_of({peer(0x90, 3, {}, {}, {kKey}, {}, "00000000000000bb")}, -1s),
       {kKey},
       7,
       hold_for(0x90)},
      {"exactly 200 ms live",
       view_of({peer(0x90, 3, {}, {}, {kKey}, {}, "00000000000000bb")}, 200ms),
       {kKey},
       7,
       kSend},
  };
  for (const DecideCase& c : cases) {
    EXPECT_EQ(decide_send(c.view, c.keys, c.frame), c.expected) << c.what;
  }
}

// After a takeover the dead main's last "lf" entry stayed in the table for the two minutes of
// its entry; a rewind to just before that frame skipped every cue of the target within the
// tolerance, and nobody sent them.
TEST(BackupDecideSend, ARewindAfterATakeoverLosesNoCue) {
  struct Case {
    const char* what;
    BackupClock::duration silent_for;
    SendAnswer expected;
  };
  // Frame 990 lies 10 before the fired 1000 and so inside the window 990 to 1090: the entry skips
  // the cue as long as it counts. The limit of 3.4 s equals the 400 ms after which a peer is
  // silent plus the 3 s a held message may wait.
  const std::vector<Case> cases = {
      {"silent 500 ms: a replay may still need its word", 500ms, kSkip},
      {"silent 3.399 s", 3399ms, kSkip},
      {"silent 3.4 s: it no longer counts", 3400ms, kSend},
      {"silent 5 s, the rewind", 5s, kSend},
  };
  for (const Case& c : cases) {
    // Not alive, so it cannot hold the message: once its fired entry stops counting, the answer is
    // Send and not Hold.
    PeerView main = peer(kMain, 1, {.alive = false}, {kKey}, {kKey}, {{kKey, 1000}});
    main.silent_for = c.silent_for;
    EXPECT_EQ(decide_send(view_of({main}), {kKey}, 990), c.expected) << c.what;
  }
}

TEST(BackupDecideSend, PeerViewClampsTheRoleAndMeasuresSilence) {
  PeerEntry entry;
  entry.id = 7;
  entry.last_seen = t0 - 250ms;
  entry.since = t0 - 10s;
  entry.msg.sh = kHash;
  for (const auto& [announced, role] :
       std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}, {1, 1}, {3, 3}, {4, 3}, {255, 3}}) {
    // Roles are clamped to 1 to 3, so an announced 0 ranks as a main and 4 or 255 as the last
    // backup.
    entry.msg.r = announced;
    EXPECT_EQ(next_peer_view(entry, t0).role, role) << int{announced};
  }
  PeerView seen = next_peer_view(entry, t0);
  EXPECT_EQ(seen.silent_for, 250ms);
  EXPECT_TRUE(seen.alive && seen.stable);
  EXPECT_EQ(seen.claims->show_hash, kHash);
  // 250 ms before t0 plus 150 ms after it: exactly 400 ms already counts as silent.
  EXPECT_FALSE(next_peer_view(entry, t0 + 150ms).alive);  // 400 ms of silence
  entry.since = t0 - 2400ms;
  // 2.4 s of presence is too short to be stable, though the peer was heard 250 ms ago.
  EXPECT_FALSE(next_peer_view(entry, t0).stable);
  entry.msg.bye = true;
  // A goodbye ends the peer at once, without waiting for the silence to run out.
  EXPECT_FALSE(next_peer_view(entry, t0).alive);
  entry.msg.bye = false;
  entry.last_seen = t0 + 1s;  // heard "later" than now: no silence
  // The plain difference would be -1 s; a negative silence must not reach the comparisons, so it
  // is cut to zero.
  EXPECT_EQ(next_peer_view(entry, t0).silent_for, BackupClock::duration::zero());
  EXPECT_EQ(next_peer_view(entry, t0).id, 7u);
}

TEST(BackupTargetKeys, KeysAndLocalFlag) {
  const std::vector<std::string> lan = {"192.168.1.5", "10.0.0.2"};
  struct Case {
    const char* host;
    std::vector<std::string> own;
    std::vector<std::string> keys;
    bool local;
  };
  const std::vector<Case> cases = {
      {"LocalHost", lan, {"192.168.1.5:7000", "10.0.0.2:7000"}, true},
      {"LocalHost", {}, {"127.0.0.1:7000"}, true},
      {" 127.0.0.1\t", lan, {"192.168.1.5:7000", "10.0.0.2:7000"}, true},
      {"10.0.0.2", lan, {"192.168.1.5:7000", "10.0.0.2:7000"}, true},
      {"Resolume-PC", lan, {"resolume-pc:7000"}, false},
      {" Ünï-PC ", lan, {"Ünï-pc:7000"}, false},
      {"10.0.0.3", lan, {"10.0.0.3:7000"}, false},
  };
  for (const Case& c : cases) {
    const TargetKeys made = target_keys_with(c.host, 7000, c.own);
    EXPECT_EQ(made.keys, c.keys) << c.host;
    EXPECT_EQ(made.local, c.local) << c.host;
  }
  // Port 0 is written out like any other port.
  EXPECT_EQ(target_keys_with("h", 0, {}).keys, std::vector<std::string>{"h:0"});
}

TEST(BackupTargetKeys, IsLocalHost) {
  const std::vector<std::string> lan = {"192.168.1.5"};
  const std::vector<std::pair<const char*, bool>> cases = {
      {"127.8.9.10", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::1", true},
      {"0::1", true},
      {"192.168.1.5", true},
      {" LOCALHOST ", true},
      {"0.0.0.0", true},
      {"0.0.0.1", false},
      {"192.168.1.6", false},
      {"127.1", false},
      {"127.0.0.1.5", false},
      {"::2", false},
      {"::ffff:127.0.0.1", false},
      {"myhost", false},
      {"localhost.localdomain", false},
      {"", false},
  };
  for (const auto& [host, local] : cases) {
    EXPECT_EQ(is_local_host_with(host, lan), local) << host;
  }
}

TEST(BackupFollowPosition, AddressesNeverHeld) {
  // "transport/position" is matched without regard to case and as whole path parts: nothing or a
  // further part may follow, but "positions" is a different word.
  EXPECT_TRUE(is_follow_position_address("/composition/layers/1/clips/2/Transport/Position"));
  EXPECT_TRUE(is_follow_position_address(
      "/composition/layers/1/clips/2/transport/position/behaviour/PlayDirection"));
  EXPECT_FALSE(is_follow_position_address("/composition/layers/1/clips/2/connect"));
  EXPECT_FALSE(is_follow_position_address("/transport/positions"));
}

// ---------------------------------------------------------------- records and the send path

class Wire final : public EngineOutput {
 public:
  explicit Wire(bool accepts = true) : accepts_(accepts) {}
  bool send(const SchedMsg& msg) override {
    // Noted before the answer, so "sent" lists attempts: a refusing wire shows one entry for a
    // message that was tried and not taken.
    sent.push_back(msg.address);
    return accepts_;
  }
  std::vector<std::string> sent;

 private:
  bool accepts_;
};

// Host and port are fixed to match kKey; the value tells apart messages that share an address.
SchedMsg cue(std::string address, int32_t value = 1) {
  return SchedMsg{"10.9.9.9", 7000, std::move(address), {OscArg::Int(value)}};
}

// The log, the queue, the fired targets and the counters are shared by the whole process, so they
// are emptied before each test and again after it for the tests of other fixtures.
class BackupRecords : public ::testing::Test {
 protected:
  void SetUp() override { reset_send_records_for_test(); }
  void TearDown() override { reset_send_records_for_test(); }
};

TEST_F(BackupRecords, SendLogsAndRecordsWhatTheWireTook) {
  Wire wire;
  EXPECT_EQ(backup_deliver_with(view_of({}), cue("/a"), 500, wire), SendDecision::Send);
  EXPECT_EQ(wire.sent, std::vector<std::string>{"/a"});
  // The key is made of the target keys, the frame and the message, so the lookup must repeat all
  // three exactly as delivered.
  EXPECT_TRUE(sent_log_holds(sent_message_key({kKey}, 500, cue("/a"))));
  EXPECT_EQ(recent_fired_targets(t0), (std::vector<std::pair<std::string, int64_t>>{{kKey, 500}}));
}

// A message the OSC sender refused was logged and recorded as fired, so peers left the target to
// this machine, or skipped it, and nobody sent it.
TEST_F(BackupRecords, ARefusedSendCountsAsNothing) {
  Wire refusing(false);
  EXPECT_EQ(backup_deliver_with(view_of({}), cue("/a"), 500, refusing), SendDecision::Drop);
  EXPECT_EQ(refusing.sent.size(), 1u);
  EXPECT_FALSE(sent_log_holds(sent_message_key({kKey}, 500, cue("/a"))));
  EXPECT_TRUE(recent_fired_targets(t0).empty());
}

// The send path counts a tick's messages from the gate's word: only what went out as sent.
TEST_F(BackupRecords, ARefusedSendIsNotCountedAsSentInTheTick) {
  // Decides from its own view instead of the live peer table, so the test can change the situation
  // in the middle of a tick by replacing the view.
  class FixedViewGate final : public SendGate {
   public:
    bool enabled() const override { return true; }
    SendDecision deliver(const SchedMsg& msg, std::optional<int64_t> frame,
                         EngineOutput& wire) override {
      return backup_deliver_with(view, msg, frame, wire);
    }
    void tick_begin(int64_t frame) override { backup_tick_begin(frame); }
    uint32_t tick_end(int64_t frame) override { return backup_tick_end(frame); }
    SendView view = view_of({});
  } gate;
  // The installed gate is process-wide and this one lives on the stack, so the former gate has to
  // be put back before the test returns.
  SendGate* before = installed_send_gate();
  install_send_gate(&gate);
  Wire accepting;
  Wire refusing(false);
  begin_source_tick(40);
  send_sched_msg(cue("/ok"), accepting);
  send_sched_msg(cue("/refused"), refusing);
  EXPECT_EQ(tick_sent(), 1u);
  // The refused message counts neither as sent nor as unsent.
  EXPECT_EQ(tick_unsent(), 0u);
  // From here a stable main lists the target, so the next cue is held.
  gate.view = view_of({peer(kMain, 1, {})});
  send_sched_msg(cue("/held"), accepting);
  EXPECT_EQ(end_source_tick(40), 1u);  // the held one
  EXPECT_EQ(accepting.sent, std::vector<std::string>{"/ok"});
  EXPECT_EQ(held_queue_copy().at(0).frame, 40);  // no cue's frame: the tick's
  install_send_gate(before);
  // This flag is process-wide too; it is lowered so that nothing raised during the tick reaches a
  // later test.
  announce_now = false;
}

TEST_F(BackupRecords, HoldQueuesACopyButNeverAPositionMessage) {
  Wire wire;
  const SendView held_by_main = view_of({peer(kMain, 1, {})});
  EXPECT_EQ(backup_deliver_with(held_by_main, cue("/a", 5), 300, wire), SendDecision::Hold);
  EXPECT_EQ(backup_deliver_with(held_by_main,
                                cue("/composition/layers/1/clips/2/Transport/Position"), 300, wire),
            SendDecision::Hold);
  EXPECT_TRUE(wire.sent.empty());
  // Both messages are answered with Hold and counted, but only "/a" enters the queue, so a
  // position message can never be replayed.
  EXPECT_EQ(held_count.load(), 2u);
  const std::vector<HeldMessage> held = held_queue_copy();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].msg.address, "/a");
  EXPECT_EQ(held[0].msg.args, std::vector<OscArg>{OscArg::Int(5)});
  EXPECT_EQ(held[0].keys, std::vector<std::string>{kKey});
  EXPECT_EQ(held[0].frame, 300);
  EXPECT_EQ(held[0].holder, kMain);
  EXPECT_EQ(held[0].at, t0);
  EXPECT_FALSE(held[0].local);
}

TEST_F(BackupRecords, QueueAndLogKeepTheNewest4000) {
  Wire wire;
  const SendView held_by_main = view_of({peer(kMain, 1, {})});
  // 0 to 4000 makes 4001 entries, one more than the cap, so exactly the oldest drops out of each
  // record. All carry the time t0, so age plays no part. Held messages are not logged, which
  // leaves the log to the "k" keys alone.
  for (int32_t i = 0; i <= 4000; ++i) {
    backup_deliver_with(held_by_main, cue("/h", i), 1, wire);
    log_sent_message("k" + std::to_string(i), t0);
  }
  const std::vector<HeldMessage> held = held_queue_copy();
  ASSERT_EQ(held.size(), 4000u);
  EXPECT_EQ(held.front().msg.args, std::vector<OscArg>{OscArg::Int(1)});
  EXPECT_FALSE(sent_log_holds("k0"));
  EXPECT_TRUE(sent_log_holds("k1"));
  EXPECT_TRUE(sent_log_holds("k4000"));
}

TEST_F(BackupRecords, SentLogForgetsAfterThreeSeconds) {
  log_sent_message("a", t0);
  log_sent_message("b", t0 + 3s);
  EXPECT_TRUE(sent_log_holds("a"));  // exactly 3 s old stays
  // Logging an entry drops those more than 3 s older than it: "a" is now 3.5 s old and goes, "b"
  // is 0.5 s old and stays.
  log_sent_message("c", t0 + 3500ms);
  EXPECT_FALSE(sent_log_holds("a"));
  EXPECT_TRUE(sent_log_holds("b"));
}

TEST_F(BackupRecords, FiredTargetsKeepTheFurthestFrameOfAShortWindow) {
  using Fired = std::vector<std::pair<std::string, int64_t>>;
  struct Step {
    int64_t frame;
    BackupClock::duration at;
    int64_t kept;
  };
  // Frame 110 is 10 behind 120, so 120 is kept; 5 is 115 behind, more than the tolerance of 100,
  // so it replaces it. Frame 3 is only 2 behind 5 and is taken solely because 5 s have passed
  // since the last record at 3 s. The window runs from the last record, not from the first.
  const std::vector<Step> steps = {
      {100, 0s, 100},  {120, 1s, 120},  // onwards
      {110, 2s, 120},                   // a little back, within the tolerance: the furthest stays
      {5, 3s, 5},                       // back by more than the tolerance
      {3, 8s, 3},                       // 5 s later the entry starts again
      {2, 12999ms, 3},                  // 4.999 s after the last: still the window
  };
  for (const Step& step : steps) {
    record_fired_targets({kKey}, step.frame, t0 + step.at, kTolerance);
    EXPECT_EQ(recent_fired_targets(t0 + step.at), (Fired{{kKey, step.kept}})) << step.frame;
  }
  record_fired_targets({"other:1"}, std::nullopt, t0, kTolerance);  // no frame: nothing
  // The last record was at 12.999 s; an entry exactly 5 s old is no longer recent.
  EXPECT_EQ(recent_fired_targets(t0 + 12999ms + 5s), Fired{});
}

TEST_F(BackupRecords, AJumpBackOfMoreThanTwoFramesClearsFiredTargets) {
  // Uses the real clock, because backup_tick_begin takes no time and the entry must still be
  // recent when it is read back.
  record_fired_targets({kKey}, 103, BackupClock::now(), kTolerance);
  backup_tick_end(103);
  announce_now = false;
  // Compared with the frame of the last finished tick: 103 to 101 is two back, as is 102 to 100
  // below, and both keep the fired targets. Only 103 to 100, three back, clears them and asks for
  // an announcement.
  backup_tick_begin(101);
  EXPECT_EQ(recent_fired_targets(BackupClock::now()).size(), 1u);
  EXPECT_FALSE(announce_now.load());
  backup_tick_end(102);
  backup_tick_begin(100);
  EXPECT_EQ(recent_fired_targets(BackupClock::now()).size(), 1u);
  backup_tick_end(103);
  backup_tick_begin(100);
  EXPECT_TRUE(recent_fired_targets(BackupClock::now()).empty());
  EXPECT_TRUE(announce_now.load());
  // Beginning a tick does not move this; it still holds the 103 that the last backup_tick_end
  // stored.
  EXPECT_EQ(last_tick_frame.load(), 103);
  announce_now = false;
}

// ---------------------------------------------------------------- the replay pass

class BackupReplay : public BackupRecords {
 protected:
  // One message held for the main at frame 1000.
  void hold_one(SchedMsg msg = cue("/a")) {
    // A wire of its own, so the tests' wires show only what the replay pass sends.
    Wire wire;
    ASSERT_EQ(backup_deliver_with(view_of({peer(kMain, 1, {})}), msg, 1000, wire),
              SendDecision::Hold);
  }
  // The main fell silent `silent_for` before `now`, having announced `fired`.
  static SendView after_silence(BackupInstant now,
                                std::vector<std::pair<std::string, int64_t>> fired = {},
                                BackupClock::duration silent_for = 450ms) {
    // Alive is worked out from the silence with the same 400 ms limit as in next_peer_view, so the
    // two cannot disagree.
    PeerView main = peer(kMain, 1, {.alive = silent_for < 400ms}, {kKey}, {kKey}, std::move(fired));
    main.silent_for = silent_for;
    // Live for 1 s before the moment of the replay, so the rules for a machine that is not live
    // yet stay out of these tests.
    return view_of({main}, 1s, now);
  }
};

TEST_F(BackupReplay, TheSilentMainsMessageGoesOutOnce) {
  hold_one();
  Wire wire;
  // At 200 ms of silence the main still holds the message, so it stays queued under the same
  // holder.
  EXPECT_EQ(replay_held_with(after_silence(t0 + 200ms, {}, 200ms), wire), 0u);  // still alive
  EXPECT_EQ(held_queue_copy().at(0).holder, kMain);
  EXPECT_EQ(replay_held_with(after_silence(t0 + 450ms), wire), 1u);
  // The pass before took the message off the queue, so nothing is left to send a second time.
  EXPECT_EQ(replay_held_with(after_silence(t0 + 460ms), wire), 0u);
  EXPECT_EQ(wire.sent, std::vector<std::string>{"/a"});
  EXPECT_EQ(replayed_count.load(), 1u);
  EXPECT_EQ(held_queue_size(), 0u);
  // A replay is logged and recorded under the frame the message was held at, 1000, just like a
  // direct send.
  EXPECT_TRUE(sent_log_holds(sent_message_key({kKey}, 1000, cue("/a"))));
  EXPECT_EQ(recent_fired_targets(t0 + 450ms),
            (std::vector<std::pair<std::string, int64_t>>{{kKey, 1000}}));
}

TEST_F(BackupReplay, WhatTheMainAnnouncedAsFiredIsDropped) {
  struct Case {
    int64_t fired_at;
    size_t replayed;
  };
  // The same window as in decide_send, here for a message at 1000. The queue ends up empty either
  // way: the message is sent or dropped, not kept.
  for (const Case c : {Case{1000, 0}, Case{1100, 0}, Case{999, 1}, Case{1101, 1}}) {
    // Needed for each row: the sent log would still hold "/a" from the 999 row and the 1101 row
    // would then replay nothing.
    reset_send_records_for_test();
    hold_one();
    Wire wire;
    EXPECT_EQ(replay_held_with(after_silence(t0 + 450ms, {{kKey, c.fired_at}}), wire), c.replayed)
        << c.fired_at;
    EXPECT_EQ(held_queue_size(), 0u) << c.fired_at;
  }
}

TEST_F(BackupReplay, HeldMoreThanThreeSecondsIsDropped) {
  hold_one();
  Wire wire;
  EXPECT_EQ(replay_held_with(after_silence(t0 + 3s), wire), 1u);  // exactly 3 s: still young
  // Without this the log entry from the first replay would drop the message, and the second half
  // would pass without testing the age.
  reset_send_records_for_test();
  hold_one();
  EXPECT_EQ(replay_held_with(after_silence(t0 + 3500ms), wire), 0u);
  EXPECT_EQ(held_queue_size(), 0u);
}

TEST_F(BackupReplay, AMessageThisMachineSentAlreadyIsDropped) {
  hold_one();
  hold_one();  // the same message twice
  // Must carry the keys and the frame 1000 that hold_one uses, or the replay would not recognise
  // "/b" as sent.
  log_sent_message(sent_message_key({kKey}, 1000, cue("/b")), t0);
  hold_one(cue("/b"));
  Wire wire;
  // The first "/a" goes out and is logged, its twin then finds that entry, and "/b" was logged
  // beforehand: one replay out of three held messages.
  EXPECT_EQ(replay_held_with(after_silence(t0 + 450ms), wire), 1u);
  EXPECT_EQ(wire.sent, std::vector<std::string>{"/a"});
}

// A replay the OSC sender refused counted as replayed and was logged and recorded as fired.
TEST_F(BackupReplay, ARefusedReplayCountsAsNothing) {
  hold_one();
  Wire refusing(false);
  EXPECT_EQ(replay_held_with(after_silence(t0 + 450ms), refusing), 0u);
  // The replay did try the wire once; the checks after it show that only an accepted message is
  // counted, logged and recorded as fired.
  EXPECT_EQ(refusing.sent.size(), 1u);
  EXPECT_EQ(replayed_count.load(), 0u);
  EXPECT_FALSE(sent_log_holds(sent_message_key({kKey}, 1000, cue("/a"))));
  EXPECT_TRUE(recent_fired_targets(t0 + 450ms).empty());
}

}  // namespace
}  // namespace orv
