// Placeholder: replaced by the network thread.
#include "backup/net_thread.h"

#include <thread>

namespace orv {
PeerMsg build_announcement(bool, BackupInstant) {
  return {};
}
std::vector<std::string> announce_destinations() {
  return {};
}
void send_announce(int, bool) {}
void send_goodbyes() {}
void backup_net_main() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
}  // namespace orv
