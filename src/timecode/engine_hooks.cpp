#include "timecode/engine_hooks.h"

namespace orv {

// The cue engine is not part of this build yet: prefire marks and follow queries come with it.
void record_prefire(std::vector<std::string> /*clip_ids*/) {}

void query_follow_clips(const std::vector<SchedFolder>& /*folders*/) {}

}  // namespace orv
