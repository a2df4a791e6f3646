#include "backup/peers.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include "backup/config.h"
#include "base/json_limited.h"
#include "base/json_read.h"
#include "base/json_record.h"
#include "base/json_write.h"

namespace orv {
namespace {

using Json = jr::Json;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// An announcement nests three levels ("lf" and "t" are lists of pairs) and holds a few values
// per schedule target; a 64 KiB datagram of anything else is refused at these bounds.
constexpr size_t kMaxDatagramNesting = 16;
constexpr size_t kMaxDatagramValues = 8192;

// Each reader leaves the member alone and answers false when the value has another type.
bool read_text(const Json& v, std::string& into) {
  if (!v.is_string()) return false;
  into = v.get<std::string>();
  return true;
}
bool read_bool(const Json& v, bool& into) {
  if (!v.is_boolean()) return false;
  into = v.get<bool>();
  return true;
}
template <class T>
bool read_unsigned(const Json& v, T& into) {
  auto r = jr::read_unsigned(v, std::numeric_limits<T>::max(), "unsigned");
  if (!r) return false;
  into = static_cast<T>(*r);
  return true;
}
bool read_i64(const Json& v, int64_t& into) {
  auto r = jr::read_i64(v);
  if (!r) return false;
  into = *r;
  return true;
}
bool read_texts(const Json& v, std::vector<std::string>& into) {
  if (!v.is_array()) return false;
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!read_text(item, out.emplace_back())) return false;
  }
  into = std::move(out);
  return true;
}
// A list of two-element arrays [text, T].
template <class T>
bool read_pairs(const Json& v, std::vector<std::pair<std::string, T>>& into,
                bool (*second)(const Json&, T&)) {
  if (!v.is_array()) return false;
  std::vector<std::pair<std::string, T>> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_array() || item.size() != 2) return false;
    auto& pair = out.emplace_back();
    if (!read_text(item[0], pair.first) || !second(item[1], pair.second)) return false;
  }
  into = std::move(out);
  return true;
}
bool read_fired(const Json& v, std::vector<std::pair<std::string, int64_t>>& into) {
  return read_pairs<int64_t>(v, into, read_i64);
}
bool read_targets(const Json& v, std::vector<std::pair<std::string, bool>>& into) {
  return read_pairs<bool>(v, into, read_bool);
}
bool read_folder(const Json& v, std::optional<std::string>& into) {
  if (v.is_null()) {
    into.reset();
    return true;
  }
  std::string text;
  if (!read_text(v, text)) return false;
  into = std::move(text);
  return true;
}

struct Member {
  std::string_view key;
  std::function<bool(const Json&, PeerMsg&)> read;
};

// The members in wire order, which is also the order of the array form.
const std::vector<Member>& peer_members() {
  static const std::vector<Member> list = {
      {"m", [](const Json& v, PeerMsg& m) { return read_text(v, m.m); }},
      {"g", [](const Json& v, PeerMsg& m) { return read_text(v, m.g); }},
      {"id", [](const Json& v, PeerMsg& m) { return read_text(v, m.id); }},
      {"n", [](const Json& v, PeerMsg& m) { return read_text(v, m.n); }},
      {"r", [](const Json& v, PeerMsg& m) { return read_unsigned(v, m.r); }},
      {"ver", [](const Json& v, PeerMsg& m) { return read_text(v, m.ver); }},
      {"h", [](const Json& v, PeerMsg& m) { return read_bool(v, m.h); }},
      {"s", [](const Json& v, PeerMsg& m) { return read_text(v, m.s); }},
      {"p", [](const Json& v, PeerMsg& m) { return read_i64(v, m.p); }},
      {"lf", [](const Json& v, PeerMsg& m) { return read_fired(v, m.lf); }},
      {"own", [](const Json& v, PeerMsg& m) { return read_texts(v, m.own); }},
      {"f", [](const Json& v, PeerMsg& m) { return read_unsigned(v, m.f); }},
      {"run", [](const Json& v, PeerMsg& m) { return read_bool(v, m.run); }},
      {"fo", [](const Json& v, PeerMsg& m) { return read_folder(v, m.fo); }},
      {"t", [](const Json& v, PeerMsg& m) { return read_targets(v, m.t); }},
      {"sh", [](const Json& v, PeerMsg& m) { return read_text(v, m.sh); }},
      {"hp", [](const Json& v, PeerMsg& m) { return read_unsigned(v, m.hp); }},
      {"bye", [](const Json& v, PeerMsg& m) { return read_bool(v, m.bye); }},
      {"inst", [](const Json& v, PeerMsg& m) { return read_text(v, m.inst); }},
  };
  return list;
}

// Readers (the clock thread's every cue message among them) take a share of the current table
// under a lock held only for copying or swapping one pointer, so they never wait for a writer
// that the scheduler put aside in the middle of its work. Writers (the network thread; the
// switch of backup on and off) build each new table aside from the old one's pointers, one at a
// time under the writers' lock, and swap it in.
class CurrentTable {
 public:
  std::shared_ptr<const PeerMap> load() const {
    std::lock_guard guard(mutex_);
    return table_;
  }
  void store(std::shared_ptr<const PeerMap> table) { (void)exchange(std::move(table)); }
  // The table replaced, for the caller to let go outside every lock.
  std::shared_ptr<const PeerMap> exchange(std::shared_ptr<const PeerMap> table) {
    std::lock_guard guard(mutex_);
    table_.swap(table);
    return table;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PeerMap> table_ = std::make_shared<const PeerMap>();
};

struct PeerTableSlot {
  std::mutex lock;  // the writers'
  CurrentTable table;
  PeerMap parked;  // the table as it was when backup went off
  // The peers list's addresses and the ids heard from them, under the writers' lock.
  ListedPeers listed;
};
PeerTableSlot& peer_table() {
  static PeerTableSlot slot;
  return slot;
}

// This process's ids before its renewals, and when it last renewed. Written and read by the
// network thread only; the lock is for the tests that reset it.
struct PeerIdentity {
  std::mutex lock;
  std::vector<uint64_t> earlier_ids;
  std::optional<BackupInstant> renewed_at;
};
PeerIdentity& peer_identity() {
  static PeerIdentity identity;
  return identity;
}
constexpr size_t kMaxEarlierIds = 16;

template <class T>
std::vector<T> sorted_distinct(std::vector<T> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// The entry that makes room for a new machine, or end() when none may go. A machine named in
// the peers list never goes; nor does one seen settled, also while it is silent, so that
// neither a stream of new ids nor a flood that outlasts a stall of the main can push it out;
// nor does an entry holding a settled machine's id for another address, as it keeps where that
// machine settled and takes it back at its first word.
// The rest make room for each other, the one heard longest ago first. A machine of the peers
// list may also take the place of a settled stranger: the peers list is the operator's word.
PeerMap::iterator entry_to_drop(PeerMap& table, const ListedPeers& listed, bool newcomer_listed) {
  auto stalest = table.end();
  auto stalest_settled = table.end();
  for (auto it = table.begin(); it != table.end(); ++it) {
    const PeerEntry& entry = *it->second;
    if (listed.lists(entry.ip)) continue;
    auto& slot = entry.settled || entry.home ? stalest_settled : stalest;
    if (slot == table.end() || entry.last_seen < slot->second->last_seen) slot = it;
  }
  if (stalest != table.end() || !newcomer_listed) return stalest;
  return stalest_settled;
}

// Whether an announcement from `ip` may take the id of `old`, heard from another address.
bool may_take_from(const PeerEntry& old, const std::string& ip, const ListedPeers& listed,
                   BackupInstant now) {
  if (listed.lists(ip) && !listed.lists(old.ip)) return true;
  return !peer_alive(old, now);
}

}  // namespace

std::string write_peer_msg(const PeerMsg& msg) {
  std::string out;
  out.reserve(256);
  JsonObj obj(out);
  json_field_str(obj, "m", msg.m);
  json_field_str(obj, "g", msg.g);
  json_field_str(obj, "id", msg.id);
  json_field_str(obj, "n", msg.n);
  json_field_u8(obj, "r", msg.r);
  json_field_str(obj, "ver", msg.ver);
  json_field_bool(obj, "h", msg.h);
  json_field_str(obj, "s", msg.s);
  json_field_i64(obj, "p", msg.p);
  {
    std::string& lf = obj.member("lf");
    lf += '[';
    for (size_t i = 0; i < msg.lf.size(); ++i) {
      if (i) lf += ',';
      lf += '[';
      json_write_str(lf, msg.lf[i].first);
      lf += ',';
      json_write_i64(lf, msg.lf[i].second);
      lf += ']';
    }
    lf += ']';
  }
  json_field_str_list(obj, "own", msg.own);
  json_field_u64(obj, "f", msg.f);
  json_field_bool(obj, "run", msg.run);
  json_field_opt_str(obj, "fo", msg.fo);
  {
    std::string& t = obj.member("t");
    t += '[';
    for (size_t i = 0; i < msg.t.size(); ++i) {
      if (i) t += ',';
      t += '[';
      json_write_str(t, msg.t[i].first);
      t += msg.t[i].second ? ",true]" : ",false]";
    }
    t += ']';
  }
  json_field_str(obj, "sh", msg.sh);
  json_field_u16(obj, "hp", msg.hp);
  json_field_bool(obj, "bye", msg.bye);
  json_field_str(obj, "inst", msg.inst);
  obj.end();
  return out;
}

std::optional<PeerMsg> read_peer_msg(std::string_view bytes) {
  if (bytes.starts_with(kUtf8ByteOrderMark)) return std::nullopt;  // not JSON white space
  JsonLimits limits;
  limits.max_depth = kMaxDatagramNesting;
  limits.max_values = kMaxDatagramValues;
  auto parsed = parse_json_rejecting_repeats(bytes, limits);
  if (!parsed) return std::nullopt;
  const Json& value = *parsed;
  const auto& list = peer_members();
  PeerMsg msg;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      for (const auto& m : list) {
        if (m.key != key) continue;
        if (!m.read(member, msg)) return std::nullopt;
        break;
      }
    }
    return msg;
  }
  if (value.is_array()) {
    if (value.size() > list.size()) return std::nullopt;
    for (size_t i = 0; i < value.size(); ++i) {
      if (!list[i].read(value[i], msg)) return std::nullopt;
    }
    return msg;
  }
  return std::nullopt;
}

std::shared_ptr<const PeerClaims> make_peer_claims(const PeerMsg& msg) {
  auto claims = std::make_shared<PeerClaims>();
  claims->targets.reserve(msg.t.size());
  for (const auto& [key, local] : msg.t) claims->targets.push_back(key);
  claims->targets = sorted_distinct(std::move(claims->targets));
  claims->own = sorted_distinct(msg.own);
  claims->fired = sorted_distinct(msg.lf);
  claims->show_hash = msg.sh;
  return claims;
}

bool peer_alive(const PeerEntry& entry, BackupInstant now) {
  if (entry.msg.bye) return false;
  return now - entry.last_seen < kPeerAliveFor;  // a later last_seen counts as just heard
}

bool peer_stable(const PeerEntry& entry, BackupInstant now) {
  if (entry.settles_not_before && now < *entry.settles_not_before) return false;
  return now - entry.since >= kPeerStableAfter;
}

bool may_be_peer_datagram(std::string_view bytes, std::string_view group) {
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (bytes[first] != '{' && bytes[first] != '[')) return false;
  // Without an escape, a string equal to the marker or the group stands in the text as it is.
  if (bytes.find('\\') != std::string_view::npos) return true;
  const std::string marker = "\"" + std::string(kPeerMarker) + "\"";
  const std::string quoted_group = "\"" + std::string(group) + "\"";
  // A message without a group reads as the empty group, so an empty group need not be spelled.
  return bytes.find(marker) != std::string_view::npos &&
         (group.empty() || bytes.find(quoted_group) != std::string_view::npos);
}

PeerCheck check_peer_datagram(std::string_view bytes, std::string_view group, uint64_t my_id,
                              std::string_view my_inst, const std::vector<uint64_t>& earlier_ids) {
  PeerCheck check;
  if (!may_be_peer_datagram(bytes, group)) return check;
  auto msg = read_peer_msg(bytes);
  if (!msg || msg->m != kPeerMarker || msg->g != group) return check;
  auto id = parse_hex_u64(msg->id);  // not trimmed
  if (!id || *id == 0) return check;
  // This process's own announcement back by broadcast, under whatever id it carried then.
  if (!my_inst.empty() && msg->inst == my_inst) return check;
  if (*id == my_id) {
    // The same id from another process means two machines share it.
    if (!msg->inst.empty()) check.outcome = PeerCheck::Outcome::IdClash;
    return check;
  }
  const bool earlier = std::find(earlier_ids.begin(), earlier_ids.end(), *id) != earlier_ids.end();
  if (earlier && msg->inst.empty()) return check;
  check.outcome = PeerCheck::Outcome::Accept;
  check.msg = std::move(*msg);
  check.id = *id;
  return check;
}

bool ListedPeers::lists(const std::string& ip) const {
  return std::find(ips.begin(), ips.end(), ip) != ips.end();
}

bool ListedPeers::binds_elsewhere(uint64_t id, const std::string& ip) const {
  if (lists(ip)) return false;
  return std::any_of(ids.begin(), ids.end(),
                     [id](const auto& bound) { return bound.second == id; });
}

bool store_peer(PeerMap& table, PeerMsg msg, uint64_t id, std::string ip, BackupInstant now,
                std::shared_ptr<const PeerClaims> claims, const ListedPeers& listed) {
  forget_silent_peers(table, now);
  if (listed.binds_elsewhere(id, ip)) return false;
  auto old = table.find(id);
  std::optional<BackupInstant> settles_not_before;
  std::shared_ptr<const PeerEntry> home;       // kept by the entry stored
  std::shared_ptr<const PeerEntry> returning;  // the machine back at the address it settled at
  if (old != table.end() && old->second->ip != ip) {
    const PeerEntry& holder = *old->second;
    if (holder.home && holder.home->ip == ip &&
        now - holder.home->last_seen < kPeerForgottenAfter) {
      returning = holder.home;
    } else {
      // Another address speaks for this machine: a stranger's goodbye, or its replay of the
      // machine's words, must not count while the machine itself is heard.
      if (!may_take_from(holder, ip, listed, now)) return false;
      if (holder.settled) {
        auto settled_there = std::make_shared<PeerEntry>(holder);
        settled_there->home.reset();
        home = std::move(settled_there);
      } else {
        home = holder.home;
      }
      if (home && !home->msg.inst.empty() && home->msg.inst == msg.inst) {
        settles_not_before = home->last_seen + kPeerForgottenAfter;
      }
    }
    table.erase(old);
    old = table.end();
  }
  if (old == table.end() && table.size() >= kMaxPeerEntries) {
    const auto drop = entry_to_drop(table, listed, listed.lists(ip));
    if (drop == table.end()) return false;
    table.erase(drop);
  }
  BackupInstant since = now;
  bool settled = false;
  const PeerEntry* heard_before = returning            ? returning.get()
                                  : old != table.end() ? old->second.get()
                                                       : nullptr;
  if (heard_before) {
    const PeerEntry& before = *heard_before;
    settled = before.settled;
    settles_not_before = before.settles_not_before;
    home = before.home;
    // The same process back from a silence (held, or its announcements lost for a while) after
    // it had settled: it is the machine it was, and its backup gives its targets back at once.
    const bool back_from_silence = !before.msg.bye && !before.msg.inst.empty() &&
                                   before.msg.inst == msg.inst &&
                                   peer_stable(before, before.last_seen);
    if (!msg.bye && (peer_alive(before, now) || back_from_silence)) since = before.since;
  }
  auto entry = std::make_shared<PeerEntry>();
  entry->claims = claims ? std::move(claims) : make_peer_claims(msg);
  entry->msg = std::move(msg);
  entry->last_seen = now;
  entry->since = since;
  entry->id = id;
  entry->ip = std::move(ip);
  entry->settles_not_before = settles_not_before;
  entry->home = std::move(home);
  entry->settled = settled || (peer_alive(*entry, now) && peer_stable(*entry, now));
  table[id] = std::move(entry);
  return true;
}

bool forget_silent_peers(PeerMap& table, BackupInstant now) {
  return std::erase_if(table, [now](const auto& item) {
           return now - item.second->last_seen >= kPeerForgottenAfter;
         }) > 0;
}

std::shared_ptr<const PeerMap> peer_table_snapshot() {
  return peer_table().table.load();
}

PeerMap peer_table_copy() {
  return *peer_table_snapshot();
}

namespace {

constexpr BackupClock::rep kNotHeard = std::numeric_limits<BackupClock::rep>::min();
// Read by the clock thread for every cue message without a lock.
std::atomic<BackupClock::rep>& heard_until_ticks() {
  static std::atomic<BackupClock::rep> ticks{kNotHeard};
  return ticks;
}

}  // namespace

void set_heard_until(std::optional<BackupInstant> instant) {
  heard_until_ticks().store(instant ? instant->time_since_epoch().count() : kNotHeard);
}

BackupInstant life_judged_at(BackupInstant now) {
  const BackupClock::rep ticks = heard_until_ticks().load();
  if (ticks == kNotHeard) return now;
  const BackupInstant heard{BackupClock::duration(ticks)};
  if (heard >= now || now - heard > kHeardLagBound) return now;
  return heard;
}

std::optional<uint64_t> peek_peer_id(std::string_view bytes) {
  constexpr std::string_view kKey = "\"id\"";
  const size_t key = bytes.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  size_t at = key + kKey.size();
  const auto skip_space = [&] {
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n')) {
      ++at;
    }
  };
  skip_space();
  if (at >= bytes.size() || bytes[at] != ':') return std::nullopt;
  ++at;
  skip_space();
  if (at >= bytes.size() || bytes[at] != '"') return std::nullopt;
  const size_t end = bytes.find('"', ++at);
  if (end == std::string_view::npos) return std::nullopt;
  return parse_hex_u64(bytes.substr(at, end - at));
}

bool PeerTriage::keeps_priority(std::string_view bytes, const std::string& ip) const {
  if (std::find(listed_ips.begin(), listed_ips.end(), ip) != listed_ips.end()) return true;
  const auto id = peek_peer_id(bytes);
  if (!id || !table) return false;
  const auto found = table->find(*id);
  if (found == table->end()) return false;
  const PeerEntry& entry = *found->second;
  return (entry.ip == ip && entry.settled) || (entry.home && entry.home->ip == ip);
}

PeerTriage peer_triage() {
  PeerTriage triage;
  triage.table = peer_table_snapshot();
  std::lock_guard guard(peer_table().lock);
  triage.listed_ips = peer_table().listed.ips;
  return triage;
}

void peer_table_clear() {
  set_heard_until(std::nullopt);
  std::lock_guard guard(peer_table().lock);
  peer_table().table.store(std::make_shared<const PeerMap>());
  peer_table().parked.clear();
  peer_table().listed.ids.clear();
}

void set_listed_peer_ips(std::vector<std::string> ips) {
  std::lock_guard guard(peer_table().lock);
  ListedPeers& listed = peer_table().listed;
  std::erase_if(listed.ids, [&ips](const auto& bound) {
    return std::find(ips.begin(), ips.end(), bound.first) == ips.end();
  });
  listed.ips = std::move(ips);
}

void peer_table_park() {
  std::lock_guard guard(peer_table().lock);
  PeerTableSlot& slot = peer_table();
  slot.parked = *slot.table.load();
  slot.table.store(std::make_shared<const PeerMap>());
}

void peer_table_unpark() {
  std::lock_guard guard(peer_table().lock);
  PeerTableSlot& slot = peer_table();
  PeerMap table = *slot.table.load();
  for (auto& [id, parked] : slot.parked) {
    auto it = table.find(id);
    if (it == table.end()) {
      if (table.size() < kMaxPeerEntries) table.emplace(id, std::move(parked));
      continue;
    }
    // A datagram the network thread took in while backup was going off and on started a new
    // presence in the emptied table; the peer was never silent for 400 ms, so its presence goes
    // on from where the parked entry had it. From another address while the parked machine was
    // still alive, the datagram was not the machine's own: the parked entry stands.
    const PeerEntry& fresh = *it->second;
    if (!peer_alive(*parked, fresh.last_seen)) continue;
    if (fresh.ip != parked->ip) {
      it->second = std::move(parked);
      continue;
    }
    if (!fresh.msg.bye && parked->since < fresh.since) {
      auto carried = std::make_shared<PeerEntry>(fresh);
      carried->since = parked->since;
      carried->settled = carried->settled || parked->settled;
      it->second = std::move(carried);
    }
  }
  slot.table.store(std::make_shared<const PeerMap>(std::move(table)));
  slot.parked.clear();
}

std::vector<uint64_t> alive_peer_ids(BackupInstant now) {
  std::vector<uint64_t> ids;
  // Held by name: a temporary's table could be let go by a datagram during the loop.
  const auto table = peer_table_snapshot();
  for (const auto& [id, entry] : *table) {
    if (peer_alive(*entry, now)) ids.push_back(id);
  }
  return ids;
}

void peer_table_forget_silent(BackupInstant now) {
  std::shared_ptr<const PeerMap> replaced;
  std::lock_guard guard(peer_table().lock);
  PeerTableSlot& slot = peer_table();
  PeerMap table = *slot.table.load();
  if (forget_silent_peers(table, now)) {
    replaced = slot.table.exchange(std::make_shared<const PeerMap>(std::move(table)));
  }
}

namespace {

void handle_datagram(std::string_view bytes, const std::string& source_ip, BackupInstant now,
                     bool only_while_on) {
  PeerIdentity& identity = peer_identity();
  std::vector<uint64_t> earlier_ids;
  {
    std::lock_guard guard(identity.lock);
    earlier_ids = identity.earlier_ids;
  }
  const uint64_t my_id = machine_id();
  PeerCheck check = check_peer_datagram(bytes, backup_config_snapshot().group, my_id,
                                        hex16(instance_id()), earlier_ids);
  switch (check.outcome) {
    case PeerCheck::Outcome::Drop:
      return;
    case PeerCheck::Outcome::IdClash: {
      // Anyone on the network can send this machine's id with an instance of its own; renewing
      // at every such datagram would make this machine a new one to its peers again and again.
      std::lock_guard guard(identity.lock);
      if (identity.renewed_at && now - *identity.renewed_at < kIdRenewalEvery) return;
      identity.renewed_at = now;
      identity.earlier_ids.push_back(my_id);
      if (identity.earlier_ids.size() > kMaxEarlierIds) {
        identity.earlier_ids.erase(identity.earlier_ids.begin());
      }
      renew_machine_id();
      return;
    }
    case PeerCheck::Outcome::Accept:
      break;
  }
  // The claims are indexed before the lock is taken: the clock thread takes the same lock for
  // every cue message and must never wait for a sort.
  // The table replaced is let go after the lock: the entry the datagram replaces dies with it.
  auto claims = make_peer_claims(check.msg);
  std::shared_ptr<const PeerMap> replaced;
  {
    std::lock_guard guard(peer_table().lock);
    // Read under the table's lock: switching off parks the table under it after clearing the
    // flag, so either this store comes first and is parked with the rest, or it sees backup off.
    if (only_while_on && !backup_enabled()) return;
    PeerTableSlot& slot = peer_table();
    PeerMap table = *slot.table.load();
    if (!store_peer(table, std::move(check.msg), check.id, source_ip, now, std::move(claims),
                    slot.listed)) {
      return;  // from elsewhere, or no room: the table stays as it was
    }
    if (slot.listed.lists(source_ip)) slot.listed.ids[source_ip] = check.id;
    replaced = slot.table.exchange(std::make_shared<const PeerMap>(std::move(table)));
  }
}

}  // namespace

void handle_peer_datagram(std::string_view bytes, const std::string& source_ip, BackupInstant now) {
  handle_datagram(bytes, source_ip, now, false);
}

void take_peer_datagram(std::string_view bytes, const std::string& source_ip, BackupInstant now) {
  handle_datagram(bytes, source_ip, now, true);
}

void reset_peer_identity_for_test() {
  PeerIdentity& identity = peer_identity();
  std::lock_guard guard(identity.lock);
  identity.earlier_ids.clear();
  identity.renewed_at.reset();
}

}  // namespace orv
