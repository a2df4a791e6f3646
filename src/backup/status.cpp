/*
 * Assembles the backup panel's status JSON from the configuration, the local LTC reader or
 * transport clock, the peer table and the send decision for each scheduled target.
 * build_backup_status hands one `now` to the source state, the send view, the leader choice and
 * the peer ages, so all are judged at the same instant. The leader is the best-ranked living peer
 * ahead of this machine, or null. The played folder is separate from this: a process-wide value
 * that its setter and getter reach under one mutex.
 */
#include "backup/status.h"

#include <algorithm>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "backup/config.h"
#include "backup/send_decision.h"
#include "backup/show_fetch.h"
#include "backup/show_hash.h"
#include "base/json_write.h"
#include "base/target_keys.h"
#include "cue_sched/schedule_slot.h"
#include "timecode/clock_snapshot.h"
#include "timecode/engine_hooks.h"
#include "timecode/ltc_live.h"
#include "timecode/transport.h"

namespace orv {
namespace {

constexpr auto kLtcFreshFor = std::chrono::milliseconds(150);

std::mutex& folder_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::string>& folder_value() {
  static std::optional<std::string> value;
  return value;
}

// Roles outside 1..3 rank as the nearest of them.
uint8_t ranked_role(uint8_t role) {
  return std::clamp<uint8_t>(role, 1, 3);
}

// A peer may be heard from after `now` was read; its age is then 0 instead of negative. Parts of a
// millisecond are cut off, so 1.9 ms gives 1.
int64_t ms_since(BackupInstant last_seen, BackupInstant now) {
  if (last_seen >= now) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - last_seen).count();
}

// The members a peer object and the source object share are written by one function, so that
// the two cannot drift apart; `sh` adds the source's show hash between "running" and "src".
void write_peer_object(std::string& out, const PeerEntry& peer, BackupInstant now,
                       const std::string& my_hash, bool as_source) {
  const PeerMsg& msg = peer.msg;
  JsonObj obj(out);
  if (!as_source) {
    json_field_bool(obj, "alive", peer_alive(peer, now));
    json_field_bool(obj, "bye", msg.bye);
    json_field_bool(obj, "chasing", msg.h);
  }
  json_field_opt_str(obj, "folder", msg.fo);
  json_field_u64(obj, "fps", msg.f);
  json_field_str(obj, "id", hex16(peer.id));
  json_field_str(obj, "ip", peer.ip);
  json_field_i64(obj, "ms", ms_since(peer.last_seen, now));
  json_field_str(obj, "name", msg.n);
  json_field_i64(obj, "pos", msg.p);
  if (!as_source) json_field_u8(obj, "role", msg.r);
  json_field_bool(obj, "running", msg.run);
  if (as_source) {
    json_field_str(obj, "sh", msg.sh);
  } else {
    // Compares text, so it holds only when the peer announced its hash in the form hex16 writes.
    json_field_bool(obj, "sameShow", msg.sh == my_hash);
  }
  json_field_str(obj, "src", msg.s);
  if (!as_source) {
    json_field_u64(obj, "targets", msg.t.size());
    json_field_str(obj, "ver", msg.ver);
  }
  obj.end();
}

}  // namespace

// A running LTC reader takes precedence over the transport, even when the schedule's mode is not
// "ltc" or no signal arrives: src and pos still come from the LTC snapshot, and only chasing stays
// false.
SourceState local_source_state(BackupInstant now) {
  const auto schedule = current_schedule();
  const std::string mode = schedule ? schedule->mode : std::string();
  const LtcReaderStatus reader = ltc_reader_status();
  SourceState state;
  if (reader.running) {
    const ClockSnapshot snapshot = clock_snapshot();
    state.src = "ltc";
    // Frame 1000 with an offset of 25 gives 1025; without an offset it stays 1000.
    state.pos = snapshot.frame + snapshot.off.value_or(0);
    state.fps = snapshot.fps;
    state.running = snapshot.running;
    if (mode == "ltc" && ltc_signal_present()) {
      // An update stamped after `now` was read counts as fresh.
      const auto live = ltc_live();
      state.chasing = live && live->running &&
                      (live->updated_at >= now || now - live->updated_at < kLtcFreshFor);
    }
    return state;
  }
  const TransportState& clock = transport();
  // Loaded once and reused, so that src, running and chasing agree even if the transport starts or
  // stops meanwhile.
  state.running = clock.running.load();
  state.src = state.running ? "clock" : "off";
  state.pos = static_cast<int64_t>(clock.position.load() + clock.offset.load());
  state.fps = clock.fps.load();
  state.chasing = state.running && mode == "internal";
  return state;
}

SourceState local_source_state() {
  return local_source_state(BackupClock::now());
}

std::shared_ptr<const PeerEntry> pick_leader(BackupInstant now) {
  const uint8_t my_role = backup_config_snapshot().role;
  const uint64_t my_id = machine_id();
  std::shared_ptr<const PeerEntry> best;
  // Held by name: a temporary's table could be let go by a datagram during the loop.
  const auto table = peer_table_snapshot();
  for (const auto& [id, entry] : *table) {
    if (!peer_alive(*entry, now)) continue;
    // Pairs compare by role first, then id: for a machine with role 2 and id 50, peers (2, 40) and
    // (1, 90) both rank ahead, and (1, 90) wins. (2, 60) is skipped, and if nobody ranks ahead the
    // result stays null.
    const auto rank = std::make_pair(ranked_role(entry->msg.r), id);
    if (rank >= std::make_pair(my_role, my_id)) continue;
    if (!best || rank < std::make_pair(ranked_role(best->msg.r), best->id)) best = entry;
  }
  return best;
}

std::string build_backup_status(BackupInstant now) {
  const BackupConfig config = backup_config_snapshot();
  const SourceState me = local_source_state(now);
  const uint64_t my_id = machine_id();
  const SendView view = build_send_view(now);
  const std::vector<Target> targets = schedule_targets();
  const PeerMap& table = *view.table;

  uint64_t mine = 0;
  uint64_t others = 0;
  std::vector<std::string> senders;
  for (const Target& target : targets) {
    // Only a hold in favour of another machine counts as others; a target held under this
    // machine's own id is still its own.
    const SendAnswer answer = decide_send(view, target_keys(target.host, target.port).keys, {});
    if (answer.decision != SendDecision::Hold || answer.holder == my_id) {
      ++mine;
      continue;
    }
    ++others;
    // A holder that has no entry in the table is counted in others but adds no name. Machines
    // sharing a name appear once in senders.
    const auto holder = table.find(answer.holder);
    if (holder != table.end() &&
        std::find(senders.begin(), senders.end(), holder->second->msg.n) == senders.end()) {
      senders.push_back(holder->second->msg.n);
    }
  }

  const auto leader = pick_leader(now);

  std::vector<const PeerEntry*> peers;
  peers.reserve(table.size());
  for (const auto& [id, entry] : table) peers.push_back(entry.get());
  // Sorts by the role as announced, unlike pick_leader: role 0 comes before 1 here instead of
  // counting as 1.
  std::stable_sort(peers.begin(), peers.end(), [](const PeerEntry* a, const PeerEntry* b) {
    return std::tie(a->msg.r, a->id) < std::tie(b->msg.r, b->id);
  });

  const std::string my_hash = hex16(my_show_hash());
  std::string out;
  // Members are written in call order, so a new one has to go at its sorted place to keep the keys
  // in byte order.
  JsonObj obj(out);
  json_field_raw(obj, "config", write_backup_config(config, BackupConfigForm::StatusMember));
  json_field_bool(obj, "enabled", config.enabled);
  json_field_u64(obj, "held", held_count.load());
  json_field_u16(obj, "httpPort", backup_http_port());
  json_field_str(obj, "id", hex16(my_id));
  {
    std::string& value = obj.member("me");
    JsonObj m(value);
    json_field_bool(m, "chasing", me.chasing);
    json_field_u64(m, "fps", me.fps);
    json_field_i64(m, "pos", me.pos);
    json_field_bool(m, "running", me.running);
    json_field_str(m, "src", me.src);
    m.end();
  }
  {
    std::string& value = obj.member("peers");
    value += '[';
    for (size_t i = 0; i < peers.size(); ++i) {
      if (i > 0) value += ',';
      write_peer_object(value, *peers[i], now, my_hash, false);
    }
    value += ']';
  }
  json_field_u64(obj, "replayed", replayed_count.load());
  {
    std::string& value = obj.member("source");
    if (leader) {
      write_peer_object(value, *leader, now, my_hash, true);
    } else {
      value += "null";
    }
  }
  json_field_raw(obj, "sync", sync_status_json());
  {
    std::string& value = obj.member("targets");
    JsonObj t(value);
    json_field_u64(t, "mine", mine);
    json_field_u64(t, "others", others);
    json_field_str_list(t, "senders", senders);
    t.end();
  }
  json_field_u16(obj, "udpPort", backup_udp_port());
  obj.end();
  return out;
}

std::string build_backup_status() {
  return build_backup_status(BackupClock::now());
}

void backup_set_folder(std::optional<std::string> folder) {
  std::lock_guard lock(folder_mutex());
  folder_value() = std::move(folder);
}

// Returns a copy made under the lock, so a later change of the folder does not touch the caller's
// value.
std::optional<std::string> playing_folder() {
  std::lock_guard lock(folder_mutex());
  return folder_value();
}

}  // namespace orv
