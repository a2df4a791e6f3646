#include "backup/backup.h"
#include "timecode/send_path.h"

namespace orv {

std::atomic<int64_t> last_tick_frame{0};
std::atomic<bool> announce_now{false};

void backup_tick_begin(int64_t abs_frame) {
  // The peers' record of what this machine fired is cleared on a backward jump once the backup
  // machine keeps one; the announcement is asked for in any case.
  if (abs_frame + 2 < last_tick_frame.load(std::memory_order_relaxed)) {
    announce_now.store(true, std::memory_order_relaxed);
  }
  begin_thread_tick(abs_frame);
}

uint32_t backup_tick_end(int64_t abs_frame) {
  last_tick_frame.store(abs_frame, std::memory_order_relaxed);
  if (tick_sent() + tick_held() != 0) announce_now.store(true, std::memory_order_relaxed);
  return tick_held();
}

BackupSend backup_send_decision(const SchedMsg& /*msg*/, std::optional<int64_t> /*stamp*/) {
  // Peers, their announcements and the held queue come with the backup machine's network
  // side; until then no peer exists, and with no peer every message is this machine's to send.
  return BackupSend::Send;
}

}  // namespace orv
