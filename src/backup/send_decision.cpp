// Placeholder: replaced by the send decision.
#include "backup/send_decision.h"

namespace orv {
std::atomic<uint64_t> held_count{0};
std::atomic<uint64_t> replayed_count{0};
std::atomic<int64_t> last_tick_frame{0};
PeerView next_peer_view(const PeerEntry&, BackupInstant) {
  return {};
}
SendView build_send_view(BackupInstant now) {
  SendView v;
  v.now = now;
  return v;
}
SendAnswer decide_send(const SendView&, const std::vector<std::string>&, std::optional<int64_t>) {
  return {};
}
void record_fired_targets(const std::vector<std::string>&, std::optional<int64_t>, BackupInstant,
                          int64_t) {}
std::vector<std::pair<std::string, int64_t>> recent_fired_targets(BackupInstant) {
  return {};
}
void clear_fired_targets() {}
std::string sent_message_key(const std::vector<std::string>&, std::optional<int64_t>,
                             const SchedMsg&) {
  return {};
}
void log_sent_message(std::string, BackupInstant) {}
bool sent_log_holds(std::string_view) {
  return false;
}
size_t held_queue_size() {
  return 0;
}
void clear_held_queue() {}
std::optional<BackupInstant> live_since() {
  return std::nullopt;
}
void set_live_since(std::optional<BackupInstant>) {}
void backup_tick_begin(int64_t) {}
uint32_t backup_tick_end(int64_t) {
  return 0;
}
SendDecision backup_deliver(const SchedMsg& msg, std::optional<int64_t>, EngineOutput& wire) {
  wire.send(msg);
  return SendDecision::Send;
}
size_t replay_held(BackupInstant) {
  return 0;
}
void reset_send_records_for_test() {}
}  // namespace orv
namespace orv {
namespace {
class PlaceholderGate final : public SendGate {
 public:
  bool enabled() const override { return false; }
  SendDecision decide(const SchedMsg&, std::optional<int64_t>) override {
    return SendDecision::Send;
  }
  void tick_begin(int64_t) override {}
  void tick_end(int64_t, uint32_t, uint32_t) override {}
};
}  // namespace
SendGate& backup_send_gate() {
  static PlaceholderGate gate;
  return gate;
}
}  // namespace orv
