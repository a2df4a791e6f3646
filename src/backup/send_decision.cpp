#include "backup/send_decision.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>

#include "backup/config.h"
#include "backup/show_hash.h"
#include "base/saturating.h"
#include "osc_engine/osc_arg.h"
#include "osc_engine/osc_sender.h"
#include "timecode/transport.h"

namespace orv {

std::atomic<uint64_t> held_count{0};
std::atomic<uint64_t> replayed_count{0};
std::atomic<int64_t> last_tick_frame{0};

namespace {

using namespace std::chrono_literals;

// A peer that stopped counting still counts for what it fired as long as a message held for it
// can be replayed: its 400 ms of silence plus the 3 s a held message lives. Longer, and a rewind
// to just before its last fired frame would skip cues nobody sends any more.
constexpr auto kFiredCountsFor = kPeerAliveFor + 3s;
constexpr auto kLiveAfter = 200ms;
constexpr auto kFiredWindow = 5s;
constexpr auto kSentLogAge = 3s;
constexpr auto kHeldAge = 3s;
constexpr size_t kSentLogCap = 4000;
constexpr size_t kHeldCap = 4000;
constexpr int64_t kJumpBackFrames = 2;

// Time from `at` to `now`; an `at` later than now counts as no time.
BackupClock::duration age(BackupInstant at, BackupInstant now) {
  return at > now ? BackupClock::duration::zero() : now - at;
}

// Whether the sorted list holds one of the message's keys.
bool any_key(const std::vector<std::string>& sorted, const std::vector<std::string>& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
  });
}

// Whether the peer fired one of the keys at a frame in [first, last].
bool fired_within(const std::vector<std::pair<std::string, int64_t>>& sorted,
                  const std::vector<std::string>& keys, int64_t first, int64_t last) {
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(key, first));
    return at != sorted.end() && at->first == key && at->second <= last;
  });
}

// Rank: lower role first, then the lower id.
bool ranks_before(uint8_t role_a, uint64_t id_a, uint8_t role_b, uint64_t id_b) {
  return role_a < role_b || (role_a == role_b && id_a < id_b);
}

struct FiredEntry {
  int64_t frame = 0;
  BackupInstant at;
};

struct FiredTargets {
  std::mutex mutex;
  std::map<std::string, FiredEntry, std::less<>> entries;
};
FiredTargets& fired_targets() {
  static FiredTargets records;
  return records;
}

struct SentEntry {
  std::string key;
  BackupInstant at;
};
struct SentLog {
  std::mutex mutex;
  std::deque<SentEntry> entries;
};
SentLog& sent_log() {
  static SentLog log;
  return log;
}

struct HeldQueue {
  std::mutex mutex;
  std::deque<HeldMessage> entries;
};
HeldQueue& held_queue() {
  static HeldQueue queue;
  return queue;
}

// An atomic, read by every cue message on the clock thread without a lock: written by the
// network thread, which the scheduler may put aside at any moment.
constexpr BackupClock::rep kNotLive = std::numeric_limits<BackupClock::rep>::min();
std::atomic<BackupClock::rep>& live_since_ticks() {
  static std::atomic<BackupClock::rep> ticks{kNotLive};
  return ticks;
}

void hold(HeldMessage message) {
  HeldQueue& queue = held_queue();
  std::lock_guard lock(queue.mutex);
  queue.entries.push_back(std::move(message));
  while (queue.entries.size() > kHeldCap) queue.entries.pop_front();
}

// Replays go out as ordinary messages through the OSC sender's queue.
class OscQueueWire final : public EngineOutput {
 public:
  bool send(const SchedMsg& msg) override {
    return send_osc(msg.host, msg.port, msg.address, msg.args).ok();
  }
};

class BackupGate final : public SendGate {
 public:
  bool enabled() const override { return backup_enabled(); }
  SendDecision deliver(const SchedMsg& msg, std::optional<int64_t> frame,
                       EngineOutput& wire) override {
    return backup_deliver(msg, frame, wire);
  }
  void tick_begin(int64_t show_frame) override { backup_tick_begin(show_frame); }
  uint32_t tick_end(int64_t show_frame) override { return backup_tick_end(show_frame); }
};

}  // namespace

bool is_follow_position_address(std::string_view address) {
  constexpr std::string_view kPosition = "/transport/position";
  constexpr std::string_view kDirection = "/transport/position/behaviour/playdirection";
  auto ends_with = [&](std::string_view suffix) {
    if (address.size() < suffix.size()) return false;
    const std::string_view tail = address.substr(address.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  };
  return ends_with(kPosition) || ends_with(kDirection);
}

PeerView next_peer_view(const PeerEntry& entry, BackupInstant now) {
  PeerView view;
  view.claims = entry.claims ? entry.claims : make_peer_claims(entry.msg);
  view.id = entry.id;
  view.alive = peer_alive(entry, now);
  view.chasing = entry.msg.h;
  view.stable = peer_stable(entry, now);
  view.role = std::clamp<uint8_t>(entry.msg.r, 1, 3);
  view.silent_for = age(entry.last_seen, now);
  return view;
}

SendView build_send_view(BackupInstant now) {
  return build_send_view_from(peer_table_snapshot(), now);
}

SendView build_send_view_from(std::shared_ptr<const PeerMap> table, BackupInstant now) {
  SendView view;
  view.peers.reserve(table->size());
  // Peers are judged as far as the network thread has read their announcements: one still
  // queued on the socket must not make the main look silent and this machine send too.
  const BackupInstant judged = life_judged_at(now);
  for (const auto& [id, entry] : *table) view.peers.push_back(next_peer_view(*entry, judged));
  view.table = std::move(table);
  view.now = now;
  const uint64_t fps = transport().fps.load();
  view.tolerance = 4 * static_cast<int64_t>(std::clamp<uint64_t>(fps, 1, 1'000'000));
  view.my_id = machine_id();
  view.my_role = backup_config_snapshot().role;
  view.show_hash = hex16(my_show_hash());
  view.live_since = live_since();
  return view;
}

SendAnswer decide_send(const SendView& view, const std::vector<std::string>& keys,
                       std::optional<int64_t> frame) {
  // Another machine already fired one of these targets at this point of the show.
  if (frame) {
    const int64_t last = add_saturating(*frame, view.tolerance);
    for (const PeerView& peer : view.peers) {
      if (!peer.alive && peer.silent_for >= kFiredCountsFor) continue;
      if (fired_within(peer.claims->fired, keys, *frame, last)) return {SendDecision::Skip};
    }
  }
  // A better-ranked stable machine lists the target: it sends.
  if (!keys.empty()) {
    uint8_t best_role = view.my_role;
    uint64_t best_id = view.my_id;
    bool best_is_me = true;
    for (const PeerView& peer : view.peers) {
      if (!peer.alive || !peer.chasing || !peer.stable || !any_key(peer.claims->targets, keys)) {
        continue;
      }
      if (ranks_before(peer.role, peer.id, best_role, best_id)) {
        best_role = peer.role;
        best_id = peer.id;
        best_is_me = false;
      }
    }
    if (!best_is_me) return {SendDecision::Hold, best_id};
  }
  // A settling peer that claims the target: with the same show this machine, ranking before it,
  // lets it keep sending until it is stable and its rank hands the target over without a gap;
  // with another show a worse-ranked machine holds at once for the better one.
  for (const PeerView& peer : view.peers) {
    if (!peer.alive || !peer.chasing || peer.stable || !any_key(peer.claims->own, keys)) continue;
    const bool after = ranks_before(view.my_role, view.my_id, peer.role, peer.id);
    const bool same = peer.claims->show_hash == view.show_hash;
    if (after == same) return {SendDecision::Hold, peer.id};
  }
  if (view.live_since && age(*view.live_since, view.now) >= kLiveAfter) return {};
  // Not live long enough: whoever already sends the target keeps it.
  for (const PeerView& peer : view.peers) {
    if (!peer.alive) continue;
    if (peer.chasing && any_key(peer.claims->own, keys)) return {SendDecision::Hold, peer.id};
    if (peer.stable && any_key(peer.claims->targets, keys) &&
        ranks_before(peer.role, peer.id, view.my_role, view.my_id)) {
      return {SendDecision::Hold, peer.id};
    }
  }
  return {};
}

void record_fired_targets(const std::vector<std::string>& keys, std::optional<int64_t> frame,
                          BackupInstant now, int64_t tolerance) {
  if (!frame) return;
  FiredTargets& records = fired_targets();
  std::lock_guard lock(records.mutex);
  const int64_t last = add_saturating(*frame, tolerance);
  for (const std::string& key : keys) {
    auto it = records.entries.find(key);
    if (it == records.entries.end()) {
      records.entries.emplace(key, FiredEntry{*frame, now});
      continue;
    }
    FiredEntry& entry = it->second;
    // Within a short window the entry keeps the furthest frame reached.
    const bool keep =
        age(entry.at, now) < kFiredWindow && *frame <= entry.frame && entry.frame <= last;
    if (!keep) entry.frame = *frame;
    entry.at = now;
  }
}

std::vector<std::pair<std::string, int64_t>> recent_fired_targets(BackupInstant now) {
  FiredTargets& records = fired_targets();
  std::lock_guard lock(records.mutex);
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& [key, entry] : records.entries) {
    if (age(entry.at, now) < kFiredWindow) out.emplace_back(key, entry.frame);
  }
  return out;
}

void clear_fired_targets() {
  FiredTargets& records = fired_targets();
  std::lock_guard lock(records.mutex);
  records.entries.clear();
}

std::string sent_message_key(const std::vector<std::string>& keys, std::optional<int64_t> frame,
                             const SchedMsg& msg) {
  std::string key = keys.empty() ? std::string() : keys.front();
  key += '|';
  key += std::to_string(frame.value_or(std::numeric_limits<int64_t>::min()));
  key += '|';
  key += msg.address;
  key += '|';
  key += osc_args_text(msg.args);
  return key;
}

void log_sent_message(std::string key, BackupInstant now) {
  SentLog& log = sent_log();
  std::lock_guard lock(log.mutex);
  while (!log.entries.empty() && age(log.entries.front().at, now) > kSentLogAge) {
    log.entries.pop_front();
  }
  log.entries.push_back(SentEntry{std::move(key), now});
  while (log.entries.size() > kSentLogCap) log.entries.pop_front();
}

bool sent_log_holds(std::string_view key) {
  SentLog& log = sent_log();
  std::lock_guard lock(log.mutex);
  return std::any_of(log.entries.begin(), log.entries.end(),
                     [&](const SentEntry& entry) { return entry.key == key; });
}

size_t held_queue_size() {
  HeldQueue& queue = held_queue();
  std::lock_guard lock(queue.mutex);
  return queue.entries.size();
}

std::vector<HeldMessage> held_queue_copy() {
  HeldQueue& queue = held_queue();
  std::lock_guard lock(queue.mutex);
  return {queue.entries.begin(), queue.entries.end()};
}

void clear_held_queue() {
  HeldQueue& queue = held_queue();
  std::lock_guard lock(queue.mutex);
  queue.entries.clear();
}

std::optional<BackupInstant> live_since() {
  const BackupClock::rep ticks = live_since_ticks().load();
  if (ticks == kNotLive) return std::nullopt;
  return BackupInstant(BackupClock::duration(ticks));
}

void set_live_since(std::optional<BackupInstant> value) {
  live_since_ticks().store(value ? value->time_since_epoch().count() : kNotLive);
}

void backup_tick_begin(int64_t frame) {
  // A jump back makes the recorded frames meaningless for the peers' skip test.
  if (frame < add_saturating(last_tick_frame.load(), -kJumpBackFrames)) {
    clear_fired_targets();
    announce_now = true;
  }
}

uint32_t backup_tick_end(int64_t frame) {
  last_tick_frame = frame;
  const uint32_t unsent = tick_unsent();
  if (tick_sent() != 0 || unsent != 0) announce_now = true;
  return unsent;
}

SendDecision backup_deliver(const SchedMsg& msg, std::optional<int64_t> frame, EngineOutput& wire) {
  if (backup_leaving()) return SendDecision::Drop;
  return backup_deliver_with(build_send_view(BackupClock::now()), msg, frame, wire);
}

SendDecision backup_deliver_with(const SendView& view, const SchedMsg& msg,
                                 std::optional<int64_t> frame, EngineOutput& wire) {
  TargetKeys target = target_keys(msg.host, msg.port);
  const SendAnswer answer = decide_send(view, target.keys, frame);
  switch (answer.decision) {
    case SendDecision::Send:
      // Only what the sender took counts as sent: a peer trusts these records to leave the
      // target to this machine.
      if (!wire.send(msg)) return SendDecision::Drop;
      log_sent_message(sent_message_key(target.keys, frame, msg), view.now);
      record_fired_targets(target.keys, frame, view.now, view.tolerance);
      return SendDecision::Send;
    case SendDecision::Skip:
    case SendDecision::Drop:
      return answer.decision;
    case SendDecision::Hold:
      held_count.fetch_add(1);
      // A position placement is stale by the time it could be replayed.
      if (!is_follow_position_address(msg.address)) {
        hold(
            HeldMessage{std::move(target.keys), msg, view.now, frame, answer.holder, target.local});
      }
      return SendDecision::Hold;
  }
  return SendDecision::Drop;
}

size_t replay_held_with(const SendView& view, EngineOutput& wire) {
  struct Replay {
    HeldMessage held;
    std::string key;
  };
  std::vector<Replay> replays;
  {
    HeldQueue& queue = held_queue();
    std::lock_guard lock(queue.mutex);
    std::deque<HeldMessage> kept;
    for (HeldMessage& entry : queue.entries) {
      if (age(entry.at, view.now) > kHeldAge) continue;
      const SendAnswer answer = decide_send(view, entry.keys, entry.frame);
      if (answer.decision == SendDecision::Hold) {
        entry.holder = answer.holder;
        kept.push_back(std::move(entry));
        continue;
      }
      if (answer.decision != SendDecision::Send) continue;
      if (is_follow_position_address(entry.msg.address)) continue;
      std::string key = sent_message_key(entry.keys, entry.frame, entry.msg);
      const bool twice = std::any_of(replays.begin(), replays.end(),
                                     [&](const Replay& replay) { return replay.key == key; });
      if (twice || sent_log_holds(key)) continue;
      replays.push_back(Replay{std::move(entry), std::move(key)});
    }
    queue.entries = std::move(kept);
  }
  // Sent with no lock held; recorded only once the sender took it, so a refused replay never
  // tells the peers that this machine covered the target.
  size_t sent = 0;
  for (Replay& replay : replays) {
    if (!wire.send(replay.held.msg)) continue;
    log_sent_message(std::move(replay.key), view.now);
    record_fired_targets(replay.held.keys, replay.held.frame, view.now, view.tolerance);
    ++sent;
  }
  replayed_count.fetch_add(sent);
  return sent;
}

size_t replay_held(BackupInstant now) {
  static OscQueueWire wire;
  return replay_held_with(build_send_view(now), wire);
}

SendGate& backup_send_gate() {
  static BackupGate gate;
  return gate;
}

void reset_send_records_for_test() {
  clear_fired_targets();
  {
    SentLog& log = sent_log();
    std::lock_guard lock(log.mutex);
    log.entries.clear();
  }
  clear_held_queue();
  set_live_since(std::nullopt);
  held_count = 0;
  replayed_count = 0;
  last_tick_frame = 0;
}

}  // namespace orv
