#include "music_play/music_place.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv {
namespace {

// Products of nanoseconds, frame rates and sample rates exceed 64 bits within hours.
__extension__ typedef __int128 Wide;
constexpr Wide kNanosPerSecond = 1'000'000'000;

// floor(a / b) for b > 0, also for negative a.
Wide floor_div(Wide a, Wide b) {
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

int64_t saturate(Wide value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t frame_to_sample(int64_t frame, uint64_t fps, uint32_t rate) {
  const Wide per_second = std::max<uint64_t>(fps, 1);
  return saturate(floor_div(static_cast<Wide>(frame) * rate, per_second));
}

int64_t folder_sample_at(const ClockLine& line, ClockInstant at, uint32_t rate) {
  const Wide fps = std::max<uint64_t>(line.fps, 1);
  const Wide elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(at - line.instant).count();
  // (frame + elapsed × fps / 1e9) × rate / fps, over one common denominator.
  const Wide numerator = (static_cast<Wide>(line.frame) * kNanosPerSecond + elapsed * fps) * rate;
  return saturate(floor_div(numerator, fps * kNanosPerSecond));
}

ClipSpan clip_span(const MusicClip& clip, uint64_t fps, uint32_t rate) {
  ClipSpan span;
  span.begin = frame_to_sample(clip.start, fps, rate);
  span.end = frame_to_sample(clip.start + std::max<int64_t>(clip.dur, 0), fps, rate);
  const double offset = std::isfinite(clip.offset) ? std::max(clip.offset, 0.0) : 0.0;
  // Offsets past any song's length are silent anyway; the clamp keeps the product in range.
  span.song_at_begin = static_cast<int64_t>(std::llround(std::min(offset, 1e9) * rate));
  return span;
}

std::optional<int64_t> song_sample(const ClipSpan& span, int64_t folder_sample) {
  if (folder_sample < span.begin || folder_sample >= span.end) return std::nullopt;
  return folder_sample - span.begin + span.song_at_begin;
}

Steer steer(std::optional<int64_t> cursor, int64_t target, int64_t frames) {
  if (!cursor) return {target, frames, true};
  const int64_t error = target - *cursor;
  if (error > kSteerJump || error < -kSteerJump) return {target, frames, true};
  if (error > kSteerDeadBand || error < -kSteerDeadBand) {
    const int64_t most = std::max<int64_t>(1, frames / kSteerShare);
    const int64_t step = std::clamp<int64_t>(error, -most, most);
    return {*cursor, frames + step, false};
  }
  return {*cursor, frames, false};
}

}  // namespace orv
