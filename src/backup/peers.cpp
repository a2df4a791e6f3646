// Placeholder: replaced by the announcement reader and writer.
#include "backup/peers.h"

namespace orv {
std::string write_peer_msg(const PeerMsg&) {
  return "{}";
}
std::optional<PeerMsg> read_peer_msg(std::string_view) {
  return std::nullopt;
}
bool peer_alive(const PeerEntry&, BackupInstant) {
  return false;
}
bool peer_stable(const PeerEntry&, BackupInstant) {
  return false;
}
std::map<uint64_t, PeerEntry> peer_table_copy() {
  return {};
}
void peer_table_clear() {}
std::vector<uint64_t> alive_peer_ids(BackupInstant) {
  return {};
}
void handle_peer_datagram(std::string_view, const std::string&, BackupInstant) {}
}  // namespace orv
