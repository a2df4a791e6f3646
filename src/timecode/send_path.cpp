/*
 * Takes a cue message from the engine to the OSC sender, asking the installed gate on the way. The
 * gate pointer is shared by all threads, while frames and counts are thread-local, so
 * begin_source_tick, the sends and end_source_tick of one tick must run on the same thread.
 */
#include "timecode/send_path.h"

#include <atomic>
#include <limits>

#include "osc_engine/osc_sender.h"

namespace orv {
namespace {

// Absent frames are kept as the smallest 64-bit value, so the values stay plain words.
constexpr int64_t kNoFrame = std::numeric_limits<int64_t>::min();

struct ThreadValues {
  int64_t message_frame = kNoFrame;
  int64_t tick_frame = kNoFrame;
  uint32_t tick_sent = 0;
  uint32_t tick_unsent = 0;
};
thread_local ThreadValues t_values;

std::atomic<SendGate*> g_send_gate{nullptr};

std::optional<int64_t> present(int64_t frame) {
  if (frame == kNoFrame) return std::nullopt;
  return frame;
}

}  // namespace

bool OscWire::send(const SchedMsg& msg) {
  // A time source's cue goes out from its own thread when nothing waits in the sender's queue.
  return send_osc_now(msg.host, msg.port, msg.address, msg.args).ok();
}

OscWire& osc_wire() {
  static OscWire wire;
  return wire;
}

EngineOutput& live_output() {
  // The wire is constructed while this argument is evaluated, so it exists before the output that
  // keeps a reference to it.
  static SendPathOutput output(osc_wire());
  return output;
}

void install_send_gate(SendGate* gate) {
  // Pairs with the acquire load in installed_send_gate: a thread that sees the pointer also sees
  // everything written to the gate before it was installed.
  g_send_gate.store(gate, std::memory_order_release);
}

SendGate* installed_send_gate() {
  return g_send_gate.load(std::memory_order_acquire);
}

void send_sched_msg(const SchedMsg& msg, EngineOutput& wire) {
  SendGate* gate = installed_send_gate();
  // On this path the counters stay untouched, so tick_sent does not include messages sent without
  // an enabled gate.
  if (!gate || !gate->enabled()) {
    (void)wire.send(msg);
    return;
  }
  // The gate itself hands the message to the wire when it decides on Send; sending again here
  // would put it out twice.
  switch (gate->deliver(msg, current_message_frame(), wire)) {
    case SendDecision::Send:
      ++t_values.tick_sent;
      break;
    case SendDecision::Skip:
    case SendDecision::Hold:
      ++t_values.tick_unsent;
      break;
    case SendDecision::Drop:
      break;
  }
}

std::optional<int64_t> message_frame() {
  return present(t_values.message_frame);
}

void set_message_frame(std::optional<int64_t> frame) {
  t_values.message_frame = frame.value_or(kNoFrame);
}

std::optional<int64_t> tick_frame() {
  return present(t_values.tick_frame);
}

std::optional<int64_t> current_message_frame() {
  if (t_values.message_frame != kNoFrame) return t_values.message_frame;
  return present(t_values.tick_frame);
}

uint32_t tick_sent() {
  return t_values.tick_sent;
}

uint32_t tick_unsent() {
  return t_values.tick_unsent;
}

void begin_source_tick(int64_t show_frame) {
  t_values.tick_frame = show_frame;
  t_values.tick_sent = 0;
  t_values.tick_unsent = 0;
  if (SendGate* gate = installed_send_gate()) gate->tick_begin(show_frame);
}

uint32_t end_source_tick(int64_t show_frame) {
  // An installed gate is asked even while it is not enabled, and its figure replaces the thread's
  // own count.
  if (SendGate* gate = installed_send_gate()) return gate->tick_end(show_frame);
  return t_values.tick_unsent;
}

}  // namespace orv
