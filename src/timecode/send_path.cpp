#include "timecode/send_path.h"

#include <atomic>

#include "osc_engine/osc_sender.h"
#include "timecode/send_gate.h"

namespace orv {
namespace {

struct ThreadValues {
  int64_t firing_stamp = kNoFiringStamp;
  uint32_t tick_sent = 0;
  uint32_t tick_held = 0;
};
thread_local ThreadValues t_values;

std::atomic<SendGate*> g_send_gate{nullptr};

}  // namespace

void OscWire::send(const SchedMsg& msg) {
  // A time source's cue goes out from its own thread when nothing waits in the sender's queue.
  (void)send_osc_now(msg.host, msg.port, msg.address, msg.args);
}

OscWire& osc_wire() {
  static OscWire wire;
  return wire;
}

EngineOutput& live_output() {
  static SendPathOutput output(osc_wire());
  return output;
}

void install_send_gate(SendGate* gate) {
  g_send_gate.store(gate, std::memory_order_release);
}

SendGate* installed_send_gate() {
  return g_send_gate.load(std::memory_order_acquire);
}

void send_sched_msg(const SchedMsg& msg, EngineOutput& wire) {
  SendGate* gate = installed_send_gate();
  if (gate && gate->enabled()) {
    switch (gate->decide(msg, firing_stamp())) {
      case SendDecision::Send:
        ++t_values.tick_sent;
        break;
      case SendDecision::Skip:
      case SendDecision::Hold:
        ++t_values.tick_held;
        return;
      case SendDecision::Drop:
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

uint32_t tick_sent() {
  return t_values.tick_sent;
}

uint32_t tick_held() {
  return t_values.tick_held;
}

void begin_source_tick(int64_t show_frame) {
  t_values.firing_stamp = show_frame;
  t_values.tick_sent = 0;
  t_values.tick_held = 0;
  if (SendGate* gate = installed_send_gate()) gate->tick_begin(show_frame);
}

uint32_t end_source_tick(int64_t show_frame) {
  if (SendGate* gate = installed_send_gate()) {
    gate->tick_end(show_frame, t_values.tick_sent, t_values.tick_held);
  }
  return t_values.tick_held;
}

}  // namespace orv
