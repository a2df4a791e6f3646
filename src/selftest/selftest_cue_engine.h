// The self test's "cue engine" check: the real engine, dry (counting instead of sending), over
// a one-clip schedule driven the way the LTC reader drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "cue_sched/schedule.h"
#include "selftest/selftest.h"
#include "timecode/engine.h"

namespace orv {

// One folder "F" at offset 0 holding clip "c" at frame 10 for 5 frames with one message, in
// LTC mode; every other member takes the reader's default.
std::string_view self_test_schedule_document();

// The tick that counts the messages of one frame (engine_tick_dry in the real check).
using DryTick =
    std::function<CueReport(CueEngineState&, const std::shared_ptr<const Schedule>&,
                            const SchedFolder&, int64_t, const TickContext&, uint32_t&)>;

// Reads `document` with the schedule reader and ticks positions 0 to 29 through `tick` on a
// fresh engine state of its own. Passes with "1 clip → 1 send" when exactly one message was
// counted, else fails with "N sends", or with the reader's error text.
CheckOutcome self_test_cue_engine(std::string_view document, const DryTick& tick);
// The check itself: the fixed document through engine_tick_dry.
CheckOutcome self_test_cue_engine();

}  // namespace orv
