// Ramps: one numeric OSC parameter driven along keyframes over the item's window.
#pragma once

#include <cstdint>
#include <optional>

#include "cue_sched/schedule.h"
#include "timecode/engine.h"

namespace orv {

// The value to send at `progress` (0..1) through the ramp's window, or nothing (no keyframes, or
// not a finite value).
std::optional<double> ramp_value(const SchedRamp& ramp, double progress);

// Evaluates the ramp at `progress` and, when the value moved enough since the last one sent
// (0.0005 for floats, any change for integers), records it and sends one message per target.
void ramp_step(CueEngineState& state, const SchedRamp& ramp, double progress,
               EngineOutput& out = live_output());
// The self test's twin: the same bookkeeping, counting the messages instead of sending them.
void ramp_step_dry(CueEngineState& state, const SchedRamp& ramp, double progress,
                   uint32_t& counter);

}  // namespace orv
