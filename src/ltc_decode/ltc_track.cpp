/*
 * Turns decoded timecode labels into positions in project frames and decides which of them may
 * move the show. take() gets a label's rate, count and position from ltc_frame_to_position(),
 * tests the count against the last accepted frame and then against the waiting candidate, and
 * passes what it accepts to lock() for smoothing. The anchors, the candidate and the point buffer
 * carry over from call to call without locking, so frames have to arrive in capture order, one
 * call at a time.
 */
#include "ltc_decode/ltc_track.h"

#include <algorithm>
#include <cmath>

namespace orv {
namespace {

// Measured rates within 3.5 % of a standard rate are that rate.
constexpr double kRateTolerance = 0.035;
// A continuing frame may stray from the expected count by 1 % of the distance plus 1.25 frames.
constexpr double kDriftShare = 0.01;
constexpr double kDriftFrames = 1.25;
// A pause of at least this long ending within -2..+4 frames of where it stopped is a resume.
constexpr double kResumeGap = 0.2;
constexpr int64_t kResumeBack = -2;
constexpr int64_t kResumeAhead = 4;
// The lock buffer.
constexpr double kLockGap = 0.25;
// In project frames: a position further back than this below the newest point empties the buffer.
constexpr double kLockFall = 0.5;
constexpr double kLockSpan = 0.6;
// In seconds: fewer points or a shorter stretch than this gives no smoothed value.
constexpr double kLockMinSpan = 0.15;
constexpr size_t kLockMinPoints = 6;
// In project frames, the largest distance between the fitted line and the frame's own position.
constexpr double kLockAgreement = 0.75;

// Picks the nearest standard rate, so 29.97 gives 30 and 24.4, within reach of both 24 and 25,
// gives 24. A measurement near none of them, or not finite, leaves the project rate.
uint32_t resolve_rate(float measured, uint32_t project, uint32_t f) {
  const uint32_t p = std::max<uint32_t>(project, 1);
  uint32_t rate = p;
  const double u = measured;
  if (std::isfinite(u) && u > 0) {
    const double d24 = std::abs(u - 24) / 24;
    const double d25 = std::abs(u - 25) / 25;
    const double d30 = std::abs(u - 30) / 30;
    std::optional<uint32_t> candidate;
    double candidate_distance = 0;
    if (d24 < kRateTolerance) {
      candidate = 24;
      candidate_distance = d24;
    }
    if (d25 < kRateTolerance && (!candidate || d25 < candidate_distance)) {
      candidate = 25;
      candidate_distance = d25;
    }
    if (d30 < kRateTolerance) {
      rate = candidate && candidate_distance <= d30 ? *candidate : 30;
    } else if (candidate) {
      rate = *candidate;
    }
  }
  // Frame numbers run from 0 to rate - 1, so a label at or above the rate disproves it: 24
  // measured with frame 24 becomes 25, and frame 27 makes it 30.
  if (f >= rate) {
    if (f < 24) {
      rate = 24;
    } else if (f == 24) {
      rate = 25;
    } else if (f <= 29) {
      rate = 30;
    } else {
      rate = f + 1;
    }
  }
  return rate;
}

uint64_t label_index(uint64_t h, uint64_t m, uint64_t s, uint64_t f, uint64_t r) {
  return (h * 3600 + m * 60 + s) * r + f;
}

double seconds_between(LtcInstant from, LtcInstant to) {
  return std::chrono::duration<double>(to - from).count();
}

// Within the drift allowance of a count expected `e` frames after `from`.
bool continues(uint64_t count, uint64_t from, double e) {
  // The allowance works both ways: 30 expected frames may be off by 0.3 + 1.25 = 1.55.
  const double expected = static_cast<double>(from) + e;
  return std::abs(static_cast<double>(count) - expected) <= e * kDriftShare + kDriftFrames;
}

double not_nan(double value) {
  return std::isnan(value) ? 0.0 : value;
}

}  // namespace

LtcFramePos ltc_frame_to_position(uint32_t h, uint32_t m, uint32_t s, uint32_t f,
                                  float measured_fps, bool drop, uint32_t project_fps, double age) {
  const uint32_t p = std::max<uint32_t>(project_fps, 1);
  LtcFramePos out;
  out.rate = resolve_rate(measured_fps, project_fps, f);
  const uint64_t r = std::max<uint32_t>(out.rate, 1);
  const bool drop_counting = out.rate == 30 && drop;

  // With drop counting, 01:00:00:00 is 108000 less 2 * (60 - 6) = 108, so 107892. Without the
  // subtraction, each minute that skips labels would look like a two-frame leap.
  out.count = label_index(h, m, s, f, r);
  if (drop_counting) {
    const uint64_t minutes = uint64_t{h} * 60 + m;
    const uint64_t dropped = 2 * (minutes - minutes / 10);
    out.count = out.count >= dropped ? out.count - dropped : 0;
  }

  uint64_t nh = h, nm = m, ns = s, nf = uint64_t{f} + 1;
  if (nf >= r) {
    nf = 0;
    if (++ns >= 60) {
      ns = 0;
      if (++nm >= 60) {
        nm = 0;
        if (++nh >= 24) nh = 0;
      }
    }
  }
  // Drop-frame counting skips labels 0 and 1 at the start of every minute but each tenth.
  if (drop_counting && ns == 0 && nm % 10 != 0 && nf < 2) nf = 2;
  const uint64_t next = label_index(nh, nm, ns, nf, r);

  const float rate_f = static_cast<float>(out.rate);
  // At 30 this accepts rates between 18 and 42. Zero and NaN fail the comparison and fall back to
  // the resolved rate.
  const bool plausible = 0.6F * rate_f < measured_fps && measured_fps < 1.4F * rate_f;
  out.speed_fps = plausible ? static_cast<double>(measured_fps) : static_cast<double>(out.rate);
  const double lead = std::isnan(age) ? 0.0 : std::max(age, 0.0);
  // For example, next label 100 at rate 30, aged 0.05 s, in a 60 fps project: 60 * (100 + 1.5) /
  // 30 = 203.
  out.position = static_cast<double>(p) * (static_cast<double>(next) + lead * out.speed_fps) /
                 static_cast<double>(out.rate == 0 ? 1 : out.rate);
  return out;
}

std::optional<LtcAccepted> LtcTracker::take(const LtcMessage& message, const LtcFrameInputs& in) {
  const double age = message.age + std::max(seconds_between(message.created_at, in.now), 0.0);
  const uint32_t p = std::max<uint32_t>(in.project_fps, 1);
  const LtcFramePos fp = ltc_frame_to_position(message.h, message.m, message.s, message.f,
                                               message.fps, message.drop, p, age);
  const uint64_t k = fp.count;
  const uint64_t sample = message.sample_pos;
  const double v = fp.speed_fps;
  const double rate = std::max(in.sample_rate, 1.0);

  bool accepted = false;
  bool held = false;
  bool resume = false;
  bool jump = false;
  if (accepted_any) {
    if (k == prev_count) {
      accepted = held = true;
    } else if (sample >= prev_sample) {
      // Unsigned subtraction, valid only because the branch has checked the order of the samples.
      // 1600 samples at 48000 Hz are 1/30 s, one frame at speed 30.
      const double dt = static_cast<double>(sample - prev_sample) / rate;
      const double e = dt * v;
      // Signed, so that a step backwards comes out negative instead of wrapping.
      const int64_t step = static_cast<int64_t>(k) - static_cast<int64_t>(prev_count);
      if (continues(k, prev_count, e)) {
        accepted = true;
      } else if (dt >= kResumeGap && step >= kResumeBack && step <= kResumeAhead) {
        accepted = resume = true;
      }
    }
  }
  if (!accepted) {
    bool confirms = false;
    if (candidate) {
      // A repeat of the candidate's label confirms it too, so a jump to a halted timecode is still
      // taken.
      if (k == candidate->count) {
        confirms = true;
      } else if (sample >= candidate->sample) {
        const double e = static_cast<double>(sample - candidate->sample) / rate * v;
        confirms = continues(k, candidate->count, e);
      }
    }
    if (!confirms) {
      // The newest stray replaces the older one, and the anchors stay as they were, so the old run
      // can still continue.
      candidate = Candidate{k, sample};
      return std::nullopt;
    }
    // The very first lock also needs two frames but does not count as a jump.
    jump = accepted_any;
  }
  // Cleared on ordinary frames too, so that a stray label cannot be confirmed by a later one after
  // the run has continued.
  candidate.reset();
  // A held label keeps the sample of its first arrival. After a 1 s hold at 30 fps about 30 frames
  // are expected, so the next label, one step on, passes as a resume.
  if (!held) {
    prev_count = k;
    prev_sample = sample;
  }

  LtcAccepted out;
  out.count = k;
  out.rate = fp.rate;
  const uint64_t r = std::max<uint32_t>(fp.rate, 1);
  out.label_count = label_index(message.h, message.m, message.s, message.f, r);
  out.jump = jump;
  out.resume = resume;
  out.held = held;
  // Microseconds to project frames: 20000 at 30 fps is 0.6.
  const double c = static_cast<double>(in.comp_us) / 1000.0 / 1000.0 * p;
  if (held) {
    // While held, the label itself is placed without age, so the position does not creep forward.
    out.pos = not_nan(std::max(0.0, static_cast<double>(out.label_count) * p / r + c));
    out.label_pos = out.pos;
  } else {
    out.pos = not_nan(std::max(0.0, fp.position + c));
    // The label boundary itself, without the age: where the show stands if the timecode halts.
    const double boundary = ltc_frame_to_position(message.h, message.m, message.s, message.f,
                                                  message.fps, message.drop, p, 0.0)
                                .position;
    out.label_pos = not_nan(std::max(0.0, boundary + c));
  }
  out.speed = fp.speed_fps / static_cast<double>(r);
  out.frame_instant = in.now;

  // Keeps the time at which the label last changed; repeats leave it alone.
  if (!held) last_change = in.now;
  accepted_any = true;
  out.smoothed = lock(out, seconds_between(lock_base, in.now));
  out.points = points.size();
  return out;
}

std::optional<double> LtcTracker::lock(const LtcAccepted& frame, double t) {
  if (!points.empty()) {
    const LockPoint& newest = points.back();
    if (t - newest.t > kLockGap || newest.pos - kLockFall > frame.pos) points.clear();
  }
  // Points from before a break would bend the line, so smoothing starts over with the new run.
  if (frame.jump || frame.resume || frame.held) points.clear();
  if (!frame.held) points.push_back(LockPoint{t, frame.pos});
  while (points.size() > kMaxPoints) points.pop_front();
  while (!points.empty() && points.front().t < t - kLockSpan) points.pop_front();

  const size_t n = points.size();
  // The count is tested first, which keeps front() and back() off an empty buffer.
  if (n < kLockMinPoints || points.back().t - points.front().t < kLockMinSpan) return std::nullopt;
  double sum_t = 0, sum_p = 0;
  for (const LockPoint& point : points) {
    sum_t += point.t;
    sum_p += point.pos;
  }
  const double mean_t = sum_t / static_cast<double>(n);
  const double mean_p = sum_p / static_cast<double>(n);
  double stt = 0, stp = 0;
  for (const LockPoint& point : points) {
    stt += (point.t - mean_t) * (point.t - mean_t);
    stp += (point.t - mean_t) * (point.pos - mean_p);
  }
  if (!(stt > 0)) return std::nullopt;
  // Least-squares line through the points, read at t; centring on the means keeps the sums small.
  const double sm = mean_p + stp / stt * (t - mean_t);
  // Written as a negation so that NaN is rejected as well.
  if (!(std::abs(sm - frame.pos) < kLockAgreement)) return std::nullopt;
  return sm;
}

}  // namespace orv
