// What the cue engine is told when a new schedule goes live. The application installs these as
// the schedule model's hooks (install_engine_hooks in cue_sched/schedule_slot.h); the schedule
// commands call them after releasing the schedule slot, with their own reference to the
// schedule they installed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cue_sched/schedule.h"
#include "timecode/follow_state.h"

namespace orv {

// Marks clips that the front end has just fired itself, so that the engine does not fire them
// a second time. Consumes the list; never fails.
void record_prefire(std::vector<std::string> clip_ids);

// Refreshes what the engine derives from the installed folders: the schedule's targets and
// their keys, Resolume clip tracking (on while any folder has a follow item), and asks Resolume,
// at most every 20 s per target and address, whether each followed clip and its layer ignore
// column triggers. Reads the folders only; never fails.
void query_follow_clips(const std::vector<SchedFolder>& folders);
// The same at a given instant (the 20 s rule reads it).
void query_follow_clips_at(const std::vector<SchedFolder>& folders, EngineInstant now);

// The distinct targets the last installed schedule's clips, holds and ramps send to, sorted by
// host (byte order) then port.
std::vector<Target> schedule_targets();
// Their comparable keys ("ip:port"; a local host gives one per local IPv4 address) with the
// local flag, each key once, sorted by key then flag.
std::vector<std::pair<std::string, bool>> schedule_target_keys();

}  // namespace orv
