// The show's identity between machines: a fingerprint of the show text without what each
// machine keeps for itself, this machine's announced show hash (with the alias that makes a
// machine that applied a leader's show announce the leader's hash), and the percent encoding of
// the group in show requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// 0: not computed.
extern std::atomic<uint64_t> show_hash_cache;

// 0 when the text holds no "project" object; a computed 0 becomes 1.
uint64_t show_fingerprint(std::string_view light);
// The compact, key-sorted JSON the fingerprint hashes (exposed for tests); empty when the text
// holds no "project" object.
std::string canonical_show_json(std::string_view light);
uint64_t my_show_hash();
uint64_t alias_show_hash(uint64_t fingerprint);
// The next stored texts count as the applied leader show `leader_hash` (backup_applied).
void set_show_alias_pending(uint64_t leader_hash);
// Run by the session store with every new light text before it replaces the current one.
void refresh_show_hash(std::string_view light);
// The same with the backup switch given (tests).
void refresh_show_hash(std::string_view light, bool backup_on);
std::string percent_encode(std::string_view text);

void reset_show_hash_for_test();

}  // namespace orv
