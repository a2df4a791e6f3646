/*
 * Reduces the samples of a WAV or AIFF buffer to small summaries for display. Both entry points
 * first obtain a checked format, then split the frames into ranges and scan each range through a
 * reader chosen once for the encoding. The peak list covers the whole file and looks at channels
 * separately, while the waveform covers a requested time span and averages the channels first. The
 * scans do no bounds checks of their own, so the format check and the range arithmetic in the
 * callers must keep them inside the payload.
 */
#include "audio_analyze/audio_analysis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/json_write.h"

namespace orv {
namespace {

// Long buckets and columns are sampled: at most 8191 frames are visited in each.
uint64_t stride_for(uint64_t frames_in_range) {
  // Up to 8191 frames the stride is 1 and every frame is read; at 8192 it becomes 2 and 4096 are
  // read. It must never be 0, or the scanning loops would not advance.
  const uint64_t stride = frames_in_range / 4096;
  return stride == 0 ? 1 : stride;
}

// A double frame position as an unsigned frame index, saturating (NaN gives 0).
uint64_t to_frame_index(double position) {
  // Written as a negation so that NaN, which fails every comparison, also lands here with the
  // negatives.
  if (!(position > 0.0)) return 0;
  // The limit is 2^64. Converting a double that large to uint64_t is undefined, so it is caught
  // first.
  if (position >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(position);
}

// Largest single-channel magnitude over the frames start, start + stride, ... < end.
template <class ReadSample>
float bucket_peak(const PcmFormat& format, uint64_t start, uint64_t end, ReadSample read) {
  const size_t width = format.encoding.width();
  const uint64_t stride = stride_for(end - start);
  float peak = 0.0f;
  for (uint64_t f = start; f < end; f += stride) {
    const uint8_t* frame = format.data.data() + f * format.block_align;
    // Channels are compared one by one, so two channels in opposite phase still show their level
    // instead of cancelling out.
    for (uint16_t c = 0; c < format.channels; ++c) {
      const float magnitude = std::fabs(read(frame + c * width));
      if (magnitude > peak) peak = magnitude;
    }
  }
  return peak;
}

// The extreme starting values make the first ordinary sample replace both min and max. frames
// counts the visited frames, not the length of the range, which is the right divisor for the mean
// square when the range is sampled.
struct Column {
  float min = FLT_MAX;
  float max = -FLT_MAX;
  double sum_of_squares = 0.0;
  uint64_t frames = 0;
};

template <class ReadSample>
Column mix_column(const PcmFormat& format, uint64_t start, uint64_t end, ReadSample read) {
  const size_t width = format.encoding.width();
  const uint64_t stride = stride_for(end - start);
  const float channels = static_cast<float>(format.channels);
  Column column;
  for (uint64_t f = start; f < end; f += stride) {
    // Every sample of a whole frame lies inside the payload: block_align covers all channels.
    const uint8_t* frame = format.data.data() + f * format.block_align;
    float sum = 0.0f;
    for (uint16_t c = 0; c < format.channels; ++c) sum += read(frame + c * width);
    const float v = sum / channels;
    if (v < column.min) column.min = v;
    if (v > column.max) column.max = v;
    column.sum_of_squares += static_cast<double>(v) * static_cast<double>(v);
    ++column.frames;
  }
  return column;
}

// Runs `body` with a sample reader made for the format's encoding, so the hot loops
// do not branch on the encoding for every sample.
template <class Body>
auto with_reader(const SampleEncoding& encoding, Body body) {
  // The body is instantiated for each of the two reader types and must return the same type for
  // both. This shortcut has to agree with read_sample for signed 16-bit little-endian data: the
  // bytes 00 C0 give -16384, hence -0.5.
  if (!encoding.is_float && encoding.bits == 16 && !encoding.big_endian) {
    return body([](const uint8_t* p) {
      return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) * 0x1p-15f;
    });
  }
  return body([encoding](const uint8_t* p) { return read_sample(p, encoding); });
}

// The scale is 127 on both sides, so -1 becomes -127 and -128 is not produced; 0.5 becomes 64.
int8_t to_signed_byte(float value) {
  return static_cast<int8_t>(std::round(std::clamp(value, -1.0f, 1.0f) * 127.0f));
}

}  // namespace

std::optional<PcmFormat> readable_pcm_format(std::span<const uint8_t> bytes) {
  auto format = parse_wav(bytes);
  if (!format) format = parse_aiff(bytes);
  if (!format) return std::nullopt;
  // A WAV header supplies its own block align. Zero would make frame_count divide by zero, and a
  // value too small for all channels would let the last frame's reads run past the payload.
  if (format->block_align == 0 ||
      format->block_align < static_cast<uint64_t>(format->channels) * format->encoding.width()) {
    return std::nullopt;
  }
  return format;
}

std::optional<AudioAnalysis> analyze_audio(std::span<const uint8_t> bytes,
                                           std::optional<uint32_t> peaks) {
  const auto format = readable_pcm_format(bytes);
  if (!format) return std::nullopt;
  const uint64_t count =
      std::clamp(peaks.value_or(kDefaultPeakCount), kMinPeakCount, kMaxPeakCount);
  const uint64_t frames = frame_count(*format);

  AudioAnalysis analysis;
  analysis.duration = static_cast<double>(frames) / static_cast<double>(format->sample_rate);
  analysis.peaks.assign(count, 0.0f);
  analysis.sample_rate = format->sample_rate;
  analysis.channels = format->channels;
  // The peaks are already zeroed, so a file without frames still returns the full number of
  // buckets.
  if (frames == 0) return analysis;

  with_reader(format->encoding, [&](auto read) {
    for (uint64_t k = 0; k < count; ++k) {
      // Integer boundaries make the buckets cover the file without gaps: 40 frames in 16 buckets
      // give bucket 3 the frames 7 to 9. With fewer frames than buckets a range can come out
      // empty, so end is raised to start + 1 and neighbours may share a frame.
      const uint64_t start = k * frames / count;
      uint64_t end = (k + 1) * frames / count;
      end = std::min(std::max(end, start + 1), frames);
      // Float files can hold samples above full scale, hence the cap at 1.
      const float peak = std::min(bucket_peak(*format, start, end, read), 1.0f);
      analysis.peaks[k] = std::round(peak * 1000.0f) / 1000.0f;
    }
    return 0;
  });
  return analysis;
}

std::vector<uint8_t> wave_columns(std::span<const uint8_t> bytes, double t0, double t1,
                                  uint32_t cols) {
  const auto format = readable_pcm_format(bytes);
  if (!format) return {};
  cols = std::clamp(cols, 1u, kMaxWaveColumns);
  const double rate = format->sample_rate == 0 ? 1.0 : static_cast<double>(format->sample_rate);
  const uint64_t frames = frame_count(*format);

  std::vector<uint8_t> out(static_cast<size_t>(cols) * 3, 0);
  // The negated test also catches a NaN time, and the zeroed columns are returned.
  if (!(t1 > t0)) return out;
  const double dt = (t1 - t0) / cols;

  with_reader(format->encoding, [&](auto read) {
    for (uint32_t i = 0; i < cols; ++i) {
      // A column's end uses the same expression as the next column's start, so they meet exactly.
      // At 8000 Hz, four columns over 0 to 1 s give column 1 the frames 2000 up to 4000.
      const double a = std::floor((i * dt + t0) * rate);
      const double b = std::floor(((i + 1) * dt + t0) * rate);
      // Columns wholly before or after the audio keep their zeros. One that straddles the
      // beginning goes on, and its negative start becomes frame 0.
      if (b <= 0.0 || a >= static_cast<double>(frames)) continue;
      const uint64_t start = to_frame_index(a);
      // A column narrower than one frame still gets one, so zooming in far repeats frames instead
      // of leaving holes.
      uint64_t end = to_frame_index(std::isnan(b) ? a + 1.0 : std::max(a + 1.0, b));
      end = std::max(std::min(end, frames), start + 1);
      const Column column = mix_column(*format, start, end, read);

      uint8_t* cell = out.data() + static_cast<size_t>(i) * 3;
      // The signed value is stored by its bit pattern: -127 is written as 129, and the consumer
      // must read it back as signed.
      cell[0] = static_cast<uint8_t>(to_signed_byte(column.min));
      cell[1] = static_cast<uint8_t>(to_signed_byte(column.max));
      double rms = std::sqrt(column.sum_of_squares / static_cast<double>(column.frames));
      if (!(rms <= 1.0)) rms = 1.0;  // NaN counts as full scale
      cell[2] = static_cast<uint8_t>(std::round(rms * 255.0));
    }
    return 0;
  });
  return out;
}

std::string audio_analysis_json(const std::optional<AudioAnalysis>& analysis) {
  if (!analysis) return "null";
  std::string out;
  JsonObj obj(out);
  json_field_f64(obj, "duration", analysis->duration);
  std::string& peaks = obj.member("peaks");
  peaks += '[';
  for (size_t i = 0; i < analysis->peaks.size(); ++i) {
    if (i != 0) peaks += ',';
    json_write_f32(peaks, analysis->peaks[i]);
  }
  peaks += ']';
  json_field_u32(obj, "sampleRate", analysis->sample_rate);
  json_field_u16(obj, "channels", analysis->channels);
  obj.end();
  return out;
}

}  // namespace orv
