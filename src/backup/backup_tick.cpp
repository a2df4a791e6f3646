#include "backup/backup.h"
#include "base/saturating.h"

namespace orv {
namespace {

class BackupGate final : public SendGate {
 public:
  bool enabled() const override { return backup_enabled(); }

  SendDecision decide(const SchedMsg& msg, std::optional<int64_t> firing_stamp) override {
    return backup_send_decision(msg, firing_stamp);
  }

  void tick_begin(int64_t show_frame) override {
    // The peers' record of what this machine fired is cleared on a backward jump once the
    // backup machine keeps one; the announcement is asked for in any case.
    if (add_saturating(show_frame, int64_t{2}) < last_tick_frame.load(std::memory_order_relaxed)) {
      announce_now.store(true, std::memory_order_relaxed);
    }
  }

  void tick_end(int64_t show_frame, uint32_t sent, uint32_t held) override {
    last_tick_frame.store(show_frame, std::memory_order_relaxed);
    if (sent + held != 0) announce_now.store(true, std::memory_order_relaxed);
  }
};

}  // namespace

std::atomic<int64_t> last_tick_frame{0};
std::atomic<bool> announce_now{false};

SendGate& backup_send_gate() {
  static BackupGate gate;
  return gate;
}

SendDecision backup_send_decision(const SchedMsg& /*msg*/, std::optional<int64_t> /*stamp*/) {
  // Peers, their announcements and the held queue come with the backup machine's network
  // side; until then no peer exists, and with no peer every message is this machine's to send.
  return SendDecision::Send;
}

}  // namespace orv
