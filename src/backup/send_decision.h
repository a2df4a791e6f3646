// Who sends each cue message when two or three machines play one show: the decision per message
// and target, the records that make a takeover replay safe (what this machine fired, sent and
// held back), the tick hooks of the time sources and the replay pass of the network thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/peers.h"
#include "base/target_keys.h"
#include "cue_sched/schedule.h"
#include "timecode/send_gate.h"
#include "timecode/send_path.h"

namespace orv {

bool is_follow_position_address(std::string_view address);

// One peer as a decision sees it at one instant: its claims shared with its table entry (never
// copied), and the flags that depend on the instant.
struct PeerView {
  std::shared_ptr<const PeerClaims> claims;  // never null
  uint64_t id = 0;
  bool alive = false;
  bool chasing = false;
  bool stable = false;
  uint8_t role = 1;
  // How long ago the peer was last heard, for the already-fired test of a peer that is no
  // longer alive (see decide_send).
  BackupClock::duration silent_for{};
};

struct SendView {
  std::string show_hash;
  std::vector<PeerView> peers;
  // The table the views were taken from, kept alive with them.
  std::shared_ptr<const PeerMap> table;
  BackupInstant now;
  std::optional<BackupInstant> live_since;
  uint64_t my_id = 0;
  int64_t tolerance = 4;
  uint8_t my_role = 1;
};

struct SendAnswer {
  SendDecision decision = SendDecision::Send;
  uint64_t holder = 0;  // with Hold: the machine that sends instead
  bool operator==(const SendAnswer&) const = default;
};

PeerView next_peer_view(const PeerEntry& entry, BackupInstant now);
// The view of the current peer table. It copies no peer's lists: a cue message on the clock
// thread costs a few flags per peer whatever the peers announced. Peers' life is judged at
// life_judged_at(now): as far as the network thread has read the socket.
SendView build_send_view(BackupInstant now);
// The same from a given peer table.
SendView build_send_view_from(std::shared_ptr<const PeerMap> table, BackupInstant now);
// Pure: the same view, keys and frame give the same answer.
SendAnswer decide_send(const SendView& view, const std::vector<std::string>& keys,
                       std::optional<int64_t> frame);

// Records of what this machine fired and sent.
void record_fired_targets(const std::vector<std::string>& keys, std::optional<int64_t> frame,
                          BackupInstant now, int64_t tolerance);
// [key, frame] of every entry fired less than 5 s before `now`.
std::vector<std::pair<std::string, int64_t>> recent_fired_targets(BackupInstant now);
void clear_fired_targets();
std::string sent_message_key(const std::vector<std::string>& keys, std::optional<int64_t> frame,
                             const SchedMsg& msg);
void log_sent_message(std::string key, BackupInstant now);
bool sent_log_holds(std::string_view key);

struct HeldMessage {
  std::vector<std::string> keys;
  SchedMsg msg;
  BackupInstant at;
  std::optional<int64_t> frame;
  uint64_t holder = 0;
  bool local = false;
};
size_t held_queue_size();
// A copy, oldest first.
std::vector<HeldMessage> held_queue_copy();
void clear_held_queue();

extern std::atomic<uint64_t> held_count;
extern std::atomic<uint64_t> replayed_count;
extern std::atomic<int64_t> last_tick_frame;

// Since when this machine chases its time source (written by the network thread).
std::optional<BackupInstant> live_since();
void set_live_since(std::optional<BackupInstant> value);

// The tick hooks of the clock and the LTC reader, on their own threads.
void backup_tick_begin(int64_t frame);
// Returns the tick's unsent (skipped or held) count.
uint32_t backup_tick_end(int64_t frame);

// One cue message while backup is on: decided, then sent through `wire`, skipped or held.
// Only a message the wire accepted is logged, recorded as fired and answered Send; one it
// refused is answered Drop. Leaving: Drop, nothing sent.
SendDecision backup_deliver(const SchedMsg& msg, std::optional<int64_t> frame, EngineOutput& wire);
// The same on a given view (its instant is the message's), whatever the leaving flag says.
SendDecision backup_deliver_with(const SendView& view, const SchedMsg& msg,
                                 std::optional<int64_t> frame, EngineOutput& wire);

// The network thread's replay pass: returns how many held messages it sent.
size_t replay_held(BackupInstant now);
// The same on a given view (its instant is the pass's), sending through `wire`. Only messages the
// wire accepted are logged, recorded as fired and counted.
size_t replay_held_with(const SendView& view, EngineOutput& wire);

// The gate the application installs over the cue engine's send path.
SendGate& backup_send_gate();

// Tests: every record empty, counters zero.
void reset_send_records_for_test();

}  // namespace orv
