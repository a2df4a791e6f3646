// Where the LTC reader meets the cue engine: one LTC position becomes one engine tick of the
// folder that holds it, and a halt of the timecode stops the followed clips where it halted.
// Every function works on the LTC reader's own engine state and is called on its thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cue_sched/schedule.h"
#include "timecode/engine.h"

namespace orv {

// The folder that holds the absolute show frame `frame`: the one with the greatest offset at or
// before it (all offsets equal: the preferred folder whatever the frame; none before it: the
// smallest offset), ties broken by the preferred list, then by folder order. Null without
// folders.
const SchedFolder* pick_ltc_folder(const Schedule& schedule, int64_t frame);

// One LTC position (absolute frames, compensation applied) as an engine tick of the folder that
// holds it, run by tick_source_frame. `force` makes a forward move a jump; `at` is when the
// position was true; `speed` is the source's rate (1.0 nominal); `smoothed` a position from the
// reader's lock, used for the sub-frame when it is close to the position. Without a folder
// everything held is released. Nothing when the tick has nothing to report.
std::optional<CueReport> engine_tick_ltc(CueEngineState& state,
                                         const std::shared_ptr<const Schedule>& schedule,
                                         double position, bool force, EngineInstant at,
                                         double speed, std::optional<double> smoothed,
                                         EngineOutput& out = live_output(),
                                         const EngineEnv& env = {});

// The timecode halted at `position`: stops the running followed clips of the folder the state
// last ran at their place for that position. The stopped ids in byte order (also kept in
// paused_follows).
std::vector<std::string> engine_stop(CueEngineState& state, const Schedule& schedule,
                                     double position, EngineOutput& out = live_output(),
                                     EngineInstant now = engine_now());

// A float as a frame count: saturated to the 64-bit range, not-a-number as 0.
int64_t saturating_frame(double value);

}  // namespace orv
