#include "ltc_decode/ltc_decoder.h"

#include <algorithm>
#include <array>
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
  // Losing the lock also restarts the bit count: the register still holds bits from before,
  // and a sync word fewer than 80 bits after the re-lock would frame a label mixed from both.
  d.bit_period = 0.0F;
  d.saved_period = 0.0F;
  clear_intervals(d);
  d.half_pending = false;
  d.bits_since_sync = 0;
  return std::nullopt;
}

std::uint32_t register_field(std::uint64_t bits, unsigned first, unsigned width) {
  return static_cast<std::uint32_t>((bits >> first) & ((1ULL << width) - 1));
}

// The silence step for a decoder that was reading: the lock moves to the saved period for a
// quick re-lock, and the framing starts over.
void enter_silence(LtcDecoder& d) {
  d.level_state = 0;
  d.have_edge = false;
  if (d.bit_period > 0.0F) d.saved_period = d.bit_period;
  d.bit_period = 0.0F;
  clear_intervals(d);
  d.half_pending = false;
  d.bits_since_sync = 0;
}

// After a silence, samples weaker than this are ignored until the trigger decides again; 0
// (no sample is weaker) otherwise. Changes only at edges and silences.
float restart_floor(const LtcDecoder& d) {
  return d.level_state == 0 && d.saved_period > 0.0F ? 0.3F * d.bit_envelope : 0.0F;
}

bool crosses_zero(float before, float after) {
  return (after > 0.0F && before <= 0.0F) || (after < 0.0F && before >= 0.0F);
}

// Where the signal crossed zero between sample n - 1 (value `before`) and sample n (`after`).
double crossing_position(std::uint64_t n, float before, float after) {
  const float denom = before - after;
  const float t = std::clamp(denom == 0.0F ? 0.0F : before / denom, 0.0F, 1.0F);
  return (static_cast<double>(n) - 1.0) + static_cast<double>(t);
}

// The Schmitt trigger flipped to `state` at sample n, whose conditioning is done (the fields
// up to `last_cross` describe sample n). Kept out of line: edges are rare next to samples, and
// the per-sample loops stay small.
[[gnu::noinline]] std::optional<LtcFrame> take_edge(LtcDecoder& d, std::int8_t state,
                                                    std::uint64_t n) {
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

// The trigger flips when the value it watches passes the threshold: reading +1 it watches -y,
// reading -1 it watches y, undecided it watches |y|. max(y * low, y * high) gives each without
// a branch (multiplying by 1 or -1 is exact).
struct TriggerWatch {
  float low;
  float high;
};

TriggerWatch watch_for(std::int8_t level_state) {
  if (level_state == 1) return {-1.0F, -1.0F};
  if (level_state == -1) return {1.0F, 1.0F};
  return {-1.0F, 1.0F};
}

// Buffers are decoded in stretches of this many samples. A stretch keeps its DC-free values
// so that zero crossings are located only when an edge or the stretch's end needs the latest
// one, instead of at every crossing.
constexpr std::size_t kStretch = 128;

// values[j] and values[j + 1] are the DC-free values of stretch samples j - 1 and j. Sets
// `last_cross` from the latest crossing at a sample in [from, to], if there is one.
void settle_crossing(LtcDecoder& d, const float* values, std::uint64_t first, std::size_t from,
                     std::size_t to) {
  for (std::size_t j = to + 1; j-- > from;) {
    if (crosses_zero(values[j], values[j + 1])) {
      d.last_cross = crossing_position(first + j, values[j], values[j + 1]);
      return;
    }
  }
}

// The trigger flipped at stretch sample k: brings the fields up to that sample and takes the
// edge. Out of line so that the loop keeps its values in registers.
[[gnu::noinline]] std::optional<LtcFrame> edge_in_stretch(LtcDecoder& d, const float* values,
                                                          std::uint64_t first, std::size_t settled,
                                                          std::size_t k, float dc, float envelope) {
  settle_crossing(d, values, first, settled, k);
  const float y = values[k + 1];
  d.dc = dc;
  d.envelope = envelope;
  d.last_value = y;
  d.sample_count = first + k + 1;
  return take_edge(d, y > 0.0F ? 1 : -1, first + k);
}

}  // namespace

LtcDecoder::LtcDecoder(std::uint32_t rate)
    : sample_rate(static_cast<float>(std::max<std::uint32_t>(rate, 1000))),
      envelope_decay(1.0F + 1.0F / (sample_rate * -0.05F)) {}

std::optional<LtcFrame> ltc_decode_sample(LtcDecoder& d, float sample) {
  const float x = std::isfinite(sample) ? sample : 0.0F;
  d.dc = d.dc + (x - d.dc) * 0.0015F;
  const float y = x - d.dc;
  const float a = std::fabs(y);
  d.envelope = a > d.envelope ? a : d.envelope * d.envelope_decay;
  const std::uint64_t n = d.sample_count;
  d.sample_count = n + 1;
  if (crosses_zero(d.last_value, y)) d.last_cross = crossing_position(n, d.last_value, y);
  d.last_value = y;

  if (d.envelope < kSilenceEnvelope) {
    if (d.level_state != 0) enter_silence(d);
    return std::nullopt;
  }
  if (a < restart_floor(d)) return std::nullopt;
  const float threshold = 0.18F * d.envelope;
  const std::int8_t state = y > threshold ? 1 : y < -threshold ? -1 : 0;
  if (state == 0 || state == d.level_state) return std::nullopt;
  return take_edge(d, state, n);
}

// The same steps as ltc_decode_sample, arranged for speed: the DC tracker's chain of float
// operations bounds the rate, so everything else stays off it. The conditioning state lives in
// locals, the trigger is one comparison, and one test per sample decides whether anything more
// happens (an edge, a silence, the restart floor); zero crossings are located only when needed.
// Float operations and their order are those of one sample at a time, so every decision and
// every field comes out bit for bit the same.
LtcDecodeRun ltc_decode_samples(LtcDecoder& d, std::span<const float> samples) {
  const float decay = d.envelope_decay;
  float dc = d.dc;
  float envelope = d.envelope;
  std::array<float, kStretch + 1> values;
  std::size_t done = 0;
  while (done < samples.size()) {
    const std::size_t length = std::min(kStretch, samples.size() - done);
    const float* const in = samples.data() + done;
    const std::uint64_t first = d.sample_count;
    values[0] = d.last_value;
    std::size_t settled = 0;  // stretch samples before this were searched for crossings
    TriggerWatch watch = watch_for(d.level_state);
    float floor = restart_floor(d);
    for (std::size_t k = 0; k < length; ++k) {
      const float x = std::isfinite(in[k]) ? in[k] : 0.0F;
      dc = dc + (x - dc) * 0.0015F;
      const float y = x - dc;
      const float a = std::fabs(y);
      envelope = a > envelope ? a : envelope * decay;
      values[k + 1] = y;
      const bool flips = std::max(y * watch.low, y * watch.high) > 0.18F * envelope;
      const bool silent = envelope < kSilenceEnvelope;
      const bool below_floor = a < floor;
      if (!(flips | silent | below_floor)) continue;

      if (silent) {
        if (d.level_state != 0) {
          enter_silence(d);
          watch = watch_for(0);
          floor = restart_floor(d);
        }
        continue;
      }
      if (below_floor) continue;
      std::optional<LtcFrame> frame =
          edge_in_stretch(d, values.data(), first, settled, k, dc, envelope);
      settled = k + 1;
      watch = watch_for(d.level_state);
      floor = restart_floor(d);
      if (frame) return {done + k + 1, frame};
    }
    if (settled < length) settle_crossing(d, values.data(), first, settled, length - 1);
    d.dc = dc;
    d.envelope = envelope;
    d.last_value = values[length];
    d.sample_count = first + length;
    done += length;
  }
  return {samples.size(), std::nullopt};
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
