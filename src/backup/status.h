// What the backup panel shows: this machine's time source as the peers see it, the leader it
// follows, and the whole status object of the "backup_status" command and "backup-peers" event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backup/peers.h"

namespace orv {

struct SourceState {
  std::string src = "off";  // "ltc", "clock" or "off"
  int64_t pos = 0;
  uint64_t fps = 0;
  bool chasing = false;
  bool running = false;
};
// Chasing over LTC needs an update of the live LTC state less than 150 ms before `now`.
SourceState local_source_state(BackupInstant now);
SourceState local_source_state();

// The best-ranked alive peer that ranks before this machine: roles 0 and above 3 count as 1
// and 3, then the lower id ranks first.
std::shared_ptr<const PeerEntry> pick_leader(BackupInstant now);

// The status object as compact JSON, keys in byte order at every depth.
std::string build_backup_status(BackupInstant now);
std::string build_backup_status();

// The folder the front end plays, announced as "fo".
void backup_set_folder(std::optional<std::string> folder);
std::optional<std::string> playing_folder();

}  // namespace orv
