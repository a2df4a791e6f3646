// The peer announcement: its exact bytes, the strict reader, the checks that drop a datagram,
// the id clash, and the peer table's presence rules (alive 400 ms, stable after 2.5 s,
// forgotten after 120 s), all on instants handed in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup.h"
#include "base/os.h"
#include "test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

PeerMsg full_peer_msg() {
  PeerMsg msg;
  msg.m = "orvl";
  msg.g = "ORVL";
  msg.id = "00000000000000ab";
  msg.n = "Desk \"1\"\n\xC3\xA9";
  msg.r = 2;
  msg.ver = "3.1.1";
  msg.h = true;
  msg.s = "ltc";
  msg.p = -5;
  msg.lf = {{"10.0.0.5:7000", 120}, {"10.0.0.6:7000", -3}};
  msg.own = {"10.0.0.5:7000", "10.0.0.7:7000"};
  msg.f = 25;
  msg.run = true;
  msg.fo = "F1";
  msg.t = {{"10.0.0.5:7000", true}, {"x:1", false}};
  msg.sh = "0123456789abcdef";
  msg.hp = 40405;
  msg.bye = false;
  msg.inst = "fedcba9876543210";
  return msg;
}

TEST(PeerMsgWriter, GoldenBytes) {
  EXPECT_EQ(write_peer_msg(full_peer_msg()),
            R"({"m":"orvl","g":"ORVL","id":"00000000000000ab","n":"Desk \"1\"\n)"
            "\xC3\xA9"
            R"(","r":2,"ver":"3.1.1","h":true,"s":"ltc","p":-5,)"
            R"("lf":[["10.0.0.5:7000",120],["10.0.0.6:7000",-3]],)"
            R"("own":["10.0.0.5:7000","10.0.0.7:7000"],"f":25,"run":true,"fo":"F1",)"
            R"("t":[["10.0.0.5:7000",true],["x:1",false]],"sh":"0123456789abcdef","hp":40405,)"
            R"("bye":false,"inst":"fedcba9876543210"})");
  EXPECT_EQ(write_peer_msg(PeerMsg{}),
            R"({"m":"","g":"","id":"","n":"","r":0,"ver":"","h":false,"s":"","p":0,"lf":[],)"
            R"("own":[],"f":0,"run":false,"fo":null,"t":[],"sh":"","hp":0,"bye":false,"inst":""})");
  // What the writer writes, the reader reads back unchanged.
  for (const PeerMsg& msg : {full_peer_msg(), PeerMsg{}}) {
    auto back = read_peer_msg(write_peer_msg(msg));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(write_peer_msg(*back), write_peer_msg(msg));
  }
}

TEST(PeerMsgReader, AcceptsAndDropsTable) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {R"( {"m":"orvl"} )", true},
      {"\n\t{}\r\n", true},
      {R"(["orvl","G"])", true},
      {R"(["orvl","G","1","n",1,"v",true,"s",5,[],[],25,true,null,[],"sh",1,false,"i"])", true},
      {R"(["orvl","G","1","n",1,"v",true,"s",5,[],[],25,true,null,[],"sh",1,false,"i",0])", false},
      {R"({"zz":{"a":[1,2,{"b":null}]},"M":5})", true},  // unknown members, case counts
      {R"({"r":255,"hp":65535,"p":-9223372036854775808,"f":18446744073709551615})", true},
      {R"({"r":"2"})", false},
      {R"({"r":256})", false},
      {R"({"r":-1})", false},
      {R"({"r":1.0})", false},
      {R"({"p":1.5})", false},
      {R"({"p":9223372036854775808})", false},
      {R"({"f":-1})", false},
      {R"({"hp":65536})", false},
      {R"({"h":1})", false},
      {R"({"g":null})", false},
      {R"({"bye":null})", false},
      {R"({"fo":5})", false},
      {R"({"lf":[["k",1,2]]})", false},
      {R"({"lf":[["k"]]})", false},
      {R"({"lf":[["k",1.0]]})", false},
      {R"({"lf":[[1,"k"]]})", false},
      {R"({"lf":{"k":1}})", false},
      {R"({"t":[["k",1]]})", false},
      {R"({"own":["a",1]})", false},
      {R"({"g":"a","g":"a"})", false},
      {R"({"m":"orvl"} x)", false},
      {R"({"m":"orvl"}{})", false},
      {"\xEF\xBB\xBF{}", false},
      {"\"orvl\"", false},
      {"", false},
      {"{\"n\":\"\xff\"}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_peer_msg(c.text).has_value(), c.accepted) << c.text;
  }
  auto msg = read_peer_msg(R"({"fo":null,"lf":[["a:1",-7]],"t":[["b:2",true]],"M":"x"})");
  ASSERT_TRUE(msg.has_value());
  EXPECT_FALSE(msg->fo.has_value());
  EXPECT_EQ(msg->m, "");
  EXPECT_EQ(msg->lf, (std::vector<std::pair<std::string, int64_t>>{{"a:1", -7}}));
  EXPECT_EQ(msg->t, (std::vector<std::pair<std::string, bool>>{{"b:2", true}}));
  auto short_array = read_peer_msg(R"(["orvl","G","00ab"])");
  ASSERT_TRUE(short_array.has_value());
  EXPECT_EQ(short_array->id, "00ab");
  EXPECT_EQ(short_array->n, "");
  EXPECT_EQ(short_array->r, 0);
}

constexpr uint64_t kOwnMachineId = 0x1111;
constexpr std::string_view kOwnInstance = "00000000000000aa";

TEST(PeerDatagramChecks, MarkerGroupAndIdTable) {
  using Outcome = PeerCheck::Outcome;
  const struct {
    std::string text;
    Outcome outcome;
    uint64_t id;
  } cases[] = {
      {R"({"m":"orvl","g":"Show","id":"00000000000000AB"})", Outcome::Accept, 0xab},
      {R"({"m":"orvl","g":"Show","id":"ab"})", Outcome::Accept, 0xab},
      {R"({"m":"orvl","g":"Show","id":"+Ab"})", Outcome::Accept, 0xab},
      {R"({"m":"orvl","g":"Show","id":"000000000000000ab"})", Outcome::Accept, 0xab},
      {R"({"m":"orvl","g":"Show","id":"ffffffffffffffff"})", Outcome::Accept, ~0ull},
      {R"({"m":"orvl","g":"Show","id":"10000000000000000"})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"Show","id":"0000000000000000"})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"Show","id":""})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"Show"})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"Show","id":" ab"})", Outcome::Drop, 0},  // not trimmed
      {R"({"m":"orvl","g":"Show","id":"0xab"})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"show","id":"ab"})", Outcome::Drop, 0},  // group differs in case
      {R"({"m":"orvl","g":"Show ","id":"ab"})", Outcome::Drop, 0},
      {R"({"m":"ORVL","g":"Show","id":"ab"})", Outcome::Drop, 0},
      {R"({"g":"Show","id":"ab"})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"Show","id":"ab","r":"1"})", Outcome::Drop, 0},
      // This machine's id: its own echo, or one without an instance, changes nothing.
      {R"({"m":"orvl","g":"Show","id":"1111","inst":"00000000000000aa"})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"Show","id":"1111"})", Outcome::Drop, 0},
      {R"({"m":"orvl","g":"Show","id":"1111","inst":"00000000000000AA"})", Outcome::IdClash, 0},
      {R"({"m":"orvl","g":"Show","id":"1111","inst":"00000000000000bb"})", Outcome::IdClash, 0},
  };
  for (const auto& c : cases) {
    PeerCheck check = check_peer_datagram(c.text, "Show", kOwnMachineId, kOwnInstance);
    EXPECT_EQ(check.outcome, c.outcome) << c.text;
    EXPECT_EQ(check.id, c.id) << c.text;
  }
}

// After an id clash, this machine's announcements made under its old id came back by broadcast,
// were stored as a peer bearing its own name, and the machine held its cues for that "peer": its
// own instance is never a peer, whatever the id, nor is an earlier id of its own without one.
TEST(PeerDatagramChecks, OwnEarlierIdsAreNeverPeers) {
  using Outcome = PeerCheck::Outcome;
  const std::vector<uint64_t> earlier = {0x2222};
  const struct {
    const char* what;
    std::string text;
    Outcome outcome;
  } cases[] = {
      {"own earlier id, own instance",
       R"({"m":"orvl","g":"Show","id":"2222","inst":"00000000000000aa"})", Outcome::Drop},
      {"own earlier id, no instance", R"({"m":"orvl","g":"Show","id":"2222"})", Outcome::Drop},
      {"any id, own instance", R"({"m":"orvl","g":"Show","id":"3333","inst":"00000000000000aa"})",
       Outcome::Drop},
      {"own earlier id, the other machine's instance",
       R"({"m":"orvl","g":"Show","id":"2222","inst":"00000000000000bb"})", Outcome::Accept},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_peer_datagram(c.text, "Show", kOwnMachineId, kOwnInstance, earlier).outcome,
              c.outcome)
        << c.what;
  }
}

// The pre-check spares the reader datagrams that cannot be announcements of the group; it never
// refuses one the reader would take.
TEST(PeerDatagramChecks, CheapPreCheckTable) {
  const struct {
    std::string text;
    bool may_be;
  } cases[] = {
      {R"({"m":"orvl","g":"Show"})", true},
      {R"( ["orvl","Show"])", true},
      {R"({"m":"\u006frvl","g":"Show"})", true},  // an escape: left to the reader
      {R"({"m":"orvl","g":"Other"})", false},
      {R"({"m":"orv","g":"Show"})", false},
      {R"("orvl Show")", false},
      {"", false},
      {std::string(60000, ' ') + "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_be_peer_datagram(c.text, "Show"), c.may_be) << c.text.substr(0, 40);
  }
  // A message without "g" reads as the empty group: the pre-check must not drop what the reader
  // then takes for that group.
  const std::string no_group = R"({"m":"orvl","G":"Show","id":"ab"})";
  ASSERT_TRUE(read_peer_msg(no_group).has_value());
  EXPECT_EQ(read_peer_msg(no_group)->g, "");
  EXPECT_TRUE(may_be_peer_datagram(no_group, ""));
  const std::string escaped = R"({"m":"\u006frvl","g":"Show","id":"ab"})";
  EXPECT_EQ(check_peer_datagram(escaped, "Show", kOwnMachineId, kOwnInstance).outcome,
            PeerCheck::Outcome::Accept);
}

// Five 64 KiB datagrams a second of many small objects took 9 s of CPU in 10 s: the reader is
// bounded in nesting and in values, and refuses beyond them.
TEST(PeerMsgReader, DatagramsBeyondTheReadersBoundsAreDropped) {
  std::string many = R"({"m":"orvl","x":[)";
  for (int i = 0; i < 9000; ++i) many += i ? ",{}" : "{}";
  many += "]}";
  EXPECT_FALSE(read_peer_msg(many).has_value());
  const std::string deep =
      R"({"m":"orvl","x":)" + std::string(16, '[') + std::string(16, ']') + "}";
  EXPECT_FALSE(read_peer_msg(deep).has_value());
  const std::string fits =
      R"({"m":"orvl","x":)" + std::string(15, '[') + std::string(15, ']') + "}";
  EXPECT_TRUE(read_peer_msg(fits).has_value());
}

PeerMsg plain_announcement(bool bye = false) {
  PeerMsg msg;
  msg.m = "orvl";
  msg.bye = bye;
  return msg;
}

// An announcement of one running program (its instance text).
PeerMsg announcement_of(const std::string& inst, bool bye = false) {
  PeerMsg msg = plain_announcement(bye);
  msg.inst = inst;
  return msg;
}

// One machine announcing at the given offsets (ms; a negative one is a goodbye): where its
// presence began and whether it is alive and stable at `check_at`.
struct PeerPresenceCase {
  const char* what;
  std::vector<int> arrivals_ms;
  int check_at_ms;
  int since_ms;
  bool alive;
  bool stable;
};

TEST(PeerPresence, SinceAliveAndStableTable) {
  std::vector<int> every_50_ms;
  for (int t = 0; t <= 3000; t += 50) every_50_ms.push_back(t);
  const PeerPresenceCase cases[] = {
      {"first announcement", {0}, 0, 0, true, false},
      {"alive up to 399 ms", {0}, 399, 0, true, false},
      {"dead at 400 ms", {0}, 400, 0, false, false},
      {"every 50 ms keeps since", every_50_ms, 3000, 0, true, true},
      {"stable at exactly 2.5 s", every_50_ms, 2500, 0, true, true},
      {"not stable before 2.5 s", every_50_ms, 2499, 0, true, false},
      {"a 399 ms gap keeps the presence", {0, 399, 798}, 798, 0, true, false},
      {"a 400 ms gap starts a new one", {0, 400}, 400, 400, true, false},
      {"goodbye: dead at once", {0, 50, -100}, 100, 100, false, false},
      {"after a goodbye a new presence", {0, 50, -100, 150}, 150, 150, true, false},
      {"a peer heard after now counts as just heard", {1000}, 500, 1000, true, false},
  };
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  for (const auto& c : cases) {
    PeerMap table;
    for (int at : c.arrivals_ms) {
      store_peer(table, plain_announcement(at < 0), 0x42, "10.0.0.9",
                 t0 + milliseconds(std::abs(at)));
    }
    ASSERT_EQ(table.size(), 1u) << c.what;
    const PeerEntry& entry = *table.at(0x42);
    const BackupInstant now = t0 + milliseconds(c.check_at_ms);
    EXPECT_EQ(entry.since, t0 + milliseconds(c.since_ms)) << c.what;
    EXPECT_EQ(peer_alive(entry, now), c.alive) << c.what;
    EXPECT_EQ(peer_stable(entry, now), c.stable) << c.what;
    EXPECT_EQ(entry.ip, "10.0.0.9");
    EXPECT_EQ(entry.id, 0x42u);
  }
}

TEST(PeerPresence, SilentPeerIsForgottenAt120sWhenAnotherIsHeard) {
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  PeerMap table;
  store_peer(table, plain_announcement(), 1, "10.0.0.1", t0);
  store_peer(table, plain_announcement(), 2, "10.0.0.2", t0 + seconds(119) + milliseconds(999));
  EXPECT_EQ(table.size(), 2u);
  store_peer(table, plain_announcement(), 2, "10.0.0.2", t0 + seconds(120));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.count(1), 0u);
  EXPECT_EQ(table.at(2)->last_seen, t0 + seconds(120));
}

// Forged announcements under ever new ids grew the table without end, and every cue message
// copied all of it: the table keeps kMaxPeerEntries machines, and a new one takes the place of
// a machine not yet settled, the one heard longest ago first.
TEST(PeerTableRegression, ForgedIdsCannotGrowTheTablePastItsBound) {
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  PeerMap table;
  // The real main, then machines heard later, one of them silent since.
  store_peer(table, plain_announcement(), 1, "10.0.0.1", t0);
  store_peer(table, plain_announcement(), 2, "10.0.0.2", t0 + milliseconds(10));
  for (uint64_t id = 100; table.size() < kMaxPeerEntries; ++id) {
    store_peer(table, plain_announcement(), id, "10.0.9.9", t0 + milliseconds(500));
  }
  store_peer(table, plain_announcement(), 1, "10.0.0.1", t0 + milliseconds(600));
  // 2 fell silent at 410 ms: the first newcomer takes its place, the main stays.
  store_peer(table, plain_announcement(), 5000, "10.0.9.9", t0 + milliseconds(700));
  EXPECT_EQ(table.size(), kMaxPeerEntries);
  EXPECT_EQ(table.count(2), 0u);
  EXPECT_EQ(table.count(1), 1u);
  // All alive now: the one heard longest ago goes, and the next, never the table's bound.
  for (uint64_t id = 6000; id < 6000 + 3 * kMaxPeerEntries; ++id) {
    store_peer(table, plain_announcement(), id, "10.0.9.9", t0 + milliseconds(710));
  }
  EXPECT_EQ(table.size(), kMaxPeerEntries);
  EXPECT_EQ(table.count(1), 0u);
  EXPECT_EQ(table.count(6000 + 3 * kMaxPeerEntries - 1), 1u);
}

// 40 forged ids repeated round-robin kept each of them fresher than the main, so a full table
// pushed the main out and its backup fired every cue too; with the two machines in each other's
// peers list the main's entry was dropped and made again, and never became stable. A machine
// seen settled (also one silent since) and a listed one keep their places; strangers make room
// for each other, and when none may go the newcomer is not stored.
TEST(PeerTableRegression, ForgedIdsCannotPushOutASettledOrListedMain) {
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  const std::vector<std::string> listed = {"10.0.0.1"};
  struct Case {
    const char* what;
    bool main_listed;
    int main_heard_ms;  // the main is heard every 50 ms from 0 until this instant (or to the end)
    bool main_kept;
  };
  const Case cases[] = {
      {"settled main, no peers list", false, 4000, true},
      {"listed main, silent before it settled", true, 1000, true},
      {"main neither settled nor listed", false, 1000, false},
      {"settled main that fell silent", false, 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeerMap table;
    const std::vector<std::string> list = c.main_listed ? listed : std::vector<std::string>{};
    for (int at = 0; at <= std::min(c.main_heard_ms, 3450); at += 50) {
      store_peer(table, plain_announcement(), 1, "10.0.0.1", t0 + milliseconds(at), nullptr, list);
    }
    // 1,000 ids, 40 a millisecond, from 3.5 s to 4 s: each always fresher than the main.
    const BackupInstant attack = t0 + milliseconds(3500);
    size_t main_seen = 0;
    for (uint64_t k = 0; k < 1000; ++k) {
      const BackupInstant at = attack + milliseconds(static_cast<int64_t>(k) / 2);
      if (k % 100 == 0 && c.main_heard_ms >= 3500) {
        store_peer(table, plain_announcement(), 1, "10.0.0.1", at, nullptr, list);
      }
      store_peer(table, plain_announcement(), 0x1000 + k % 1000, "10.0.9.9", at, nullptr, list);
      EXPECT_LE(table.size(), kMaxPeerEntries);
      main_seen += table.count(1);
    }
    EXPECT_EQ(table.count(1), c.main_kept ? 1u : 0u);
    if (c.main_kept) {
      EXPECT_EQ(main_seen, 1000u);  // never dropped and made again
      EXPECT_EQ(table.at(1)->since, t0);
    }
  }
}

TEST(PeerTableRegression, NewcomersTakeNoPlaceOfASettledMachineUnlessListed) {
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  PeerMap table;
  // 32 strangers heard every 50 ms for 3 s: all alive and settled.
  for (int at = 0; at <= 3000; at += 50) {
    for (uint64_t id = 100; id < 100 + kMaxPeerEntries; ++id) {
      store_peer(table, plain_announcement(), id, "10.0.9.9", t0 + milliseconds(at));
    }
  }
  const BackupInstant now = t0 + milliseconds(3010);
  EXPECT_FALSE(store_peer(table, plain_announcement(), 7, "10.0.9.8", now));
  EXPECT_EQ(table.count(7), 0u);
  // A machine of the peers list still gets in, in the place of the settled stranger heard
  // longest ago.
  EXPECT_TRUE(store_peer(table, plain_announcement(), 1, "10.0.0.1", now, nullptr,
                         std::vector<std::string>{"10.0.0.1"}));
  EXPECT_EQ(table.count(1), 1u);
  EXPECT_EQ(table.size(), kMaxPeerEntries);
  // One stranger falls silent: it keeps its place against newcomers, but not against a machine
  // of the peers list, which takes the place of the silent one first.
  for (int at = 3050; at <= 3500; at += 50) {
    for (uint64_t id = 101; id < 100 + kMaxPeerEntries; ++id) {
      if (id != 110) store_peer(table, plain_announcement(), id, "10.0.9.9", t0 + milliseconds(at));
    }
  }
  const BackupInstant later = t0 + milliseconds(3500);
  const std::vector<std::string> listed = {"10.0.0.1", "10.0.0.2"};  // 1 is silent too
  EXPECT_FALSE(store_peer(table, plain_announcement(), 8, "10.0.9.8", later, nullptr, listed));
  EXPECT_EQ(table.count(110), 1u);
  EXPECT_TRUE(store_peer(table, plain_announcement(), 2, "10.0.0.2", later + milliseconds(1),
                         nullptr, listed));
  EXPECT_EQ(table.count(110), 0u);
  EXPECT_EQ(table.count(1), 1u);
  EXPECT_EQ(table.count(2), 1u);
}

// In a soak under 3,000 forged announcements a second from 40 ids, the main once missed its
// 400 ms on a loaded machine: a forged newcomer took its place, and back it found none (every
// stranger settled), so its backup fired 3,509 of 9,003 cues too, for six minutes. A machine
// seen settled keeps its place while silent; back from a stall as the same program (the same
// instance) its presence goes on, so its backup holds again from its first announcement. A
// restart (another instance, or none) settles anew.
TEST(PeerTableRegression, ASettledMainKeepsItsPlaceAndPresenceThroughAStall) {
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  const struct {
    const char* what;
    std::string inst_after;
    bool stable_at_once;
  } cases[] = {
      {"the same program back", "00000000000000a1", true},
      {"restarted", "00000000000000b2", false},
      {"announcing no instance", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeerMap table;
    const auto hear_strangers = [&](int at, uint64_t count) {
      for (uint64_t id = 100; id < 100 + count; ++id) {
        store_peer(table, plain_announcement(), id, "10.0.9.9", t0 + milliseconds(at));
      }
    };
    // The main alone from 0 ms, then 31 strangers from 3 s that settle by 5.5 s; 9 more from
    // 5.6 s, for whom there is no room.
    for (int at = 0; at <= 6000; at += 50) {
      store_peer(table, announcement_of("00000000000000a1"), 1, "10.0.0.1", t0 + milliseconds(at));
      if (at >= 3000) hear_strangers(at, at >= 5600 ? 40 : kMaxPeerEntries - 1);
    }
    ASSERT_TRUE(peer_stable(*table.at(1), t0 + milliseconds(6000)));
    // Held for 600 ms under the flood.
    for (int at = 6010; at < 6600; at += 10) {
      hear_strangers(at, 40);
      ASSERT_EQ(table.count(1), 1u) << at;
    }
    const BackupInstant back = t0 + milliseconds(6600);
    EXPECT_TRUE(store_peer(table, announcement_of(c.inst_after), 1, "10.0.0.1", back));
    const PeerEntry& main = *table.at(1);
    EXPECT_EQ(main.since, c.stable_at_once ? t0 : back);
    EXPECT_EQ(peer_stable(main, back), c.stable_at_once);
    EXPECT_EQ(table.size(), kMaxPeerEntries);
  }
}

// A stranger sent the main's own announcement with "bye" set once a second from its own
// address: the backup took the main for gone at each one and fired 283 of 315 cues too. And a
// dead main's last announcement, replayed from another address, kept it alive: no cue came from
// anyone. A machine's words count only from the address it speaks from; another address takes
// its id once it has been silent for 400 ms, as a machine that settles anew: the same program's
// words (its instance) not before the old address would be forgotten, so a replay never holds
// the backup's cues; a program started anew there settles in 2.5 s.
TEST(PeerTableRegression, AMachinesWordsCountFromAnotherAddressOnlyAfter400MsOfSilence) {
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  const std::string main_inst = "00000000000000a1";
  const struct {
    const char* what;
    bool bye;
    int at_ms;
    std::string inst;
    bool taken;
    int settled_ms;  // when taken: settled this long after it
  } cases[] = {
      {"a goodbye while the main speaks", true, 3010, main_inst, false, 0},
      {"an announcement while the main speaks", false, 3010, main_inst, false, 0},
      {"a goodbye 399 ms after its last word", true, 3399, main_inst, false, 0},
      {"an announcement 399 ms after its last word", false, 3399, main_inst, false, 0},
      {"its words 400 ms after its last word", false, 3400, main_inst, true, 120000 - 400},
      {"a goodbye 400 ms after its last word", true, 3400, main_inst, true, -1},
      {"a new start there 400 ms after its last word", false, 3400, "00000000000000b2", true, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeerMap table;
    for (int at = 0; at <= 3000; at += 50) {
      store_peer(table, announcement_of(main_inst), 1, "10.0.0.1", t0 + milliseconds(at));
    }
    const BackupInstant at = t0 + milliseconds(c.at_ms);
    EXPECT_EQ(store_peer(table, announcement_of(c.inst, c.bye), 1, "10.0.0.66", at), c.taken);
    if (c.taken) {
      ASSERT_EQ(table.at(1)->ip, "10.0.0.66");
      EXPECT_EQ(table.at(1)->since, at);
      if (c.settled_ms < 0) continue;
      // Heard from there every 50 ms: when it settles.
      BackupInstant heard = at;
      for (int ms = 50; ms <= c.settled_ms; ms += 50) {
        heard = at + milliseconds(ms);
        store_peer(table, announcement_of(c.inst), 1, "10.0.0.66", heard);
      }
      EXPECT_FALSE(peer_stable(*table.at(1), at + milliseconds(c.settled_ms - 1)));
      EXPECT_TRUE(peer_stable(*table.at(1), heard));
      continue;
    }
    const PeerEntry& entry = *table.at(1);
    EXPECT_EQ(entry.ip, "10.0.0.1");
    EXPECT_EQ(entry.last_seen, t0 + milliseconds(3000));
    EXPECT_EQ(peer_alive(entry, at), c.at_ms < 3400);
    // The main goes on, settled still.
    store_peer(table, announcement_of(main_inst), 1, "10.0.0.1", at + milliseconds(1));
    EXPECT_TRUE(peer_stable(*table.at(1), at + milliseconds(1)));
  }
  // The main's own goodbye, from its own address, counts at once.
  PeerMap table;
  store_peer(table, announcement_of(main_inst), 1, "10.0.0.1", t0);
  EXPECT_TRUE(
      store_peer(table, announcement_of(main_inst, true), 1, "10.0.0.1", t0 + milliseconds(10)));
  EXPECT_FALSE(peer_alive(*table.at(1), t0 + milliseconds(10)));
}

// A quiet network left silent peers in the table for ever: they leave after 120 s whether or
// not another machine is heard.
TEST(PeerTableRegression, SilentPeersAreForgottenWithoutOtherTraffic) {
  const BackupInstant t0 = BackupInstant{} + seconds(1000);
  PeerMap table;
  store_peer(table, plain_announcement(), 1, "10.0.0.1", t0);
  store_peer(table, plain_announcement(), 2, "10.0.0.2", t0 + seconds(30));
  EXPECT_FALSE(forget_silent_peers(table, t0 + seconds(119)));
  EXPECT_TRUE(forget_silent_peers(table, t0 + seconds(120)));
  EXPECT_EQ(table.count(1), 0u);
  EXPECT_EQ(table.count(2), 1u);
  EXPECT_TRUE(forget_silent_peers(table, t0 + seconds(150)));
  EXPECT_TRUE(table.empty());
}

// What a peer claims is indexed once, on arrival: sorted and distinct, whatever order and
// repeats the datagram had.
// A main's announcements may still wait on the socket: life is judged no later than the socket
// was read, unless the reader has stalled for more than 2 s.
TEST(PeerLife, JudgedNoLaterThanTheSocketWasRead) {
  const BackupInstant now = BackupClock::now();
  struct Case {
    std::optional<BackupClock::duration> read_ago;
    BackupClock::duration judged_ago;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {}},                        // no socket read: the clock
      {milliseconds(0), {}},                     // read up to now
      {-milliseconds(5), {}},                    // read "after" now: now
      {milliseconds(600), milliseconds(600)},    // held 600 ms: judged 600 ms ago
      {milliseconds(2000), milliseconds(2000)},  // up to the bound
      {milliseconds(2001), {}},                  // stalled: the clock again
  };
  for (const Case& c : cases) {
    set_heard_until(c.read_ago ? std::optional(now - *c.read_ago) : std::nullopt);
    EXPECT_EQ(life_judged_at(now), now - c.judged_ago)
        << (c.read_ago ? std::chrono::duration_cast<milliseconds>(*c.read_ago).count() : -1);
  }
  set_heard_until(std::nullopt);
}

TEST(PeerDatagramChecks, PeekedIdTable) {
  const struct {
    std::string bytes;
    std::optional<uint64_t> id;
  } cases[] = {
      {write_peer_msg(full_peer_msg()), 0xab},
      {"{\"m\":\"orvl\", \"id\" :\t\"00000000000000FF\"}", 0xff},
      {R"({"m":"orvl","n":"x"})", std::nullopt},
      {R"(["orvl","ORVL","00000000000000ab"])", std::nullopt},
      {R"({"id":"zz"})", std::nullopt},
      {R"({"id":12})", std::nullopt},
      {R"({"id":"00000000000000ab)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(peek_peer_id(c.bytes), c.id) << c.bytes;
}

TEST(PeerClaims, AreSortedAndDistinct) {
  PeerMsg msg;
  msg.t = {{"b:1", false}, {"a:1", true}, {"b:1", true}};
  msg.own = {"z:2", "a:2", "z:2"};
  msg.lf = {{"k", 5}, {"a", 9}, {"k", 1}, {"k", 5}};
  msg.sh = "00000000000000aa";
  const auto claims = make_peer_claims(msg);
  EXPECT_EQ(claims->targets, (std::vector<std::string>{"a:1", "b:1"}));
  EXPECT_EQ(claims->own, (std::vector<std::string>{"a:2", "z:2"}));
  EXPECT_EQ(claims->fired,
            (std::vector<std::pair<std::string, int64_t>>{{"a", 9}, {"k", 1}, {"k", 5}}));
  EXPECT_EQ(claims->show_hash, "00000000000000aa");
}

// The clock thread decides on the shared table while the network thread replaces it, forgets
// silent machines and bounds it: every view it takes is whole and within the bound.
TEST(PeerTableRace, DecisionsReadTheTableWhileDatagramsReplaceIt) {
  reset_backup_config_for_test();
  reset_peer_identity_for_test();
  peer_table_clear();
  std::atomic<bool> stop{false};
  std::thread network([&] {
    for (uint64_t i = 0; !stop.load(); ++i) {
      const std::string datagram = R"({"m":"orvl","g":"ORVL","id":")" + hex16(0x100 + i % 50) +
                                   R"(","r":1,"h":true,"t":[["10.0.0.5:7000",false]],)"
                                   R"("lf":[["10.0.0.5:7000",)" +
                                   std::to_string(i % 300) + "]]}";
      handle_peer_datagram(datagram, "10.0.0.9", BackupClock::now());
      if (i % 64 == 0) peer_table_forget_silent(BackupClock::now() + seconds(121));
    }
  });
  size_t whole = 0;
  for (int i = 0; i < 3000; ++i) {
    const SendView view = build_send_view(BackupClock::now());
    bool ok = view.peers.size() <= kMaxPeerEntries;
    for (const PeerView& peer : view.peers) ok = ok && peer.claims != nullptr;
    (void)decide_send(view, {"10.0.0.5:7000"}, i % 300);
    if (ok) ++whole;
  }
  stop.store(true);
  network.join();
  EXPECT_EQ(whole, 3000u);
  peer_table_clear();
}

// The process-wide table and the id clash, through the datagram handler.
class PeerTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_backup_config_for_test();
    reset_peer_identity_for_test();
    peer_table_clear();
  }
  void TearDown() override {
    set_listed_peer_ips({});
    reset_backup_config_for_test();
    reset_peer_identity_for_test();
    peer_table_clear();
    // Back to the state setup leaves, for the tests that run after these in the same process.
    test::shared_host();
    if (auto data = os::data_dir()) load_backup_state(*data);
  }
};

// With main and backup in each other's peers list, a forged goodbye from a stranger's address
// still doubled 276 to 315 of 315 cues, and a dead main's replayed announcement held the
// backup's cues. The id heard from an address of the peers list is bound to it: no other
// address speaks for it, silent or not, forgotten or not; the listed address takes its id at
// once from one that is not listed. An id of no listed address moves after 400 ms of silence.
TEST_F(PeerTableTest, APeersListEntryBindsItsIdToItsListedAddress) {
  set_listed_peer_ips({"10.0.0.1"});
  auto from = [](uint64_t id, bool bye) {
    return R"({"m":"orvl","g":"ORVL","id":")" + hex16(id) + R"(","bye":)" +
           (bye ? "true" : "false") + R"(,"inst":"00000000000000a1"})";
  };
  const auto ip_of = [](uint64_t id) -> std::string {
    const auto table = peer_table_copy();
    return table.count(id) ? table.at(id)->ip : "(none)";
  };
  const BackupInstant t0 = BackupClock::now();
  // A stranger claims the main's id before the main is heard.
  handle_peer_datagram(from(0x11, false), "10.0.0.66", t0);
  handle_peer_datagram(from(0x11, false), "10.0.0.1", t0 + milliseconds(10));
  EXPECT_EQ(ip_of(0x11), "10.0.0.1");
  for (int at = 50; at <= 3000; at += 50) {
    handle_peer_datagram(from(0x11, false), "10.0.0.1", t0 + milliseconds(at));
    handle_peer_datagram(from(0x12, false), "10.0.0.2", t0 + milliseconds(at));
  }
  // The stranger's goodbye, then the main's words replayed after it fell silent, for minutes.
  handle_peer_datagram(from(0x11, true), "10.0.0.66", t0 + milliseconds(3010));
  EXPECT_TRUE(peer_alive(*peer_table_copy().at(0x11), t0 + milliseconds(3020)));
  // Unlisted, the id moves once its machine has been silent for 400 ms.
  handle_peer_datagram(from(0x12, false), "10.0.0.66", t0 + milliseconds(3399));
  EXPECT_EQ(ip_of(0x12), "10.0.0.2");
  handle_peer_datagram(from(0x12, false), "10.0.0.66", t0 + milliseconds(3400));
  EXPECT_EQ(ip_of(0x12), "10.0.0.66");
  for (const int at : {3500, 13000, 125000, 130000}) {
    handle_peer_datagram(from(0x11, false), "10.0.0.66", t0 + milliseconds(at));
    EXPECT_NE(ip_of(0x11), "10.0.0.66") << at;
  }
}

// A stranger replaying the main's words took its id once the main was held past its 400 ms, and
// kept it: back from the stall, the main's own announcements were refused while the replay went
// on, so its backup fired every cue too. The address the main settled at takes its id back at its
// first word (the same program settled at once, a restart anew), it is read first among the
// strangers meanwhile, and a second stranger taking over from the first settles no sooner.
TEST_F(PeerTableTest, AMainBackFromAStallTakesItsIdBackFromAStrangerReplayingIt) {
  const auto words = [](const std::string& inst) {
    return R"({"m":"orvl","g":"ORVL","id":"0000000000000011","inst":")" + inst + R"("})";
  };
  const std::string main_words = words("00000000000000a1");
  const struct {
    const char* what;
    std::string back_words;
    bool stable_at_once;
  } cases[] = {
      {"the same program back", main_words, true},
      {"restarted at its address", words("00000000000000b2"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer_table_clear();
    const BackupInstant t0 = BackupClock::now();
    const auto at = [&](int ms) { return t0 + milliseconds(ms); };
    for (int ms = 0; ms <= 3000; ms += 50) handle_peer_datagram(main_words, "10.0.0.1", at(ms));
    // Held from 3 s; the stranger replays its words every 50 ms and takes the id at 3.4 s.
    for (int ms = 3050; ms <= 3550; ms += 50) {
      handle_peer_datagram(main_words, "10.0.0.66", at(ms));
    }
    ASSERT_EQ(peer_table_copy().at(0x11)->ip, "10.0.0.66");
    EXPECT_TRUE(peer_triage().keeps_priority(main_words, "10.0.0.1")) << "read first meanwhile";
    EXPECT_FALSE(peer_triage().keeps_priority(main_words, "10.0.0.67"));
    handle_peer_datagram(c.back_words, "10.0.0.1", at(3560));
    handle_peer_datagram(main_words, "10.0.0.66", at(3600));
    const auto table = peer_table_copy();
    const PeerEntry& main = *table.at(0x11);
    EXPECT_EQ(main.ip, "10.0.0.1");
    EXPECT_EQ(main.last_seen, at(3560));
    EXPECT_EQ(peer_stable(main, at(3600)), c.stable_at_once);
  }
  // Two strangers taking turns with the dead main's words: neither settles while the main's
  // address would be remembered.
  peer_table_clear();
  const BackupInstant t0 = BackupClock::now();
  const auto at = [&](int ms) { return t0 + milliseconds(ms); };
  for (int ms = 0; ms <= 3000; ms += 50) handle_peer_datagram(main_words, "10.0.0.1", at(ms));
  for (int ms = 3400; ms <= 6000; ms += 50) handle_peer_datagram(main_words, "10.0.0.66", at(ms));
  for (int ms = 6400; ms <= 12000; ms += 50) handle_peer_datagram(main_words, "10.0.0.67", at(ms));
  const auto table = peer_table_copy();
  EXPECT_EQ(table.at(0x11)->ip, "10.0.0.67");
  EXPECT_FALSE(peer_stable(*table.at(0x11), at(12000)));
}

// The entry a stranger's replay made of a stalled main keeps the main's settled address with it:
// pushed out of a full table by a flood of new ids, it took that address along, and the main
// back from its stall came as a new machine its backup did not yet count, firing every cue too.
TEST_F(PeerTableTest, AFloodOfNewIdsKeepsTheEntryHoldingAStalledMainsId) {
  const std::string main_words =
      R"({"m":"orvl","g":"ORVL","id":"0000000000000011","inst":"00000000000000a1"})";
  peer_table_clear();
  const BackupInstant t0 = BackupClock::now();
  const auto at = [&](int ms) { return t0 + milliseconds(ms); };
  for (int ms = 0; ms <= 3000; ms += 50) handle_peer_datagram(main_words, "10.0.0.1", at(ms));
  for (int ms = 3050; ms <= 3550; ms += 50) handle_peer_datagram(main_words, "10.0.0.66", at(ms));
  ASSERT_EQ(peer_table_copy().at(0x11)->ip, "10.0.0.66");
  for (size_t i = 0; i < 2 * kMaxPeerEntries; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016zx", 0x1000 + i);
    handle_peer_datagram(std::string(R"({"m":"orvl","g":"ORVL","id":")") + id + R"("})",
                         "10.0.1." + std::to_string(i % 200 + 1), at(3560 + static_cast<int>(i)));
  }
  ASSERT_TRUE(peer_table_copy().contains(0x11)) << "the stalled main's id was pushed out";
  handle_peer_datagram(main_words, "10.0.0.1", at(3700));
  const auto table = peer_table_copy();
  const PeerEntry& main = *table.at(0x11);
  EXPECT_EQ(main.ip, "10.0.0.1");
  EXPECT_TRUE(peer_stable(main, at(3700)));
}

TEST_F(PeerTableTest, DatagramsFillTheTableAndAnIdClashRenewsTheIdFile) {
  test::TempDir dir;
  load_backup_state(dir.path());
  const uint64_t mine = machine_id();
  const fs::path id_file = dir.path() / "backup-id";
  ASSERT_EQ(test::read_file(id_file), hex16(mine));
  const BackupInstant now = BackupClock::now();

  auto from = [](uint64_t id, std::string_view inst) {
    return R"({"m":"orvl","g":"ORVL","id":")" + hex16(id) + R"(","inst":")" + std::string(inst) +
           "\"}";
  };
  handle_peer_datagram(from(0x77, "0000000000000001"), "10.0.0.7", now);
  handle_peer_datagram(from(0x78, ""), "fe80::1", now - milliseconds(500));
  handle_peer_datagram(R"({"m":"orvl","g":"Other","id":"79"})", "10.0.0.9", now);
  auto table = peer_table_copy();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(0x77)->ip, "10.0.0.7");
  EXPECT_EQ(table.at(0x78)->ip, "fe80::1");
  EXPECT_EQ(alive_peer_ids(now), (std::vector<uint64_t>{0x77}));

  // Its own announcement, back by broadcast, and one without an instance change nothing.
  handle_peer_datagram(from(mine, hex16(instance_id())), "10.0.0.1", now);
  handle_peer_datagram(from(mine, ""), "10.0.0.1", now);
  EXPECT_EQ(machine_id(), mine);
  EXPECT_EQ(test::read_file(id_file), hex16(mine));
  EXPECT_EQ(peer_table_copy().size(), 2u);

  // Another process with this machine's id: a new id, in memory and in the file.
  handle_peer_datagram(from(mine, "00000000000000ff"), "10.0.0.2", now);
  const uint64_t renewed = machine_id();
  EXPECT_NE(renewed, mine);
  EXPECT_NE(renewed, 0u);
  EXPECT_EQ(test::read_file(id_file), hex16(renewed));
  EXPECT_EQ(peer_table_copy().count(mine), 0u);
  // Its own announcements under the old id, still coming back, are not a peer.
  handle_peer_datagram(from(mine, hex16(instance_id())), "10.0.0.1", now);
  EXPECT_EQ(peer_table_copy().count(mine), 0u);
  // The other process under the old id is a peer like any other.
  handle_peer_datagram(from(mine, "00000000000000ff"), "10.0.0.2", now);
  EXPECT_EQ(peer_table_copy().count(mine), 1u);
  // A second clash within a minute renews nothing: anyone can send this machine's id.
  handle_peer_datagram(from(renewed, "00000000000000ee"), "10.0.0.3", now + seconds(59));
  EXPECT_EQ(machine_id(), renewed);
  handle_peer_datagram(from(renewed, "00000000000000ee"), "10.0.0.3", now + seconds(60));
  EXPECT_NE(machine_id(), renewed);
}

}  // namespace
}  // namespace orv
