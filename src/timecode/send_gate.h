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

// Where the engine's messages go: the OSC sender, or what a test or benchmark puts there.
class EngineOutput {
 public:
  virtual ~EngineOutput() = default;
  // True when the message was accepted (for the OSC sender: sent or queued); false when it was
  // refused, for example for an invalid target or a stopped sender.
  virtual bool send(const SchedMsg& msg) = 0;
};

// The word on one cue message.
enum class SendDecision : uint8_t {
  Send,  // this machine sent it, and the wire accepted it
  Skip,  // a peer already fired this target near this frame
  Hold,  // another machine is the sender; kept for a takeover
  Drop,  // neither sent nor counted: this machine is leaving, or the wire refused it
};

// Every member runs on the thread of the time source that ticks, possibly on two such threads
// at once (the clock and the LTC reader), and must not block the tick.
class SendGate {
 public:
  virtual ~SendGate() = default;

  // While off, the gate is asked nothing per message and every message goes out.
  virtual bool enabled() const = 0;
  // One message while on: decided, and when this machine is the sender handed to `wire`.
  // `frame` is the message's absolute show frame, absent when the thread has none.
  virtual SendDecision deliver(const SchedMsg& msg, std::optional<int64_t> frame,
                               EngineOutput& wire) = 0;
  // Before every tick of a time source, with the tick's absolute show frame, after the send path
  // has started the thread's tick values.
  virtual void tick_begin(int64_t show_frame) = 0;
  // After that tick: returns how many of its messages were skipped or held.
  virtual uint32_t tick_end(int64_t show_frame) = 0;
};

// Installs the gate every time source's send path asks from now on; null removes it. The
// application installs it once at start-up, before any time source runs; the gate must live
// as long as the process.
void install_send_gate(SendGate* gate);
// The installed gate, or null.
SendGate* installed_send_gate();

}  // namespace orv
