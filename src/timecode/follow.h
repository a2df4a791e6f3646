// Where the clip-follow logic meets the engine tick and the time sources. Follow items are not
// driven yet: for a schedule without follow items these do nothing, and with follow items the
// tick still fires the clips, holds and ramps around them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cue_sched/schedule.h"
#include "timecode/engine.h"

namespace orv {

// The landing pass of a jump: connects and places the followed clips the new frame lands in.
// Adds the follow keys it fired to state.fired and report_ids; returns the landed follow ids.
IdSet follow_landing(CueEngineState& state, const SchedFolder& folder, int64_t frame,
                     std::vector<std::string>& report_ids, EngineOutput& out);

// Once per engine tick, after clips, holds and ramps. `fired`: ids of the clips fired and holds
// pressed this tick; `landed`: the landing pass's follow ids; `touched`: addresses of the
// tick's messages with a positive first argument. Returns the ids of the follows resumed.
std::vector<std::string> follow_step(CueEngineState& state, const SchedFolder& folder,
                                     int64_t frame, const std::vector<std::string_view>& fired,
                                     const IdSet& landed,
                                     const std::vector<std::string_view>& touched,
                                     EngineOutput& out);

// The clock thread's timed re-sends of stopped and parked follows.
void follow_upkeep(CueEngineState& state, EngineInstant now, EngineOutput& out = live_output());

// The clock thread's placing of followed clips while the stopped playhead is dragged.
void stopped_scrub_pass(CueEngineState& state, EngineOutput& out = live_output());

}  // namespace orv
