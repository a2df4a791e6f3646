// The internal clock's transport: the words the front end's commands write and the "tc-clock"
// thread reads, and the anchor that turns monotonic time into frames.
//
// The commands never compute time: they store values and raise request flags, and the clock
// thread serves them on its next pass. Every word is a plain atomic so that the commands never
// wait for the clock thread and the clock thread never waits for them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/saturating.h"

namespace orv {

// The clock's time base: the monotonic clock, so that changes of the wall clock never move it.
using ClockInstant = std::chrono::steady_clock::time_point;

inline constexpr uint64_t kMinClockFps = 1;
inline constexpr uint64_t kMaxClockFps = 120;
inline constexpr uint64_t kDefaultClockFps = 30;

struct TransportState {
  std::atomic<bool> running{false};
  // The clock's current frame within the internal folder; written by tc_seek and by the clock
  // thread on every new frame.
  std::atomic<uint64_t> position{0};
  // Where the internal folder starts on the show timeline: position + offset is show-absolute.
  std::atomic<uint64_t> offset{0};
  std::atomic<uint64_t> fps{kDefaultClockFps};
  // Request flags, taken by the clock thread with an atomic swap to false so that a request
  // raised between two polls is served once.
  std::atomic<bool> seek_requested{false};
  std::atomic<bool> resync_requested{false};
  std::atomic<bool> scrub_requested{false};
  // The frame of the last tc_seek. The clock thread anchors a served seek here rather than at
  // `position`, because `position` is also the clock thread's own output: a seek stored just
  // after the thread took the flags and before it published its frame would otherwise be
  // overwritten and the re-anchor would land on the clock's old frame.
  std::atomic<uint64_t> seek_target{0};
  // Changed by tc_start to wake the stopped clock thread at once rather than at its next poll:
  // a start is heard the moment it is asked for.
  std::atomic<uint32_t> starts{0};
};

// The process-wide transport, at its defaults from process start.
TransportState& transport();

// Where the running clock was anchored: `frame` began at `instant`, counting at `fps`.
struct ClockAnchor {
  std::optional<ClockInstant> instant;  // absent while the clock is stopped
  uint64_t frame = 0;
  uint64_t fps = kMinClockFps;
};

// The anchor behind its mutex. Only the clock thread writes it; the snapshot reads it. The lock
// is held only to copy the record in or out.
class ClockAnchorCell {
 public:
  void store(const ClockAnchor& anchor) {
    std::lock_guard lock(mutex_);
    anchor_ = anchor;
  }
  void clear_instant() {
    std::lock_guard lock(mutex_);
    anchor_.instant.reset();
  }
  ClockAnchor load() const {
    std::lock_guard lock(mutex_);
    return anchor_;
  }

 private:
  mutable std::mutex mutex_;
  ClockAnchor anchor_;
};

ClockAnchorCell& clock_anchor();

// ------------------------------------------------------------------------ commands
// tc_start lives with the clock thread (clock_thread.h), which it creates.

// Stops the clock; the thread keeps the last frame it reached, and a later start resumes there.
void tc_stop(TransportState& transport_state = transport());
// Moves the clock to `frame` and makes its next tick a jump. While the clock is stopped, also
// asks for a stopped-scrub pass (`scrub` absent means true; false withdraws a pending one).
void tc_seek(uint64_t frame, std::optional<bool> scrub,
             TransportState& transport_state = transport());
// Sets the frame rate, clamped to 1..120; a changed rate makes the clock re-anchor.
void tc_set_fps(uint32_t fps, TransportState& transport_state = transport());
// Sets where the internal folder starts on the show timeline.
void tc_set_offset(uint64_t frames, TransportState& transport_state = transport());

uint64_t clamp_clock_fps(uint64_t fps);

// ------------------------------------------------------------------------ frame arithmetic
// Integer nanoseconds and frames throughout, so that a long run never accumulates rounding.

// The whole frames `elapsed` holds at `fps` frames a second (negative elapsed counts as none;
// saturates at the largest count), and how far into the next frame it reaches (0 <= fraction < 1).
struct FrameCount {
  uint64_t frames = 0;
  double fraction = 0.0;
};
FrameCount frames_in(std::chrono::nanoseconds elapsed, uint64_t fps);

// How long after its anchor the frame `frames` frames later begins at `fps`: the first
// nanosecond at which frames_in counts that many. Saturates at the largest duration.
std::chrono::nanoseconds frame_start(uint64_t frames, uint64_t fps);

}  // namespace orv
