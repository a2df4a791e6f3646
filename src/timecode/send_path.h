// The one way the cue engine sends an OSC message, on either time source, and the values each
// time-source thread keeps for its own ticks.
//
// The engine hands every message to an EngineOutput. The live output runs send_sched_msg: the
// installed send gate's decision (timecode/send_gate.h) while it is on, the per-thread counters,
// then the wire (the OSC sender). Tests and benchmarks hand the engine an output that records or
// counts instead.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "cue_sched/schedule.h"

namespace orv {

class EngineOutput {
 public:
  virtual ~EngineOutput() = default;
  virtual void send(const SchedMsg& msg) = 0;
};

// Hands the message to the OSC sender without waiting for the network (send_osc_now: sent at
// once from the calling thread when nothing is queued before it, else queued for "osc-send");
// errors of a bad host, port or address are dropped.
class OscWire final : public EngineOutput {
 public:
  void send(const SchedMsg& msg) override;
};
OscWire& osc_wire();

// Counts messages and sends nothing: the self test's dry run and the benchmarks.
class CountingOutput final : public EngineOutput {
 public:
  explicit CountingOutput(uint32_t& counter) : counter_(counter) {}
  void send(const SchedMsg&) override { ++counter_; }

 private:
  uint32_t& counter_;
};

// The send gate's decision, then the wire.
void send_sched_msg(const SchedMsg& msg, EngineOutput& wire);
inline void send_sched_msg(const SchedMsg& msg) {
  send_sched_msg(msg, osc_wire());
}

// An output that runs send_sched_msg in front of a wire (the OSC sender unless told otherwise).
class SendPathOutput final : public EngineOutput {
 public:
  explicit SendPathOutput(EngineOutput& wire = osc_wire()) : wire_(wire) {}
  void send(const SchedMsg& msg) override { send_sched_msg(msg, wire_); }

 private:
  EngineOutput& wire_;
};
// The output the time sources tick with: the send path to the OSC sender.
EngineOutput& live_output();

// ------------------------------------------------ per-thread values of a time source
// Each time-source thread (the clock, the LTC reader, the self test) has its own copies, so two
// sources ticking at once never mix their stamps or counts. The stamp stays a per-thread value
// rather than an argument of EngineOutput::send: the send path reads it for the gate's decision
// behind an interface that outputs of tests and benchmarks implement with the message alone.

// The absolute show frame of the item whose messages are being sent; absent is kept as the
// smallest 64-bit value.
inline constexpr int64_t kNoFiringStamp = std::numeric_limits<int64_t>::min();
std::optional<int64_t> firing_stamp();
void set_firing_stamp(std::optional<int64_t> stamp);

// Messages of this thread that the gate let out, and that it skipped or held, since the last
// begin_source_tick.
uint32_t tick_sent();
uint32_t tick_held();

// Around every tick of a time source, on its thread (tick_source_frame in timecode/engine.h runs
// both). The begin: the thread's stamp becomes the tick's absolute show frame, its counts start
// again at 0 and the installed gate hears of the tick.
void begin_source_tick(int64_t show_frame);
// The end: the gate hears what the tick sent and held; returns the count held.
uint32_t end_source_tick(int64_t show_frame);

}  // namespace orv
