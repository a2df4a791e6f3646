#include "timecode/follow.h"

#include <algorithm>
#include <cmath>

namespace orv {

void apply_follow_stop(FollowState& state, EngineInstant now) {
  state.stopped = true;
  state.just_stopped = true;
  state.ref_at.reset();
  state.scrub_frame.reset();
  state.stepping = false;
  state.over_count = 0;
  state.stopped_at = now;
  state.confirm_count = 0;
  if (!state.pos_known && !state.frozen_frame && !state.parked) {
    double seconds = std::chrono::duration<double>(now - state.frame_changed_at).count();
    double played = std::round(std::max(state.fps, 1.0) * seconds);  // halves away from zero
    state.frozen_frame = state.last_frame + static_cast<int64_t>(std::max(0.0, played));
  }
}

// Clips are not followed yet: a jump connects nothing of its own and no follow state is made,
// so what remains per tick is the bookkeeping every follow step starts with.

IdSet follow_landing(CueEngineState& /*state*/, const SchedFolder& /*folder*/, int64_t /*frame*/,
                     std::vector<std::string>& /*report_ids*/, EngineOutput& /*out*/) {
  return {};
}

std::vector<std::string> follow_step(CueEngineState& state, const SchedFolder& /*folder*/,
                                     int64_t /*frame*/,
                                     const std::vector<std::string_view>& /*fired*/,
                                     const IdSet& /*landed*/,
                                     const std::vector<std::string_view>& /*touched*/,
                                     EngineOutput& /*out*/) {
  for (auto& [id, follow] : state.follow_states) {
    follow.just_stopped = false;
    follow.scrub_frame.reset();
  }
  if (!state.follow_scratch.empty()) state.follow_scratch.clear();
  return {};
}

void follow_upkeep(CueEngineState& /*state*/, EngineInstant /*now*/, EngineOutput& /*out*/) {}

void stopped_scrub_pass(CueEngineState& /*state*/, EngineOutput& /*out*/) {}

}  // namespace orv
