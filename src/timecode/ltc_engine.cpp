#include "timecode/ltc_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/saturating.h"
#include "timecode/clip_address.h"

namespace orv {
namespace {

// A timecode rate off nominal by more than 3 % is varispeed; it must come back within 1.5 %
// before it counts as nominal again, so a rate hovering near one threshold does not flap.
constexpr double kVarispeedOn = 0.03;
constexpr double kVarispeedOff = 0.015;
// A position a hair below a frame boundary belongs to the next frame: float noise in the
// offset arithmetic must not hold a frame back by one.
constexpr double kLtcFrameMargin = 0.000001;
// A smoothed position further than this from the raw one is not trusted for the sub-frame.
constexpr double kSmoothAgreement = 1.0;

int64_t folder_offset(const SchedFolder& folder) {
  return std::max<int64_t>(folder.offset, 0);
}

// Position of the folder in the preferred list; folders not in it rank after all that are.
size_t preference_rank(const Schedule& schedule, const SchedFolder& folder) {
  const auto& preferred = schedule.preferred;
  auto it = std::find(preferred.begin(), preferred.end(), folder.id);
  return it == preferred.end() ? preferred.size() : static_cast<size_t>(it - preferred.begin());
}

// The best of the folders that `eligible` admits: greatest (or smallest) offset, then
// preferred, then first in folder order.
template <class Eligible>
const SchedFolder* best_folder(const Schedule& schedule, bool greatest_offset, Eligible eligible) {
  const SchedFolder* best = nullptr;
  size_t best_rank = 0;
  for (const SchedFolder& folder : schedule.folders) {
    if (!eligible(folder)) continue;
    const size_t rank = preference_rank(schedule, folder);
    if (best) {
      const int64_t offset = folder_offset(folder);
      const int64_t best_offset = folder_offset(*best);
      const bool better_offset = greatest_offset ? offset > best_offset : offset < best_offset;
      if (!better_offset && (offset != best_offset || rank >= best_rank)) continue;
    }
    best = &folder;
    best_rank = rank;
  }
  return best;
}

// The source's rate, and whether it counts as varispeed.
void note_source_speed(CueEngineState& state, double speed) {
  state.speed = std::isfinite(speed) && speed > 0 ? speed : 1.0;
  const double off_nominal = std::abs(state.speed - 1.0);
  if (!state.varispeed && off_nominal > kVarispeedOn) state.varispeed = true;
  if (state.varispeed && off_nominal < kVarispeedOff) state.varispeed = false;
}

}  // namespace

int64_t saturating_frame(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; everything at or above it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

const SchedFolder* pick_ltc_folder(const Schedule& schedule, int64_t frame) {
  if (schedule.folders.empty()) return nullptr;
  const int64_t first_offset = folder_offset(schedule.folders.front());
  const bool all_equal =
      std::all_of(schedule.folders.begin(), schedule.folders.end(),
                  [&](const SchedFolder& folder) { return folder_offset(folder) == first_offset; });
  if (all_equal) return best_folder(schedule, true, [](const SchedFolder&) { return true; });
  if (const SchedFolder* at = best_folder(schedule, true, [&](const SchedFolder& folder) {
        return folder_offset(folder) <= frame;
      })) {
    return at;
  }
  return best_folder(schedule, false, [](const SchedFolder&) { return true; });
}

std::optional<CueReport> engine_tick_ltc(CueEngineState& state,
                                         const std::shared_ptr<const Schedule>& schedule,
                                         double position, bool force, EngineInstant at,
                                         double speed, std::optional<double> smoothed,
                                         EngineOutput& out, const EngineEnv& env) {
  state.frame_instant = at;
  state.internal_source = false;
  note_source_speed(state, speed);
  state.smooth_ok =
      smoothed && std::isfinite(*smoothed) && std::abs(*smoothed - position) < kSmoothAgreement;
  if (smoothed) state.smooth_pos = *smoothed;

  SourceFrame frame_at{.show_frame = saturating_frame(std::floor(position + kLtcFrameMargin)),
                       .placed = std::isfinite(position)};
  if (frame_at.placed && schedule) {
    frame_at.folder = pick_ltc_folder(*schedule, saturating_frame(std::floor(position)));
  }
  if (frame_at.folder) {
    const double offset = static_cast<double>(folder_offset(*frame_at.folder));
    frame_at.frame = saturating_frame(std::floor(position - offset + kLtcFrameMargin));
    const double basis = state.smooth_ok ? state.smooth_pos : position;
    state.subframe = std::clamp(basis - offset - static_cast<double>(frame_at.frame), -0.99, 1.99);
    enter_folder(state, *frame_at.folder);
    frame_at.context =
        tick_context(state, schedule->catch_up, schedule->max_late, frame_at.frame, force);
  }
  std::optional<CueReport> report = tick_source_frame(state, schedule, frame_at, out, env);
  state.frame_instant.reset();
  state.smooth_ok = false;
  return report;
}

namespace {

// Pauses a running followed clip where the timecode halted and records the stop: the messages
// a stop sends and confirms, and for a clip without a known position the frame it is taken to
// have reached.
void stop_followed_clip(const SchedFollow& item, FollowState& follow, int64_t stop_frame,
                        EngineInstant now, EngineOutput& out) {
  const bool random = item.mode == "random";
  std::vector<SchedMsg> positions = clip_position_msgs(item, clip_seconds_at(item, stop_frame));
  std::vector<SchedMsg> sent;
  std::vector<SchedMsg> confirm;
  if (follow.stepping && follow.pos_known && !random) {
    // A stepping clip is already paused: placing it is enough.
    sent = positions;
    confirm = std::move(positions);
  } else {
    std::vector<SchedMsg> pause =
        transport_position_msgs(item, "/behaviour/playdirection", OscArg::Int(1));
    sent = pause;
    if (follow.pos_known) sent.insert(sent.end(), positions.begin(), positions.end());
    confirm = !follow.pos_known || random ? std::move(pause)
                                          : play_direction_msgs(item, true, stop_frame);
  }
  for (const SchedMsg& msg : sent) out.send(msg);

  if ((!follow.pos_known || random) && !follow.frozen_frame) {
    // Without a known position the clip is taken to have played on since its frame last
    // changed, so that the follow can pick it up again where it really is.
    const double seconds = std::chrono::duration<double>(now - follow.frame_changed_at).count();
    const double played = std::round(std::max(follow.fps, 1.0) * seconds);
    follow.frozen_frame = follow.last_frame + std::max<int64_t>(0, saturating_frame(played));
  }
  follow.stopped = true;
  follow.just_stopped = true;
  follow.ref_at.reset();
  follow.scrub_frame.reset();
  follow.stepping = false;
  follow.over_count = 0;
  follow.confirm_count = 0;
  follow.stopped_at = now;
  follow.last_frame = stop_frame;
  follow.run_frame = stop_frame;
  follow.stop_msgs = std::move(sent);
  follow.confirm_msgs = std::move(confirm);
}

}  // namespace

std::vector<std::string> engine_stop(CueEngineState& state, const Schedule& schedule,
                                     double position, EngineOutput& out, EngineInstant now) {
  std::vector<std::string> stopped;
  if (!std::isfinite(position)) return stopped;
  const SchedFolder* folder = pick_ltc_folder(schedule, saturating_frame(std::floor(position)));
  if (!folder || !state.folder_id || *state.folder_id != folder->id) return stopped;

  const double offset = static_cast<double>(folder_offset(*folder));
  const int64_t stop_frame =
      std::max<int64_t>(0, saturating_frame(std::floor(position - offset + kLtcFrameMargin)));

  for (const SchedFollow& item : folder->follows) {
    auto found = state.follow_states.find(std::string_view(item.id));
    if (found == state.follow_states.end()) continue;
    FollowState& follow = found->second;
    if (follow.gated || follow.stopped || follow.parked) continue;
    if (stop_frame < item.frame ||
        stop_frame >= add_saturating(item.frame, std::max<int64_t>(window_length(item), 1))) {
      continue;
    }

    stop_followed_clip(item, follow, stop_frame, now, out);
    stopped.push_back(item.id);
  }

  std::sort(stopped.begin(), stopped.end());
  if (!stopped.empty()) state.paused_follows = stopped;
  return stopped;
}

}  // namespace orv
