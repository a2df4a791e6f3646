#include "timecode/send_path.h"

#include "backup/backup.h"
#include "osc_engine/osc_sender.h"

namespace orv {
namespace {

struct ThreadValues {
  int64_t firing_stamp = kNoFiringStamp;
  int64_t strict_tolerance = 5;
  uint32_t tick_sent = 0;
  uint32_t tick_held = 0;
};
thread_local ThreadValues t_values;

}  // namespace

void OscWire::send(const SchedMsg& msg) {
  (void)send_osc(msg.host, msg.port, msg.address, msg.args);
}

OscWire& osc_wire() {
  static OscWire wire;
  return wire;
}

EngineOutput& live_output() {
  static SendPathOutput output(osc_wire());
  return output;
}

void send_sched_msg(const SchedMsg& msg, EngineOutput& wire) {
  if (backup_enabled()) {
    switch (backup_send_decision(msg, firing_stamp())) {
      case BackupSend::Send:
        ++t_values.tick_sent;
        break;
      case BackupSend::Skip:
      case BackupSend::Hold:
        ++t_values.tick_held;
        return;
      case BackupSend::Drop:
        return;
    }
  }
  wire.send(msg);
}

std::optional<int64_t> firing_stamp() {
  if (t_values.firing_stamp == kNoFiringStamp) return std::nullopt;
  return t_values.firing_stamp;
}

void set_firing_stamp(std::optional<int64_t> stamp) {
  t_values.firing_stamp = stamp.value_or(kNoFiringStamp);
}

int64_t strict_tolerance() {
  return t_values.strict_tolerance;
}

void set_strict_tolerance(int64_t frames) {
  t_values.strict_tolerance = frames;
}

uint32_t tick_sent() {
  return t_values.tick_sent;
}

uint32_t tick_held() {
  return t_values.tick_held;
}

void begin_thread_tick(int64_t abs_frame) {
  t_values.firing_stamp = abs_frame;
  t_values.tick_sent = 0;
  t_values.tick_held = 0;
}

}  // namespace orv
