// Placeholder: replaced by the backup status.
#include "backup/status.h"

namespace orv {
SourceState local_source_state() {
  return {};
}
std::optional<PeerEntry> pick_leader(BackupInstant) {
  return std::nullopt;
}
std::string build_backup_status() {
  return "{}";
}
void backup_set_folder(std::optional<std::string>) {}
std::optional<std::string> playing_folder() {
  return std::nullopt;
}
}  // namespace orv
