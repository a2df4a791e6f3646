/*
 * Finds the lag at which a short recording fits best into a stretch of a song file.
 * compare_recording_with_song runs the whole path: it resamples the recording, cuts a song excerpt
 * that is wider by the search width on both sides, turns both into onset curves, and passes them
 * through correlate_lags and match_from_correlations. The functions share no state. One curve
 * value stands for one millisecond, so a lag index is already a time in milliseconds.
 */
#include "audio_probe/compare.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orv {
namespace {

// Tied to kCompareRate: 8 samples at 8000 Hz last 1 ms. Changing one without the other would make
// lags mean something other than milliseconds.
constexpr size_t kOnsetBlock = 8;
constexpr size_t kMovingMeanSpan = 40;
// Shorter than this many curve values (0.2 s) there is no shape to match.
constexpr size_t kMinCurveValues = 200;
// A runner-up must lie further than this from the best lag, in ms.
constexpr int64_t kRunnerUpDistance = 25;
constexpr double kRatioWithoutRunnerUp = 99.0;

const char* const kNotASong = "the song is not a WAV / AIFF file (convert it to WAV to measure)";
const char* const kNothingToCompare = "nothing to compare (silence?)";

// The song's format when it is a WAV or AIFF file whose frames can hold all its channels.
std::optional<PcmFormat> song_format(std::span<const uint8_t> song) {
  std::optional<PcmFormat> format = parse_wav(song);
  if (!format) format = parse_aiff(song);
  if (!format) return std::nullopt;
  // Bits are rounded up to whole bytes, so 12-bit samples take 2 bytes and 24-bit samples 3.
  const uint64_t sample_bytes = (static_cast<uint64_t>(format->encoding.bits) + 7) / 8;
  const uint64_t channels = std::max<uint64_t>(format->channels, 1);
  if (format->block_align == 0 || format->block_align < sample_bytes * channels) {
    return std::nullopt;
  }
  return format;
}

}  // namespace

std::vector<float> onset_curve(std::span<const float> samples) {
  const size_t n = samples.size() / kOnsetBlock;
  std::vector<float> energy(n);
  for (size_t j = 0; j < n; ++j) {
    float sum = 0.0F;
    for (size_t i = 0; i < kOnsetBlock; ++i) sum += std::fabs(samples[j * kOnsetBlock + i]);
    // 0.125 is one over kOnsetBlock and turns the sum into a mean, so the two must change
    // together. Adding 1 keeps the logarithm of silence at 0.
    energy[j] = std::log(1.0F + 200.0F * sum * 0.125F);
  }
  std::vector<float> smooth = energy;
  // Written as j + 1 < n because n - 1 would wrap round for an empty curve. The first and last
  // values stay unsmoothed.
  for (size_t j = 1; j + 1 < n; ++j) {
    smooth[j] = (energy[j - 1] + energy[j] + energy[j + 1]) / 3.0F;
  }
  std::vector<float> out(n);
  float running = 0.0F;
  for (size_t j = 0; j < n; ++j) {
    running += smooth[j];
    if (j >= kMovingMeanSpan) running -= smooth[j - kMovingMeanSpan];
    // Until 40 values have been added the mean covers only those so far; at j = 0 it equals the
    // value itself, so the curve starts at 0.
    const float mean = running / static_cast<float>(std::min(j + 1, kMovingMeanSpan));
    out[j] = std::max(smooth[j] - mean, 0.0F);
  }
  return out;
}

std::vector<float> recording_at_compare_rate(std::span<const float> recording, uint32_t rate) {
  if (rate == kCompareRate) return {recording.begin(), recording.end()};
  if (rate == 0) return {};
  const uint64_t length = recording.size();
  const uint64_t out_length = length * kCompareRate / rate;
  std::vector<float> out(out_length);
  for (uint64_t k = 0; k < out_length; ++k) {
    const uint64_t a = k * rate / kCompareRate;
    // At 44100 Hz the first outputs cover samples 0 to 4 and 5 to 10, leaving no gap. At 4000 Hz
    // the bounds can meet, and a + 1 keeps one sample: outputs 0 and 1 both read sample 0.
    const uint64_t b = std::max(std::min((k + 1) * rate / kCompareRate, length), a + 1);
    float sum = 0.0F;
    for (uint64_t i = a; i < b && i < length; ++i) sum += recording[i];
    out[k] = sum / static_cast<float>(b - a);
  }
  return out;
}

std::vector<float> song_excerpt_at_compare_rate(const PcmFormat& format, double start_s,
                                                uint64_t length) {
  std::vector<float> out(length, 0.0F);
  const uint64_t sample_bytes = (static_cast<uint64_t>(format.encoding.bits) + 7) / 8;
  const uint64_t block = format.block_align;
  if (block == 0) return out;
  const uint64_t data_size = format.data.size();
  const uint64_t frames = data_size / block;
  const double song_rate = std::max<double>(format.sample_rate, 1.0);
  const uint64_t channels = format.channels;
  for (uint64_t n = 0; n < length; ++n) {
    const double i0 = (start_s + static_cast<double>(n) / kCompareRate) * song_rate;
    const double i1 = (start_s + static_cast<double>(n + 1) / kCompareRate) * song_rate;
    // Spans outside the song keep their zero. The test also leaves i1 positive for the unsigned
    // conversion below.
    if (i0 >= static_cast<double>(frames) || i1 <= 0.0) continue;
    const auto a = static_cast<uint64_t>(std::floor(std::max(i0, 0.0)));
    const auto b = std::max(std::min(static_cast<uint64_t>(std::floor(i1)), frames), a + 1);
    float sum = 0.0F;
    uint64_t counted = 0;
    for (uint64_t f = a; f < b; ++f) {
      for (uint64_t c = 0; c < channels; ++c) {
        const uint64_t at = f * block + c * sample_bytes;
        if (at + sample_bytes > data_size) continue;
        sum += read_sample(format.data.data() + at, format.encoding);
        ++counted;
      }
    }
    if (counted > 0) out[n] = sum / static_cast<float>(counted);
  }
  return out;
}

// Each window must lie inside song_curve, so last_lag plus the recording's width may not exceed
// its size, and energy must be above zero; compare_recording_with_song ensures both.
std::vector<double> correlate_lags(std::span<const float> song_curve,
                                   std::span<const float> centred_recording, double energy,
                                   uint64_t last_lag) {
  const size_t width = centred_recording.size();
  const double energy_root = std::sqrt(energy);
  std::vector<double> correlation(last_lag + 1, 0.0);
  for (uint64_t k = 0; k <= last_lag; ++k) {
    const float* window = song_curve.data() + k;
    float window_sum = 0.0F;
    for (size_t i = 0; i < width; ++i) window_sum += window[i];
    const float window_mean = window_sum / static_cast<float>(width);
    double num = 0.0;
    double den = 0.0;
    for (size_t i = 0; i < width; ++i) {
      const double d = static_cast<double>(window[i] - window_mean);
      num += d * static_cast<double>(centred_recording[i]);
      den += d * d;
    }
    // A flat window, such as digital silence, has no shape to compare and keeps correlation 0
    // instead of dividing by nearly nothing.
    if (den > 1e-12) correlation[k] = num / (std::sqrt(den) * energy_root);
  }
  return correlation;
}

SongMatch match_from_correlations(std::span<const double> correlation, int64_t half_width) {
  SongMatch match;
  if (correlation.empty()) return match;
  // Among equal maxima the latest lag wins.
  size_t best = 0;
  for (size_t k = 1; k < correlation.size(); ++k) {
    if (correlation[k] >= correlation[best]) best = k;
  }
  double runner_up = 0.0;
  for (size_t k = 0; k < correlation.size(); ++k) {
    const int64_t distance = static_cast<int64_t>(k) - static_cast<int64_t>(best);
    // Lags next to the best score almost as well and say nothing about a rival place. With the
    // best at 1500, lags 1475 to 1525 are passed over.
    if (std::abs(distance) > kRunnerUpDistance) runner_up = std::max(runner_up, correlation[k]);
  }
  match.score = correlation[best];
  match.ratio = runner_up > 1e-6 ? match.score / runner_up : kRatioWithoutRunnerUp;
  // A best lag of 1620 with a half width of 1500 gives an advance of 120 ms.
  match.advance_ms = static_cast<double>(static_cast<int64_t>(best) - half_width);
  return match;
}

Result<SongMatch> compare_recording_with_song(std::span<const float> recording, uint32_t rate,
                                              std::span<const uint8_t> song, double song_t,
                                              double max_ms) {
  const std::vector<float> at_rate = recording_at_compare_rate(recording, rate);

  const std::optional<PcmFormat> format = song_format(song);
  if (!format) return Error{kNotASong};

  const double max_s = max_ms / 1000.0;
  // For 10 s of recording and max_ms 1500 this is 13 s, or 104000 samples, starting 1.5 s before
  // song_t; the expected place is then lag 1500.
  const double excerpt_s = 2.0 * max_s + static_cast<double>(at_rate.size()) / kCompareRate;
  const double rounded = std::round(excerpt_s * kCompareRate);
  const uint64_t excerpt_length = rounded >= 1.0 ? static_cast<uint64_t>(rounded) : 1;
  const std::vector<float> excerpt =
      song_excerpt_at_compare_rate(*format, song_t - max_s, excerpt_length);

  const std::vector<float> rec_curve = onset_curve(at_rate);
  const std::vector<float> song_curve = onset_curve(excerpt);
  if (rec_curve.size() < kMinCurveValues || song_curve.size() < rec_curve.size()) {
    return Error{kNothingToCompare};
  }

  float rec_sum = 0.0F;
  for (float v : rec_curve) rec_sum += v;
  const float rec_mean = rec_sum / static_cast<float>(rec_curve.size());
  std::vector<float> centred(rec_curve.size());
  double energy = 0.0;
  for (size_t i = 0; i < rec_curve.size(); ++i) {
    centred[i] = rec_curve[i] - rec_mean;
    energy += static_cast<double>(centred[i]) * static_cast<double>(centred[i]);
  }
  // A curve without variation has no energy, and correlate_lags divides by its root.
  if (std::sqrt(energy) < 1e-9) return Error{kNothingToCompare};

  const auto half_width = static_cast<int64_t>(max_ms);
  // With max_ms 1500 this is 3000, so 3001 lags are tried, or fewer when the song curve is too
  // short for the last windows.
  const uint64_t last_lag =
      std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(half_width, 0)) * 2,
                         song_curve.size() - rec_curve.size());
  const std::vector<double> correlation = correlate_lags(song_curve, centred, energy, last_lag);

  return match_from_correlations(correlation, half_width);
}

}  // namespace orv
