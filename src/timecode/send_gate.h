// The one say another part of the program has over the cue engine's messages: whether each one
// goes out, and what happens around every tick of a time source. The backup machine implements
// it and the application installs it; the engine knows nothing of backup peers.
//
// With no gate installed every message goes out uncounted, as it does while backup is off.
#pragma once

#include <cstdint>
#include <optional>

#include "cue_sched/schedule.h"

namespace orv {

// The word on one cue message.
enum class SendDecision : uint8_t {
  Send,  // this machine sends it
  Skip,  // a peer already fired this target near this frame
  Hold,  // another machine is the sender; kept for a takeover
  Drop,  // this machine is leaving: neither sent nor counted
};

// Every member runs on the thread of the time source that ticks, possibly on two such threads
// at once (the clock and the LTC reader), and must neither block nor allocate on a steady tick.
class SendGate {
 public:
  virtual ~SendGate() = default;

  // While off, the gate is asked nothing per message and every message goes out.
  virtual bool enabled() const = 0;
  // The decision on one message while on. `firing_stamp` is the absolute show frame of the item
  // that sends it, absent for ramps and follow placements.
  virtual SendDecision decide(const SchedMsg& msg, std::optional<int64_t> firing_stamp) = 0;
  // Before every tick of a time source, with the tick's absolute show frame.
  virtual void tick_begin(int64_t show_frame) = 0;
  // After that tick: how many of its messages the gate let out, and how many it skipped or held.
  virtual void tick_end(int64_t show_frame, uint32_t sent, uint32_t held) = 0;
};

// Installs the gate every time source's send path asks from now on; null removes it. The
// application installs it once at start-up, before any time source runs; the gate must live
// as long as the process.
void install_send_gate(SendGate* gate);
// The installed gate, or null.
SendGate* installed_send_gate();

}  // namespace orv
