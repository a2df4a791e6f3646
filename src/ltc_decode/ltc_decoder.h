#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orv {

// One decoded LTC frame.
struct LtcFrame {
  std::uint64_t sample_pos = 0;  // index of the sample that completed the frame's last bit
  std::uint32_t h = 0;
  std::uint32_t m = 0;
  std::uint32_t s = 0;
  std::uint32_t f = 0;
  float fps = 0.0F;  // measured: sample_rate / (80 * bit_period); 0 when unlocked
  bool drop = false;
};

// Decodes linear timecode (biphase-mark, 80-bit frames) from one channel, one
// sample at a time. Learns the bit cell length from the signal and follows drift.
// Constant work per sample and no allocation: the bootstrap interval list lives
// in fixed storage.
struct LtcDecoder {
  static constexpr std::size_t kIntervalRoom = 32;
  static constexpr std::size_t kBootstrapCount = 24;

  explicit LtcDecoder(std::uint32_t rate);

  std::uint64_t shift_lo = 0;  // register bits 0..63
  std::uint64_t shift_hi = 0;  // register bits 64..79, in bits 0..15
  std::array<float, kIntervalRoom> intervals{};
  std::size_t interval_count = 0;
  bool half_pending = false;
  float half_first = 0.0F;
  double last_cross = 0.0;
  double last_edge = 0.0;
  std::uint64_t sample_count = 0;
  float sample_rate = 1000.0F;
  float dc = 0.0F;
  float envelope = 0.0F;
  float last_value = 0.0F;
  float bit_period = 0.0F;
  float saved_period = 0.0F;
  float bit_envelope = 0.0F;
  std::uint32_t bits_since_sync = 0;
  bool have_edge = false;
  std::int8_t level_state = 0;
  // Derived from the sample rate once, so that no sample pays for a division.
  float envelope_decay = 0.0F;  // per-sample factor of the envelope's 50 ms decay
};

// Feeds one sample (nominal range -1..1); returns a frame when this sample completed one.
std::optional<LtcFrame> ltc_decode_sample(LtcDecoder& decoder, float sample);

// How far a run over a buffer got: the samples consumed, and the frame the last of them
// completed, if one did.
struct LtcDecodeRun {
  std::size_t used = 0;
  std::optional<LtcFrame> frame;
};

// Feeds samples in order, exactly as ltc_decode_sample would one by one, and stops after the
// first sample that completes a frame (or at the end). Keeps the per-sample state in registers
// for the whole buffer, so a caller with a buffer at hand should prefer it: loop until every
// sample is used.
LtcDecodeRun ltc_decode_samples(LtcDecoder& decoder, std::span<const float> samples);

// Pushes one decoded bit at a sample index; returns a frame when a valid one ends here.
std::optional<LtcFrame> ltc_push_bit(LtcDecoder& decoder, std::uint32_t bit,
                                     std::uint64_t position);

}  // namespace orv
