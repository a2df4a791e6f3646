// The "backup-net" thread: announces this machine, reads its peers, replays held messages,
// detects takeovers, reports peer changes and starts show fetches.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/peers.h"

namespace orv {

// The announcement this machine would send now.
PeerMsg build_announcement(bool bye, BackupInstant now);
// Where announcements go: broadcast addresses, 255.255.255.255 and the configured peers (host
// names from the resolver thread's last answer), sorted and without repeats.
std::vector<std::string> announce_destinations();
// Builds and sends one announcement with the socket `fd`.
void send_announce(int fd, bool bye);
// backup_leave's goodbyes: three announcements with bye set through the thread's socket.
void send_goodbyes();

// Body of the "backup-net" thread; never returns.
[[noreturn]] void backup_net_main();

}  // namespace orv
