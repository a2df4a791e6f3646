// Which decoded LTC frames are the show's time, and where that time is in project frames.
//
// A frame is taken when it continues the last taken one by the capture's own sample clock,
// repeats it (the timecode holds), or resumes near it after a pause; anything else must be
// confirmed by a second frame that continues it, so one corrupt frame never moves the show.
// The positions of the last 0.6 s are fitted with a straight line, whose value now is the
// smoothed position the engine uses for the sub-frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "ltc_decode/ltc_capture.h"

namespace orv {

struct LtcFramePos {
  uint64_t count = 0;      // drop-aware count of the decoded label at `rate`
  double speed_fps = 0.0;  // the rate at which labels pass
  uint32_t rate = 0;       // the resolved LTC rate, frames per second
  double position = 0.0;   // project frames, uncompensated: the next label plus the age
};

// Resolves the LTC rate from the measured one, counts the label and places the label after
// it, advanced by `age` seconds, in project frames.
LtcFramePos ltc_frame_to_position(uint32_t h, uint32_t m, uint32_t s, uint32_t f,
                                  float measured_fps, bool drop, uint32_t project_fps, double age);

struct LockPoint {
  double t = 0.0;    // seconds from the tracker's lock base
  double pos = 0.0;  // project frames
};

struct LtcAccepted {
  uint64_t count = 0;
  uint64_t label_count = 0;  // non-drop index of the decoded label
  uint32_t rate = 0;
  bool jump = false;    // a confirmed jump after an earlier accepted frame
  bool resume = false;  // close to where the timecode paused, after a pause
  bool held = false;    // the same label again: the position holds
  double pos = 0.0;     // compensated, never below 0
  double label_pos = 0.0;
  double speed = 1.0;
  std::optional<double> smoothed;
  size_t points = 0;
  LtcInstant frame_instant{};
};

// What the loop hands over with each frame besides the message itself.
struct LtcFrameInputs {
  uint32_t project_fps = 30;   // 1..120
  double sample_rate = 48000;  // at least 1
  int64_t comp_us = 0;         // latency compensation, microseconds
  LtcInstant now{};            // when the frame is processed
};

class LtcTracker {
 public:
  static constexpr size_t kMaxPoints = 16;

  explicit LtcTracker(LtcInstant loop_start) : last_change(loop_start), lock_base(loop_start) {}

  // Decides one frame message; nothing when it becomes the jump candidate. The frame's age is
  // its own age plus the time it waited in the queue until `in.now`.
  std::optional<LtcAccepted> take(const LtcMessage& message, const LtcFrameInputs& in);

  struct Candidate {
    uint64_t count = 0;
    uint64_t sample = 0;
  };

  bool accepted_any = false;
  uint64_t prev_count = 0;
  uint64_t prev_sample = 0;
  std::optional<Candidate> candidate;
  LtcInstant last_change;
  LtcInstant lock_base;
  std::deque<LockPoint> points;

 private:
  std::optional<double> lock(const LtcAccepted& frame, double t);
};

}  // namespace orv
