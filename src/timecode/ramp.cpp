/*
 * Turns a ramp's keyframes into one number and sends it to the ramp's targets when it has changed
 * enough. ramp_step gets the value from ramp_value, compares it with the one stored under the
 * ramp's id in the engine state, then fills the state's scratch message once and changes only host
 * and port per target. Nothing here locks the state, so two threads must not step the same one at
 * once.
 */
#include "timecode/ramp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orv {
namespace {

// log10(4): v = 1 maps to 0.25 and every factor of ten multiplies the result by 4, the way a
// speed fader reads.
constexpr double kSpeedExponent = 0.6020599913279624;
// A float parameter is re-sent only once it has moved this much, so that a slow ramp does not
// flood the network with values the receiver cannot tell apart.
constexpr double kFloatStep = 0.0005;

// Needs at least one keyframe, which ramp_value checks, and expects them in rising t. Between (0,
// 10) and (0.5, 20), progress 0.25 gives 10 + 0.25 / 0.5 * 10 = 15.
double interpolate(const std::vector<Kf>& kf, double progress) {
  const Kf& first = kf.front();
  const Kf& last = kf.back();
  if (progress <= first.t) return first.v;
  if (progress >= last.t) return last.v;
  const Kf* before = &first;
  const Kf* after = &last;
  for (size_t i = 0; i + 1 < kf.size(); ++i) {
    if (kf[i].t <= progress && progress <= kf[i + 1].t) {
      before = &kf[i];
      after = &kf[i + 1];
      break;
    }
  }
  double span = after->t - before->t;
  if (span == 0) span = 1.0;
  return before->v + (progress - before->t) / span * (after->v - before->v);
}

}  // namespace

std::optional<double> ramp_value(const SchedRamp& ramp, double progress) {
  if (ramp.kf.empty()) return std::nullopt;
  const double value = interpolate(ramp.kf, progress);
  if (!std::isfinite(value)) return std::nullopt;
  // Halves go up, so -2.5 becomes -2 where std::round would give -3. Returning here also means
  // whole-number ramps skip the normalisation.
  if (ramp.whole_numbers) return std::floor(value + 0.5);
  if (!ramp.norm) return value;
  double normalised;
  if (ramp.curve == "speed") {
    // A value of 10 gives 1.0, and larger ones are clamped to that below. Zero and less are set
    // apart because a negative base with a fractional exponent yields NaN.
    normalised = value > 0 ? 0.25 * std::pow(value, kSpeedExponent) : 0.0;
  } else {
    double range = ramp.max - ramp.min;
    if (ramp.max == ramp.min) range = 1.0;
    normalised = (value - ramp.min) / range;
  }
  normalised = std::clamp(normalised, 0.0, 1.0);
  return std::round(normalised * 1000000.0) / 1000000.0;
}

void ramp_step(CueEngineState& state, const SchedRamp& ramp, double progress, EngineOutput& out) {
  const std::optional<double> computed = ramp_value(ramp, progress);
  if (!computed) return;
  const double value = *computed;
  auto old = state.ramp_values.find(std::string_view(ramp.id));
  if (old != state.ramp_values.end()) {
    if (ramp.whole_numbers) {
      if (old->second == value) return;
    } else if (!(std::abs(old->second - value) >= kFloatStep)) {
      return;
    }
    old->second = value;
  } else {
    state.ramp_values.emplace(ramp.id, value);
  }
  if (ramp.targets.empty()) return;

  SchedMsg& msg = state.scratch.msg;
  msg.address = ramp.address;
  msg.args.resize(1);
  if (ramp.whole_numbers) {
    // Converting a double outside the int32 range is undefined, so the value is limited first.
    double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
    msg.args[0].value = static_cast<int32_t>(clamped);
  } else {
    msg.args[0].value = static_cast<float>(value);
  }
  for (const Target& target : ramp.targets) {
    msg.host = target.host;
    msg.port = target.port;
    out.send(msg);
  }
}

void ramp_step_dry(CueEngineState& state, const SchedRamp& ramp, double progress,
                   uint32_t& counter) {
  CountingOutput counting(counter);
  ramp_step(state, ramp, progress, counting);
}

}  // namespace orv
