#include "backup/peers.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>

#include "backup/config.h"
#include "base/json_read.h"
#include "base/json_record.h"
#include "base/json_write.h"

namespace orv {
namespace {

using Json = jr::Json;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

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

struct PeerTableSlot {
  std::mutex lock;
  PeerMap table;
  PeerMap parked;  // the table as it was when backup went off
};
PeerTableSlot& peer_table() {
  static PeerTableSlot slot;
  return slot;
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
  auto parsed = parse_json_rejecting_repeats(bytes);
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

bool peer_alive(const PeerEntry& entry, BackupInstant now) {
  if (entry.msg.bye) return false;
  return now - entry.last_seen < kPeerAliveFor;  // a later last_seen counts as just heard
}

bool peer_stable(const PeerEntry& entry, BackupInstant now) {
  return now - entry.since >= kPeerStableAfter;
}

PeerCheck check_peer_datagram(std::string_view bytes, std::string_view group, uint64_t my_id,
                              std::string_view my_inst) {
  PeerCheck check;
  auto msg = read_peer_msg(bytes);
  if (!msg || msg->m != kPeerMarker || msg->g != group) return check;
  auto id = parse_hex_u64(msg->id);  // not trimmed
  if (!id || *id == 0) return check;
  if (*id == my_id) {
    // Our own announcement back by broadcast changes nothing; the same id from another
    // process means two machines share it.
    if (!msg->inst.empty() && msg->inst != my_inst) check.outcome = PeerCheck::Outcome::IdClash;
    return check;
  }
  check.outcome = PeerCheck::Outcome::Accept;
  check.msg = std::move(*msg);
  check.id = *id;
  return check;
}

void store_peer(PeerMap& table, PeerMsg msg, uint64_t id, std::string ip, BackupInstant now) {
  BackupInstant since = now;
  if (auto old = table.find(id); old != table.end() && peer_alive(old->second, now) && !msg.bye) {
    since = old->second.since;
  }
  table[id] = PeerEntry{std::move(msg), now, since, id, std::move(ip)};
  std::erase_if(table, [now](const auto& item) {
    return now - item.second.last_seen >= kPeerForgottenAfter;
  });
}

std::map<uint64_t, PeerEntry> peer_table_copy() {
  std::lock_guard guard(peer_table().lock);
  return peer_table().table;
}

void peer_table_clear() {
  std::lock_guard guard(peer_table().lock);
  peer_table().table.clear();
  peer_table().parked.clear();
}

void peer_table_park() {
  std::lock_guard guard(peer_table().lock);
  PeerTableSlot& slot = peer_table();
  slot.parked = std::move(slot.table);
  slot.table.clear();
}

void peer_table_unpark() {
  std::lock_guard guard(peer_table().lock);
  PeerTableSlot& slot = peer_table();
  for (auto& [id, parked] : slot.parked) {
    auto it = slot.table.find(id);
    if (it == slot.table.end()) {
      slot.table.emplace(id, std::move(parked));
      continue;
    }
    // A datagram the network thread took in while backup was going off and on started a new
    // presence in the emptied table; the peer was never silent for 400 ms, so its presence goes
    // on from where the parked entry had it.
    PeerEntry& fresh = it->second;
    if (!fresh.msg.bye && peer_alive(parked, fresh.last_seen)) {
      fresh.since = std::min(fresh.since, parked.since);
    }
  }
  slot.parked.clear();
}

std::vector<uint64_t> alive_peer_ids(BackupInstant now) {
  std::vector<uint64_t> ids;
  std::lock_guard guard(peer_table().lock);
  for (const auto& [id, entry] : peer_table().table) {
    if (peer_alive(entry, now)) ids.push_back(id);
  }
  return ids;
}

void handle_peer_datagram(std::string_view bytes, const std::string& source_ip, BackupInstant now) {
  PeerCheck check = check_peer_datagram(bytes, backup_config_snapshot().group, machine_id(),
                                        hex16(instance_id()));
  switch (check.outcome) {
    case PeerCheck::Outcome::Drop:
      return;
    case PeerCheck::Outcome::IdClash:
      renew_machine_id();
      return;
    case PeerCheck::Outcome::Accept:
      break;
  }
  std::lock_guard guard(peer_table().lock);
  store_peer(peer_table().table, std::move(check.msg), check.id, source_ip, now);
}

}  // namespace orv
