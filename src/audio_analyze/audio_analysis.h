// A stored song's duration, coarse peak list and timeline waveform, computed in place from the
// bytes of a WAV or AIFF file. These are the blocking bodies of audio_analyze and audio_wave.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_analyze/audio_headers.h"

namespace orv {

// The reply of audio_analyze.
struct AudioAnalysis {
  double duration = 0.0;     // whole frames / sample rate; not finite when the rate is 0
  std::vector<float> peaks;  // one value per bucket, 0 ... 1 in steps of 0.001
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
};

inline constexpr uint32_t kDefaultPeakCount = 1600;
inline constexpr uint32_t kMinPeakCount = 16;
inline constexpr uint32_t kMaxPeakCount = 20000;
inline constexpr uint32_t kMaxWaveColumns = 2'000'000;

// The format of a WAV file, else of an AIFF file, and only when its frames can be read: a
// block align of 0, or smaller than one sample per channel, gives nothing.
std::optional<PcmFormat> readable_pcm_format(std::span<const uint8_t> bytes);

// Whole frames in the payload of a readable format.
inline uint64_t frame_count(const PcmFormat& format) {
  return format.data.size() / format.block_align;
}

// Duration and per-bucket peaks (the largest magnitude of any one channel); nothing when the
// bytes are not a readable WAV or AIFF file. `peaks` absent means 1600 buckets; it is clamped to
// 16 ... 20000.
std::optional<AudioAnalysis> analyze_audio(std::span<const uint8_t> bytes,
                                           std::optional<uint32_t> peaks);

// `cols` columns of 3 bytes (minimum and maximum of the mono mix as signed bytes, its RMS as an
// unsigned byte) over the time range t0 ... t1 in seconds. Empty when the bytes are not a
// readable WAV or AIFF file; all zeros when t1 is not after t0.
std::vector<uint8_t> wave_columns(std::span<const uint8_t> bytes, double t0, double t1,
                                  uint32_t cols);

// The compact JSON reply of audio_analyze: {"duration":..,"peaks":[..],"sampleRate":..,
// "channels":..}, or null.
std::string audio_analysis_json(const std::optional<AudioAnalysis>& analysis);

}  // namespace orv
