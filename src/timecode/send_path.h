// The one way the cue engine sends an OSC message, on either time source, and the values each
// time-source thread keeps for its own ticks.
//
// The engine hands every message to an EngineOutput (timecode/send_gate.h). The live output runs
// send_sched_msg: the installed send gate while it is on, the per-thread counters, then the wire
// (the OSC sender). Tests and benchmarks hand the engine an output that records or counts
// instead.
#pragma once

#include <cstdint>
#include <optional>

#include "cue_sched/schedule.h"
#include "timecode/send_gate.h"

namespace orv {

// Hands the message to the OSC sender without waiting for the network (send_osc_now: sent at
// once from the calling thread when nothing is queued before it, else queued for "osc-send").
// False when the sender refused it (a bad host, port or address, no sender).
class OscWire final : public EngineOutput {
 public:
  bool send(const SchedMsg& msg) override;
};
OscWire& osc_wire();

// Counts messages and sends nothing: the self test's dry run and the benchmarks.
class CountingOutput final : public EngineOutput {
 public:
  explicit CountingOutput(uint32_t& counter) : counter_(counter) {}
  bool send(const SchedMsg&) override {
    ++counter_;
    return true;
  }

 private:
  uint32_t& counter_;
};

// The send gate's word, then the wire. No result: a refused or held message is no failure of
// the engine.
void send_sched_msg(const SchedMsg& msg, EngineOutput& wire);
inline void send_sched_msg(const SchedMsg& msg) {
  send_sched_msg(msg, osc_wire());
}

// An output that runs send_sched_msg in front of a wire (the OSC sender unless told otherwise).
class SendPathOutput final : public EngineOutput {
 public:
  explicit SendPathOutput(EngineOutput& wire = osc_wire()) : wire_(wire) {}
  bool send(const SchedMsg& msg) override {
    send_sched_msg(msg, wire_);
    return true;
  }

 private:
  EngineOutput& wire_;
};
// The output the time sources tick with: the send path to the OSC sender.
EngineOutput& live_output();

// ------------------------------------------------ per-thread values of a time source
// Each time-source thread (the clock, the LTC reader, the self test) has its own copies, so two
// sources ticking at once never mix their frames or counts. The frames stay per-thread values
// rather than arguments of EngineOutput::send: the send path reads them for the gate behind an
// interface that outputs of tests and benchmarks implement with the message alone.

// The absolute show frame of the cue whose messages are being sent; the engine sets it around
// the sends of one cue and clears it afterwards.
std::optional<int64_t> message_frame();
void set_message_frame(std::optional<int64_t> frame);
// The absolute show frame of the tick now running on this thread (kept between ticks).
std::optional<int64_t> tick_frame();
// The frame a message sent now carries: message_frame when set, else tick_frame, else none.
std::optional<int64_t> current_message_frame();

// Messages of this thread that went out, and that the gate skipped or held, since the last
// begin_source_tick.
uint32_t tick_sent();
uint32_t tick_unsent();

// Around every tick of a time source, on its thread (tick_source_frame in timecode/engine.h runs
// both). The begin: the thread's tick frame becomes the tick's absolute show frame, its counts
// start again at 0 and the installed gate hears of the tick.
void begin_source_tick(int64_t show_frame);
// The end: the gate hears of it; returns the count skipped or held.
uint32_t end_source_tick(int64_t show_frame);

}  // namespace orv
