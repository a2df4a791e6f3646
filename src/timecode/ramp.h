// Ramps: one numeric OSC parameter driven along keyframes over the item's window.
#pragma once

#include <cstdint>
#include <optional>

#include "cue_sched/schedule.h"
#include "timecode/engine.h"

namespace orv {

// The value to send at fraction t of the ramp, or nothing (no keyframes, or not a finite value).
std::optional<double> ramp_value(const SchedRamp& ramp, double t);

// Evaluates the ramp at t and, when the value moved enough since the last one sent (0.0005 for
// floats, any change for integers), records it and sends one message per target.
void ramp_step(CueEngineState& state, const SchedRamp& ramp, double t,
               EngineOutput& out = live_output());
// The self test's twin: the same bookkeeping, counting the messages instead of sending them.
void ramp_step_dry(CueEngineState& state, const SchedRamp& ramp, double t, uint32_t& counter);

}  // namespace orv
