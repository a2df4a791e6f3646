// Clip follow: a Resolume clip kept in step with the show's time. Once per engine tick the
// follow step decides, per active follow item, whether its clip needs a position, a play
// direction or nothing; between ticks the time sources run the timed re-sends; the clock thread
// also places the followed clips while the stopped playhead is dragged.
//
// Nothing here waits for Resolume: what it reports back is read from the OSC engine's clip-state
// tracker on a later tick, and messages are repeated at fixed moments instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cue_sched/schedule.h"
#include "timecode/engine.h"

namespace orv {

// Raised by one each time this machine takes over sending from a backup peer. A changed value
// makes the next follow step re-send the pauses of stopped and parked clips and re-place the
// playing ones.
extern std::atomic<uint64_t> takeover_count;

// The landing pass of a jump: connects and places the followed clips the new frame lands in.
// Adds the follow keys it fired to state.fired and report_ids; returns the landed follow ids.
IdSet follow_landing(CueEngineState& state, const SchedFolder& folder, int64_t frame,
                     std::vector<std::string>& report_ids, EngineOutput& out, EngineInstant now);

// Once per engine tick, after clips, holds and ramps. `fired`: ids of the clips fired and holds
// pressed this tick; `landed`: the landing pass's follow ids; `touched`: addresses of the
// tick's messages with a positive first argument; `now`: the tick's clock. Returns the ids of
// the follows resumed.
std::vector<std::string> follow_step(CueEngineState& state, const SchedFolder& folder,
                                     int64_t frame, const std::vector<std::string_view>& fired,
                                     const IdSet& landed,
                                     const std::vector<std::string_view>& touched,
                                     EngineOutput& out, EngineInstant now);

// The timed re-sends of stopped, parked and stepping clips, between ticks.
void follow_upkeep(CueEngineState& state, EngineInstant now, EngineOutput& out = live_output());

// Whether the followed clip counts as connected now (the engine's own connect records, then
// Resolume's reports).
bool follow_clip_connected(const CueEngineState& state, const SchedFollow& item);
// A gated follow's confirmation: Resolume reported the clip connected since shortly before
// `since`, or its layer is a known member of the group and the clip is connected.
bool gate_confirmed(const SchedFollow& item, EngineInstant since);

// The clock thread's placing of followed clips while the stopped playhead is at `position`.
// Does nothing unless the schedule is in mode "internal" and no LTC reader is registered.
void stopped_scrub_pass(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                        bool ltc_reader_registered, uint64_t position, EngineInstant now,
                        EngineOutput& out = live_output());

}  // namespace orv
