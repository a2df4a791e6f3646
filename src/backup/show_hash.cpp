#include "backup/show_hash.h"

#include <array>
#include <mutex>

#include "backup/config.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "project_io/current_light.h"

namespace orv {

std::atomic<uint64_t> show_hash_cache{0};

namespace {

// Project documents nest a handful of levels; the bound keeps the canonical writer's recursion
// far from the end of the stack whatever a text holds.
constexpr size_t kMaxShowNesting = 512;

// What every machine keeps for itself inside the show: its own panels, inputs, view and
// devices. Two machines holding one show differ in these and nothing else.
constexpr std::array<const char*, 6> kLocalProjectKeys = {
    "savedAt", "panels", "activeFolderId", "oscInputs", "offsetFrames", "tracks"};
constexpr std::array<const char*, 8> kLocalLtcKeys = {
    "audioInput",     "inputDeviceId",    "channel",      "audioOutput",
    "outputDeviceId", "multitrackEnable", "oscInputPort", "oscInputIp"};

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t hash = kFnvOffset;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

enum class AliasState { Off, Pending, Recorded };

struct ShowHashAlias {
  std::mutex mutex;
  uint64_t leader_hash = 0;
  uint64_t recorded_fingerprint = 0;
  AliasState state = AliasState::Off;
};

ShowHashAlias& show_hash_alias() {
  static ShowHashAlias alias;
  return alias;
}

}  // namespace

std::string canonical_show_json(std::string_view light) {
  std::optional<jr::Json> value = jr::parse_json_bounded(light, kMaxShowNesting);
  if (!value || !value->is_object()) return {};
  auto project = value->find("project");
  if (project == value->end() || !project->is_object()) return {};
  jr::Json& show = *project;
  for (const char* key : kLocalProjectKeys) show.erase(key);
  if (auto ltc = show.find("ltc"); ltc != show.end() && ltc->is_object()) {
    for (const char* key : kLocalLtcKeys) ltc->erase(key);
  }
  // The shared writer is the canonical form: members in byte order of their keys at every
  // depth, integers as read, other numbers in their shortest round-trip digits ("1000.0").
  std::string out;
  json_write_value(out, show);
  return out;
}

uint64_t show_fingerprint(std::string_view light) {
  const std::string canonical = canonical_show_json(light);
  if (canonical.empty()) return 0;
  const uint64_t hash = fnv1a64(canonical);
  return hash == 0 ? 1 : hash;
}

uint64_t alias_show_hash(uint64_t fingerprint) {
  ShowHashAlias& alias = show_hash_alias();
  std::lock_guard lock(alias.mutex);
  switch (alias.state) {
    case AliasState::Off:
      return fingerprint;
    case AliasState::Pending:
      alias.recorded_fingerprint = fingerprint;
      alias.state = AliasState::Recorded;
      return alias.leader_hash;
    case AliasState::Recorded:
      if (fingerprint == alias.recorded_fingerprint) return alias.leader_hash;
      alias.state = AliasState::Off;
      return fingerprint;
  }
  return fingerprint;
}

void set_show_alias_pending(uint64_t leader_hash) {
  ShowHashAlias& alias = show_hash_alias();
  std::lock_guard lock(alias.mutex);
  alias.leader_hash = leader_hash;
  alias.state = AliasState::Pending;
}

uint64_t my_show_hash() {
  if (const uint64_t cached = show_hash_cache.load(); cached != 0) return cached;
  const std::optional<std::string> light = read_current_light();
  if (!light) {
    show_hash_cache.store(0);
    return 0;
  }
  const uint64_t fingerprint = show_fingerprint(*light);
  const uint64_t hash = fingerprint != 0 ? alias_show_hash(fingerprint) : 0;
  show_hash_cache.store(hash);
  return hash;
}

void refresh_show_hash(std::string_view light, bool backup_on) {
  // With backup off nobody announces the hash: it is computed afresh once backup is on.
  show_hash_cache.store(backup_on ? alias_show_hash(show_fingerprint(light)) : 0);
}

void refresh_show_hash(std::string_view light) {
  refresh_show_hash(light, backup_enabled());
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHexUpper[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                       byte == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHexUpper[byte >> 4];
      out += kHexUpper[byte & 0xF];
    }
  }
  return out;
}

void reset_show_hash_for_test() {
  {
    ShowHashAlias& alias = show_hash_alias();
    std::lock_guard lock(alias.mutex);
    alias.leader_hash = 0;
    alias.recorded_fingerprint = 0;
    alias.state = AliasState::Off;
  }
  show_hash_cache.store(0);
}

}  // namespace orv
