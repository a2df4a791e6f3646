#include "timecode/transport.h"

#include <algorithm>

namespace orv {

TransportState& transport() {
  static TransportState state;
  return state;
}

ClockAnchorCell& clock_anchor() {
  static ClockAnchorCell cell;
  return cell;
}

uint64_t clamp_clock_fps(uint64_t fps) {
  return std::clamp(fps, kMinClockFps, kMaxClockFps);
}

void tc_stop(TransportState& transport_state) {
  transport_state.running.store(false);
}

void tc_seek(uint64_t frame, std::optional<bool> scrub, TransportState& transport_state) {
  // The target goes first and the flag before `position`: a clock thread that takes the flag
  // finds the target, and one that publishes its own frame after this `position` store sees
  // the flag already raised and gives `position` back to the seek (clock_thread.cpp).
  transport_state.seek_target.store(frame);
  transport_state.seek_requested.store(true);
  transport_state.position.store(frame);
  transport_state.resync_requested.store(true);
  if (!transport_state.running.load()) transport_state.scrub_requested.store(scrub.value_or(true));
}

void tc_set_fps(uint32_t fps, TransportState& transport_state) {
  const uint64_t clamped = clamp_clock_fps(fps);
  if (transport_state.fps.exchange(clamped) != clamped)
    transport_state.resync_requested.store(true);
}

void tc_set_offset(uint64_t frames, TransportState& transport_state) {
  transport_state.offset.store(frames);
}

namespace {
// Products of nanoseconds and frame rates exceed 64 bits within a few years of run time.
__extension__ typedef unsigned __int128 Wide;
constexpr Wide kNanosPerSecond = 1'000'000'000;
}  // namespace

FrameCount frames_in(std::chrono::nanoseconds elapsed, uint64_t fps) {
  if (elapsed.count() <= 0 || fps == 0) return {};
  const Wide scaled = static_cast<Wide>(elapsed.count()) * fps;
  const Wide whole = scaled / kNanosPerSecond;
  if (whole > UINT64_MAX) return {UINT64_MAX, 0.0};
  const auto rest = static_cast<uint64_t>(scaled % kNanosPerSecond);
  return {static_cast<uint64_t>(whole), static_cast<double>(rest) / 1e9};
}

std::chrono::nanoseconds frame_start(uint64_t frames, uint64_t fps) {
  if (fps == 0) return std::chrono::nanoseconds::max();
  // The smallest ns with ns * fps >= frames * 1e9.
  const Wide ns = (static_cast<Wide>(frames) * kNanosPerSecond + fps - 1) / fps;
  if (ns > static_cast<Wide>(INT64_MAX)) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

}  // namespace orv
