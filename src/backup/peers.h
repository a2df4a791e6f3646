// The peer announcement: the datagram every machine of a backup group sends several times a
// second, its strict reader, and the table of the other machines built from what they sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

using BackupClock = std::chrono::steady_clock;
using BackupInstant = BackupClock::time_point;

inline constexpr std::string_view kPeerMarker = "orvl";
inline constexpr std::string_view kPeerVersion = "3.1.1";
inline constexpr auto kPeerAliveFor = std::chrono::milliseconds(400);
inline constexpr auto kPeerStableAfter = std::chrono::milliseconds(2500);
inline constexpr auto kPeerForgottenAfter = std::chrono::seconds(120);
// Another process with this machine's id makes it take a new one, at most this often.
inline constexpr auto kIdRenewalEvery = std::chrono::seconds(60);

// One announcement; members in wire order. The reader's defaults are the initialisers.
struct PeerMsg {
  std::string m;
  std::string g;
  std::string id;
  std::string n;
  uint8_t r = 0;
  std::string ver;
  bool h = false;
  std::string s;
  int64_t p = 0;
  std::vector<std::pair<std::string, int64_t>> lf;
  std::vector<std::string> own;
  uint64_t f = 0;
  bool run = false;
  std::optional<std::string> fo;
  std::vector<std::pair<std::string, bool>> t;
  std::string sh;
  uint16_t hp = 0;
  bool bye = false;
  std::string inst;
};

// Compact JSON, all 19 members in order.
std::string write_peer_msg(const PeerMsg& msg);
// White space around one object (or array in member order); a wrong type, a repeated member,
// a longer array or trailing text gives nothing. Unknown members are skipped.
std::optional<PeerMsg> read_peer_msg(std::string_view bytes);

// What a peer's announcement claims, indexed once when it arrives, so that the send decision of
// every cue message looks its keys up instead of walking the lists.
struct PeerClaims {
  std::vector<std::string> targets;                    // the keys of "t", sorted, distinct
  std::vector<std::string> own;                        // "own", sorted, distinct
  std::vector<std::pair<std::string, int64_t>> fired;  // "lf", sorted by key, then frame
  std::string show_hash;                               // "sh"
};
std::shared_ptr<const PeerClaims> make_peer_claims(const PeerMsg& msg);

struct PeerEntry {
  PeerMsg msg;
  BackupInstant last_seen;
  BackupInstant since;
  uint64_t id = 0;
  std::string ip;                            // the source address without its port
  std::shared_ptr<const PeerClaims> claims;  // of msg
  // Seen alive and stable while speaking from `ip`: the machine keeps its place in the table
  // and is read first from there until it is forgotten, whatever strangers send meanwhile.
  bool settled = false;
  // The words of a program that had settled at another address, now heard from `ip` (the id
  // moved after 400 ms of silence there): they do not settle before the old address would have
  // been forgotten. A dead main's announcement replayed from a stranger's address so never holds
  // its backup's cues; a program started anew (another instance) at a new address settles as
  // any machine does.
  std::optional<BackupInstant> settles_not_before;
  // The machine as it was where it had settled, when another address took its id after 400 ms
  // of silence there: that address takes the id back at its first word, until it would have
  // been forgotten, so a main back from a stall is heard at once whatever a stranger replayed
  // in its name meanwhile. A home has no home of its own.
  std::shared_ptr<const PeerEntry> home;
};

// Not a goodbye, and heard less than 400 ms before `now` (a later instant counts as 0 ms).
bool peer_alive(const PeerEntry& entry, BackupInstant now);
// Present for 2.5 s or more at `now` (and not held back from settling).
bool peer_stable(const PeerEntry& entry, BackupInstant now);

// Entries are immutable once stored: a new announcement replaces its machine's entry, so a copy
// of the table is a copy of pointers and readers never wait for, nor copy, a peer's lists.
using PeerMap = std::map<uint64_t, std::shared_ptr<const PeerEntry>>;

// The most machines the table keeps. A group has two or three; the rest of the room is for
// machines that come and go. A new one beyond it takes the place of a machine never seen
// settled, the one heard longest ago; a machine whose address is in the peers list, one seen
// settled and one holding a settled machine's id for another address keep their places, also
// while silent, until they are forgotten. A machine of the
// peers list may take the place of a settled stranger. When nothing may go, the new machine is
// not stored.
inline constexpr size_t kMaxPeerEntries = 32;

// The peers list as the table applies it: the addresses it names, and the id last heard from
// each of them. Such an id counts only from its listed address, whatever other addresses say.
struct ListedPeers {
  ListedPeers() = default;
  // The addresses alone, before any id was heard from them.
  ListedPeers(std::vector<std::string> addresses) : ips(std::move(addresses)) {}  // NOLINT
  std::vector<std::string> ips;
  std::map<std::string, uint64_t> ids;  // listed address -> the id heard from it last
  bool lists(const std::string& ip) const;
  // `id` belongs to a listed address and `ip` is not one of the list.
  bool binds_elsewhere(uint64_t id, const std::string& ip) const;
};

// What the checks make of one datagram, for this machine's group, id and instance text.
struct PeerCheck {
  enum class Outcome { Drop, IdClash, Accept };
  Outcome outcome = Outcome::Drop;
  PeerMsg msg;      // with Accept
  uint64_t id = 0;  // with Accept
};
// `earlier_ids` are ids this process announced before a renewal: its own announcements under
// them may still come back by broadcast and are never taken for a peer's.
PeerCheck check_peer_datagram(std::string_view bytes, std::string_view group, uint64_t my_id,
                              std::string_view my_inst,
                              const std::vector<uint64_t>& earlier_ids = {});
// Whether the bytes can be an announcement of `group` at all: a JSON object or array whose text,
// when it has no escape anywhere, holds the marker and the group as strings. Linear, and it
// spares the reader every datagram that fails it.
bool may_be_peer_datagram(std::string_view bytes, std::string_view group);
// An accepted announcement into `table` at `now`. A machine's words count only from the address
// it is heard from: another address may take its id once it has been silent for 400 ms (or said
// goodbye from its own address), as a machine that settles anew (the same program's words, by
// its instance, only once its old address would have been forgotten); an address of the peers
// list takes it at once from an address that is not, and an address outside the list never
// takes an id of the list; the address the machine had settled at takes it back at its first
// word, until that address would have been forgotten. What comes from elsewhere is dropped
// (false). The presence carries on while the old entry is alive and this is no goodbye, and
// also after a silence when the machine had settled and speaks again from the same address
// with the same instance (the same process, held for a while, not a new start). Entries silent
// for 120 s or more leave, and a new machine beyond kMaxPeerEntries takes the place of another
// by the rule above; false when there was no room (nothing stored). `claims`, when given, are
// those of `msg`, indexed beforehand.
bool store_peer(PeerMap& table, PeerMsg msg, uint64_t id, std::string ip, BackupInstant now,
                std::shared_ptr<const PeerClaims> claims = nullptr, const ListedPeers& listed = {});
// Removes the entries silent for 120 s or more; true when one left.
bool forget_silent_peers(PeerMap& table, BackupInstant now);

// The addresses (IPv4 text) the peers list names now, literal or looked up; the network thread
// keeps them current. The id heard from each is remembered for as long as the list names it.
void set_listed_peer_ips(std::vector<std::string> ips);

// The process-wide table, keyed by machine id: the current one, shared and never changed.
std::shared_ptr<const PeerMap> peer_table_snapshot();
PeerMap peer_table_copy();
void peer_table_clear();
// Switching backup off empties the table but keeps its entries aside; switching on again puts
// back those that no new datagram replaced. A peer heard less than 400 ms before is then still
// alive with its presence unbroken, as it is on the peer's side: emptied for good, a quick off
// and on made the main look new (not stable for 2.5 s) and this machine sent its cues too.
void peer_table_park();
void peer_table_unpark();
// Ids of the peers alive at `now`.
std::vector<uint64_t> alive_peer_ids(BackupInstant now);
// The network thread's pass: forgets machines silent for 120 s even when nothing arrives.
void peer_table_forget_silent(BackupInstant now);

// One received datagram from `source_ip`: checked, then stored in the table (or dropped
// silently). A datagram with this machine's id and another process's instance renews the id,
// at most once a minute.
void handle_peer_datagram(std::string_view bytes, const std::string& source_ip, BackupInstant now);
// The network thread's entry: the same, except that a datagram it took in just as backup went
// off is dropped. Stored, it would stay in the emptied table and be listed as a peer for as long
// as backup is off.
void take_peer_datagram(std::string_view bytes, const std::string& source_ip, BackupInstant now);

// ------------------------------------------------ life judged only as far as the socket was read

// The network thread reads its socket after the fact: an announcement may wait in the socket's
// queue while the thread is slow or put aside. It publishes the instant up to which everything
// that arrived has been read and stored (nothing: it reads no socket), and a peer's life is
// judged at that instant, not later, so a main whose announcements are still queued is never
// taken for silent. A reader that has fallen further behind than kHeardLagBound no longer holds
// the judgement back: a stalled thread must not keep a dead main alive for good.
inline constexpr auto kHeardLagBound = std::chrono::seconds(2);
void set_heard_until(std::optional<BackupInstant> instant);
// The instant at which peers' life is judged for a decision at `now`.
BackupInstant life_judged_at(BackupInstant now);

// The id the datagram's text names as "id", found without parsing it (the first such member;
// white space allowed around the colon). A hint only: the datagram is checked in full later.
std::optional<uint64_t> peek_peer_id(std::string_view bytes);

// What the network thread needs to sort a queue of datagrams before reading any in full: the
// table and the peers list's addresses as they were when it was taken.
struct PeerTriage {
  std::shared_ptr<const PeerMap> table;
  std::vector<std::string> listed_ips;
  // A datagram that is always read in full: one from an address of the peers list, or one that
  // names the id of a machine seen settled speaking from `ip` (the table keeps it, silent or
  // not, until it is forgotten), also when another address has taken its id since. Any other is a
  // stranger's, read only while the share for strangers lasts.
  bool keeps_priority(std::string_view bytes, const std::string& ip) const;
};
PeerTriage peer_triage();

// Tests: no earlier ids, no renewal yet.
void reset_peer_identity_for_test();

}  // namespace orv
