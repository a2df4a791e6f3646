// The "backup-net" thread: announces this machine, reads its peers, replays held messages,
// detects takeovers, reports peer changes and starts show fetches.
#pragma once

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backup/peers.h"
#include "cue_sched/schedule.h"

namespace orv {

// The announcement this machine would send at `now`.
PeerMsg build_announcement(bool bye, BackupInstant now);

// One destination of an announcement. Ordered IPv4 before IPv6, then by address bytes, then by
// port.
struct AnnounceDestination {
  bool v6 = false;
  std::array<uint8_t, 16> address{};  // IPv4 in the first four bytes
  uint16_t port = 0;
  auto operator<=>(const AnnounceDestination&) const = default;
  // "a.b.c.d:port" or "[v6]:port".
  std::string text() const;
};

// The last answers of the resolver thread: a peer host name and the first address it gave
// (nothing: it gave none). A name missing here has not been answered yet.
using PeerNameAnswers = std::map<std::string, std::optional<std::string>>;

// Pure: the broadcast addresses, 255.255.255.255 and the configured peers (address literals as
// they are, host names through `names`), sorted, every destination once.
std::vector<AnnounceDestination> announce_destinations_with(
    const std::vector<std::string>& broadcasts, const std::vector<std::string>& peers,
    const PeerNameAnswers& names, uint16_t port);
// The same for this machine now. Never waits on a name lookup: names are looked up on a
// resolver thread of their own and the last answers are used.
std::vector<AnnounceDestination> announce_destinations();

// The lookup the resolver thread uses: a name's first address as text, or nothing. Tests
// replace it; an empty function restores the system's resolver.
using PeerNameResolver = std::function<std::optional<std::string>(const std::string& name)>;
void set_peer_name_resolver(PeerNameResolver resolver);

// Builds and sends one announcement with the socket `fd`; failed sends are skipped.
void send_announce(int fd, bool bye);
// backup_leave's goodbyes: three announcements with bye set, 5 ms apart, through the thread's
// socket; nothing without one.
void send_goodbyes();

// ------------------------------------------------ the loop's rules, with time passed in

struct TakeoverBatch {
  std::string from;
  uint64_t sent = 0;
  BackupInstant start;
};

// What the loop keeps from pass to pass.
struct NetLoopState {
  BackupInstant last_announcement;
  std::optional<BackupInstant> alone_since;
  bool had_peers = false;
  std::optional<BackupInstant> warm_up_until;
  BackupInstant last_warm_up;
  // "host:port" as the schedule writes it -> the id of the machine sending it.
  std::map<std::string, uint64_t> target_senders;
  std::optional<TakeoverBatch> batch;
  std::map<uint64_t, std::string> peer_names;
  std::set<uint64_t> alive_set;
  // "backup-peers" not yet sent for a change of the alive set, and when the last one went out.
  bool peers_event_pending = false;
  std::optional<BackupInstant> last_peers_event;
};
NetLoopState new_net_loop_state(BackupInstant start);

// An announcement is due: 50 ms after the last one, or earlier when announce_now was set (the
// flag is taken only then). The caller stamps last_announcement once it has sent.
bool announce_due(const NetLoopState& state, BackupInstant now);

// The alive peers at `now`, counted: true when a round of warm-up bundles is due.
bool warm_up_step(NetLoopState& state, size_t alive_peers, BackupInstant now);

// Who sends each schedule target by the decision at `now`.
std::map<std::string, uint64_t> target_senders_at(const std::vector<Target>& targets,
                                                  BackupInstant now, uint64_t my_id);

struct TakeoverOutcome {
  bool took_over = false;               // some target passed to this machine on this pass
  std::optional<TakeoverBatch> report;  // the "backup-takeover" event to emit now
};
// Compares the new senders with the previous pass's, counts `replayed` into a waiting batch,
// and gives the event due 300 ms after the takeover when this machine sends a target and
// `chasing`. The new map becomes the previous one.
TakeoverOutcome takeover_step(NetLoopState& state, std::map<std::string, uint64_t> senders,
                              uint64_t my_id, uint64_t replayed, bool chasing, BackupInstant now);
std::string takeover_event_json(const TakeoverBatch& batch);

// True when the alive set differs from the previous check's (which it then replaces).
bool alive_set_step(NetLoopState& state, const std::vector<uint64_t>& alive_ids);

// "backup-peers" goes out at once for a change of the alive set, but at most once per this
// long: machines that appear and vanish by the hundred a second (forged ones) would otherwise
// flood the window with status events. A change inside the pause is sent when it ends.
inline constexpr auto kPeersEventEvery = std::chrono::milliseconds(100);
bool peers_event_due(NetLoopState& state, bool alive_set_changed, BackupInstant now);

// The names of the machines in `table` are kept for the takeover event, also after they leave
// it; the names of machines neither in the table nor sending a target go once they are many.
void remember_peer_names(NetLoopState& state, const PeerMap& table);

// The 16 bytes of an empty bundle to be sent at once.
std::vector<uint8_t> warm_up_bundle();

// A show fetch to start: the leader's name, address, show server port and announced hash.
struct FetchOrder {
  std::string name;
  std::string ip;
  uint16_t port = 0;
  std::string sh;
};
// Starts the fetch worker; throws std::system_error when no thread can be made.
using FetchStarter = std::function<void(FetchOrder order)>;
void start_fetch_worker(FetchOrder order);
// The follow step: starts a show fetch from the leader when it announces another show. A worker
// that cannot be started leaves show_fetch_busy cleared. True when a worker was started.
bool follow_step(BackupInstant now, const FetchStarter& start = start_fetch_worker);

// Everything of one pass after the receive.
void net_pass(NetLoopState& state, BackupInstant now);

// ------------------------------------------------ reading the socket

// Buffers for a batch of datagrams with their kernel receive stamps, kept from drain to drain.
struct PeerReceiver;
std::shared_ptr<PeerReceiver> new_peer_receiver();
// Has the kernel stamp each datagram `fd` receives with its arrival; false when refused.
bool stamp_receive_times(int fd);
// The kernel's receive stamp of one datagram read with its control data, in wall-clock
// nanoseconds; nothing when it carries none.
std::optional<int64_t> receive_stamp(msghdr& header);

struct DrainOutcome {
  size_t read = 0;       // datagrams taken off the socket
  size_t dropped = 0;    // strangers' datagrams beyond the pass's share, never read in full
  bool emptied = false;  // the socket's queue was found empty at the end
};
// Reads `fd` until its queue is empty (or a bound), `now` and `wall_ns` being the steady and
// the wall clock read together just before. Each datagram counts from its receive stamp, so an
// announcement that waited in the queue is as old as it is, not as new as its reading. Those of
// machines that must not wait (PeerTriage::keeps_priority) are all read in full; of the rest, a
// share a second, and the others are dropped after a glance at their id: a flood of strangers
// costs little more than its copying and never holds the main's announcements back. Once the
// queue was emptied, everything that arrived before `now` is in the table: set_heard_until(now).
// `take` stores a datagram read in full (tests, whose backup is off, store with
// handle_peer_datagram).
using PeerDatagramTaker = void (*)(std::string_view bytes, const std::string& source_ip,
                                   BackupInstant at);
DrainOutcome drain_peer_socket(int fd, PeerReceiver& receiver, BackupInstant now, int64_t wall_ns,
                               PeerDatagramTaker take = take_peer_datagram);

// Body of the "backup-net" thread; never returns.
[[noreturn]] void backup_net_main();

// Tests: no fetch attempt, no live instant, no resolver answers, the system's resolver.
void reset_net_thread_for_test();

}  // namespace orv
