#include "ltc_decode/ltc_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv {
namespace {

// Single-precision number just above 960: the slowest bit rate (12 fps) the bootstrap accepts.
constexpr float kSlowestBitRate = 960.00006F;
constexpr float kFastestBitRate = 4032.0F;
constexpr float kSilenceEnvelope = 0.002F;
constexpr std::uint64_t kSyncWord = 0xBFFC;

void clear_intervals(LtcDecoder& d) {
  d.interval_count = 0;
}

// Where an edge sits when it starts a run: its zero crossing if that was recent, else just
// before this sample.
double edge_start(const LtcDecoder& d, std::uint64_t n) {
  const double pos = static_cast<double>(n);
  return d.last_cross >= pos - 3.0 ? d.last_cross : pos - 1.0;
}

// Looks for a period that 24 intervals agree on; drops the oldest 8 when they do not.
void bootstrap_period(LtcDecoder& d) {
  std::array<float, LtcDecoder::kBootstrapCount> sorted{};
  std::copy_n(d.intervals.begin(), LtcDecoder::kBootstrapCount, sorted.begin());
  std::sort(sorted.begin(), sorted.end());
  const float t = sorted[LtcDecoder::kBootstrapCount * 85 / 100];

  bool agree = d.sample_rate / kFastestBitRate <= t && t <= d.sample_rate / kSlowestBitRate;
  for (std::size_t i = 0; agree && i < d.interval_count; ++i) {
    const float ratio = d.intervals[i] / t;
    const bool half = ratio >= 0.3F && ratio <= 0.7F;
    const bool full = ratio >= 0.75F && ratio <= 1.35F;
    agree = half || full;
  }
  if (agree) {
    d.bit_period = t;
    d.half_pending = false;
    return;
  }
  constexpr std::size_t kDropped = 8;
  std::copy(d.intervals.begin() + kDropped, d.intervals.begin() + d.interval_count,
            d.intervals.begin());
  d.interval_count -= kDropped;
}

std::optional<LtcFrame> classify_interval(LtcDecoder& d, float interval, std::uint64_t n) {
  const float period = d.bit_period;
  const float ratio = interval / period;
  if (ratio >= 0.72F && ratio < 1.45F) {
    d.half_pending = false;
    d.bit_period = period + (interval - period) * 0.05F;
    return ltc_push_bit(d, 0, n);
  }
  if (ratio >= 0.28F && ratio < 0.72F) {
    if (d.half_pending) {
      d.half_pending = false;
      d.bit_period = period + (interval + d.half_first - period) * 0.05F;
      return ltc_push_bit(d, 1, n);
    }
    d.half_pending = true;
    d.half_first = interval;
    return std::nullopt;
  }
  d.bit_period = 0.0F;
  d.saved_period = 0.0F;
  clear_intervals(d);
  d.half_pending = false;
  return std::nullopt;
}

std::uint32_t register_field(std::uint64_t bits, unsigned first, unsigned width) {
  return static_cast<std::uint32_t>((bits >> first) & ((1ULL << width) - 1));
}

}  // namespace

LtcDecoder::LtcDecoder(std::uint32_t rate)
    : sample_rate(static_cast<float>(std::max<std::uint32_t>(rate, 1000))) {}

std::optional<LtcFrame> ltc_decode_sample(LtcDecoder& d, float sample) {
  const float x = std::isfinite(sample) ? sample : 0.0F;
  d.dc = d.dc + (x - d.dc) * 0.0015F;
  const float y = x - d.dc;
  const float a = std::fabs(y);
  if (a > d.envelope) {
    d.envelope = a;
  } else {
    d.envelope = d.envelope * (1.0F + 1.0F / (d.sample_rate * -0.05F));
  }
  const std::uint64_t n = d.sample_count;
  d.sample_count = n + 1;

  const float p = d.last_value;
  if ((y > 0.0F && p <= 0.0F) || (y < 0.0F && p >= 0.0F)) {
    const float denom = p - y;
    float t = denom == 0.0F ? 0.0F : p / denom;
    t = std::clamp(t, 0.0F, 1.0F);
    d.last_cross = (static_cast<double>(n) - 1.0) + static_cast<double>(t);
  }
  d.last_value = y;

  if (d.envelope < kSilenceEnvelope) {
    if (d.level_state != 0) {
      d.level_state = 0;
      d.have_edge = false;
      if (d.bit_period > 0.0F) d.saved_period = d.bit_period;
      d.bit_period = 0.0F;
      clear_intervals(d);
      d.half_pending = false;
      d.bits_since_sync = 0;
    }
    return std::nullopt;
  }

  // After a silence, ignore what is much weaker than the signal that was last decoded.
  if (d.level_state == 0 && d.saved_period > 0.0F && a < 0.3F * d.bit_envelope) {
    return std::nullopt;
  }

  const float threshold = 0.18F * d.envelope;
  std::int8_t state = 0;
  if (y > threshold) {
    state = 1;
  } else if (y < -threshold) {
    state = -1;
  } else {
    return std::nullopt;
  }
  if (state == d.level_state) return std::nullopt;
  const std::int8_t old_state = d.level_state;
  d.level_state = state;

  if (old_state == 0) {
    d.last_edge = edge_start(d, n);
    d.have_edge = true;
    return std::nullopt;
  }

  const float gap_base = d.bit_period > 0.0F ? d.bit_period : d.sample_rate / kSlowestBitRate;
  if (static_cast<double>(n) - d.last_cross > 1.5 * static_cast<double>(gap_base)) {
    d.last_edge = edge_start(d, n);
    d.have_edge = true;
    d.bits_since_sync = 0;
    d.half_pending = false;
    return std::nullopt;
  }

  if (!d.have_edge) {
    d.last_edge = d.last_cross;
    d.have_edge = true;
    return std::nullopt;
  }
  float interval = static_cast<float>(d.last_cross - d.last_edge);
  d.last_edge = d.last_cross;
  if (interval <= 0.0F) return std::nullopt;

  if (d.bit_period == 0.0F && d.saved_period > 0.0F) {
    const float ratio = interval / d.saved_period;
    const bool relock = ratio >= 0.28F && ratio < 1.45F;
    if (relock) {
      d.bit_period = d.saved_period;
      d.half_pending = false;
    }
    d.saved_period = 0.0F;
    if (relock) return classify_interval(d, interval, n);
  }

  if (d.bit_period == 0.0F) {
    if (interval > 1.2F * d.sample_rate / kSlowestBitRate) {
      clear_intervals(d);
      return std::nullopt;
    }
    d.intervals[d.interval_count++] = interval;
    if (d.interval_count < LtcDecoder::kBootstrapCount) return std::nullopt;
    bootstrap_period(d);
    return std::nullopt;
  }
  return classify_interval(d, interval, n);
}

std::optional<LtcFrame> ltc_push_bit(LtcDecoder& d, std::uint32_t bit, std::uint64_t position) {
  d.bit_envelope = d.envelope;
  d.shift_lo = (d.shift_lo >> 1) | ((d.shift_hi & 1ULL) << 63);
  d.shift_hi = (d.shift_hi >> 1) | (static_cast<std::uint64_t>(bit & 1U) << 15);
  if (d.bits_since_sync != std::numeric_limits<std::uint32_t>::max()) ++d.bits_since_sync;

  if (d.shift_hi != kSyncWord) return std::nullopt;
  const std::uint32_t since_sync = d.bits_since_sync;
  d.bits_since_sync = 0;
  if (since_sync < 80) return std::nullopt;

  const std::uint64_t bits = d.shift_lo;
  const std::uint32_t frame_units = register_field(bits, 0, 4);
  const std::uint32_t frame_tens = register_field(bits, 8, 2);
  const bool drop = register_field(bits, 10, 1) != 0;
  const std::uint32_t sec_units = register_field(bits, 16, 4);
  const std::uint32_t sec_tens = register_field(bits, 24, 3);
  const std::uint32_t min_units = register_field(bits, 32, 4);
  const std::uint32_t min_tens = register_field(bits, 40, 3);
  const std::uint32_t hour_units = register_field(bits, 48, 4);
  const std::uint32_t hour_tens = register_field(bits, 56, 2);
  if (frame_units > 9 || sec_units > 9 || min_units > 9 || hour_units > 9) return std::nullopt;

  LtcFrame frame;
  frame.h = hour_units + 10 * hour_tens;
  frame.m = min_units + 10 * min_tens;
  frame.s = sec_units + 10 * sec_tens;
  frame.f = frame_units + 10 * frame_tens;
  if (frame.h > 23 || frame.m > 59 || frame.f > 29 || frame.s > 59) return std::nullopt;
  frame.sample_pos = position;
  frame.fps = d.bit_period > 0.0F ? d.sample_rate / (d.bit_period * 80.0F) : 0.0F;
  frame.drop = drop;
  return frame;
}

}  // namespace orv
