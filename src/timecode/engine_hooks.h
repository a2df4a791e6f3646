// What the cue engine is told when a new schedule goes live. The schedule commands call these
// after releasing the schedule slot, with their own reference to the schedule they installed.
#pragma once

#include <string>
#include <vector>

#include "cue_sched/schedule.h"

namespace orv {

// Marks clips that the front end has just fired itself, so that the engine does not fire them
// a second time. Consumes the list; never fails.
void record_prefire(std::vector<std::string> clip_ids);

// Refreshes what the engine derives from the installed folders (the schedule's targets, clip
// tracking and the follow items' queries). Reads the folders only; never fails.
void query_follow_clips(const std::vector<SchedFolder>& folders);

}  // namespace orv
