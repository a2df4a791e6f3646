// The run-time record of one active follow item: a Resolume clip whose playhead is kept in step
// with the show's time. The engine state keeps one per active item; only the thread of the time
// source that owns that engine state reads or writes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cue_sched/schedule.h"

namespace orv {

using EngineInstant = std::chrono::steady_clock::time_point;

// The text that names the clip a follow controls: its source clip when it has one.
inline const std::string& follow_key(const SchedFollow& item) {
  return item.src.empty() ? item.id : item.src;
}

struct FollowState {
  std::optional<int64_t> frozen_frame;
  std::optional<int64_t> scrub_frame;
  std::vector<SchedMsg> stop_msgs;
  std::vector<SchedMsg> confirm_msgs;
  std::string key;
  std::vector<SchedMsg> last_msgs;
  EngineInstant started_at{};
  EngineInstant frame_changed_at{};
  EngineInstant dir_sent_at{};
  std::optional<EngineInstant> ref_at;
  double ref_pos = 0.0;
  std::optional<EngineInstant> stopped_at;
  std::optional<EngineInstant> msgs_at;
  std::optional<EngineInstant> query_at;
  int64_t last_frame = 0;
  int64_t run_frame = 0;
  double fps = 25.0;
  int64_t pos_frame = 0;
  int32_t query_count = 0;
  bool stopped = false;
  bool pos_known = false;
  bool len_from_cue = false;
  bool gated = false;
  bool parked = false;
  bool stepping = false;
  bool rough_ref = false;
  bool just_stopped = false;
  uint8_t over_count = 0;
  uint8_t confirm_count = 0;
  uint8_t resends_left = 0;
};

// The stop of a follow that a stop of the time source applies after the clip's pause messages
// went out. A clip without a known position is taken to have played on for the time since its
// frame last changed, so that the follow can pick it up again when the show reaches that frame.
void apply_follow_stop(FollowState& state, EngineInstant now);

}  // namespace orv
