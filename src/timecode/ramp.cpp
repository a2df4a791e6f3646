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

double interpolate(const std::vector<Kf>& kf, double t) {
  const Kf& first = kf.front();
  const Kf& last = kf.back();
  if (t <= first.t) return first.v;
  if (t >= last.t) return last.v;
  const Kf* a = &first;
  const Kf* b = &last;
  for (size_t i = 0; i + 1 < kf.size(); ++i) {
    if (kf[i].t <= t && t <= kf[i + 1].t) {
      a = &kf[i];
      b = &kf[i + 1];
      break;
    }
  }
  double span = b->t - a->t;
  if (span == 0) span = 1.0;
  return a->v + (t - a->t) / span * (b->v - a->v);
}

}  // namespace

std::optional<double> ramp_value(const SchedRamp& ramp, double t) {
  if (ramp.kf.empty()) return std::nullopt;
  double v = interpolate(ramp.kf, t);
  if (!std::isfinite(v)) return std::nullopt;
  if (ramp.whole_numbers) return std::floor(v + 0.5);
  if (!ramp.norm) return v;
  double n;
  if (ramp.curve == "speed") {
    n = v > 0 ? 0.25 * std::pow(v, kSpeedExponent) : 0.0;
  } else {
    double range = ramp.max - ramp.min;
    if (ramp.max == ramp.min) range = 1.0;
    n = (v - ramp.min) / range;
  }
  n = std::clamp(n, 0.0, 1.0);
  return std::round(n * 1000000.0) / 1000000.0;
}

void ramp_step(CueEngineState& state, const SchedRamp& ramp, double t, EngineOutput& out) {
  std::optional<double> value = ramp_value(ramp, t);
  if (!value) return;
  double v = *value;
  auto old = state.ramp_values.find(std::string_view(ramp.id));
  if (old != state.ramp_values.end()) {
    if (ramp.whole_numbers) {
      if (old->second == v) return;
    } else if (!(std::abs(old->second - v) >= kFloatStep)) {
      return;
    }
    old->second = v;
  } else {
    state.ramp_values.emplace(ramp.id, v);
  }
  if (ramp.targets.empty()) return;

  SchedMsg& msg = state.scratch.msg;
  msg.address = ramp.address;
  msg.args.resize(1);
  if (ramp.whole_numbers) {
    double clamped = std::clamp(v, -2147483648.0, 2147483647.0);
    msg.args[0].value = static_cast<int32_t>(clamped);
  } else {
    msg.args[0].value = static_cast<float>(v);
  }
  for (const Target& target : ramp.targets) {
    msg.host = target.host;
    msg.port = target.port;
    out.send(msg);
  }
}

void ramp_step_dry(CueEngineState& state, const SchedRamp& ramp, double t, uint32_t& counter) {
  CountingOutput counting(counter);
  ramp_step(state, ramp, t, counting);
}

}  // namespace orv
