// Where a short recording of the show's sound lies in the song's own audio file. Both signals
// are reduced to onset-strength curves of one value per millisecond, and the recording's curve
// is correlated with the song's at every lag within the search window around the song time the
// LTC gave. Pure computations: no lock, no I/O.
//
// The curves, their means and the resampled signals are 32-bit floats; every sum that decides
// the result (the energy and the correlation sums) is a 64-bit float.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio_analyze/audio_headers.h"
#include "base/result.h"

namespace orv {

// The rate both signals are brought to; blocks of 8 samples make one curve value per ms.
inline constexpr uint32_t kCompareRate = 8000;

struct SongMatch {
  double advance_ms = 0.0;  // whole ms: positive when the recording lies later in the song
  double score = 0.0;       // normalised correlation at the best lag, -1..1
  double ratio = 0.0;       // score over the best correlation > 25 ms away, or 99
};

// One curve value per whole block of 8 samples: the log of the block's mean magnitude,
// smoothed over three blocks, less its running mean over 40 blocks, never below 0.
std::vector<float> onset_curve(std::span<const float> samples);

// The recording at 8000 Hz: each output sample the mean of the input samples it covers
// (upsampling repeats samples); a recording at 8000 Hz comes back as it is.
std::vector<float> recording_at_compare_rate(std::span<const float> recording, uint32_t rate);

// `length` mono samples at 8000 Hz from song time `start_s` on: the mean of every channel of
// the song frames each output sample covers; zeros before the song's start and after its end.
// `format` must describe whole frames (see compare_recording_with_song).
std::vector<float> song_excerpt_at_compare_rate(const PcmFormat& format, double start_s,
                                                uint64_t length);

// The normalised correlation of `recording_curve` (centred on its mean, energy `energy`) with
// each window of `song_curve` starting at lag 0 .. `last_lag`.
std::vector<double> correlate_lags(std::span<const float> song_curve,
                                   std::span<const float> centred_recording, double energy,
                                   uint64_t last_lag);

// The best of the lags 0 .. n-1 (the latest of equal maxima) as an advance in ms from the centre
// lag `half_width`, with its score and its ratio to the best correlation more than 25 lags away
// (99 when that one is at most 1e-6).
SongMatch match_from_correlations(std::span<const double> correlation, int64_t half_width);

// Where `recording` (mono, `rate` Hz) lies in the song file `song` (WAV or AIFF bytes), searched
// within +-`max_ms` of `song_t`, the song time the recording's first sample was expected at.
// Errors: "the song is not a WAV / AIFF file (convert it to WAV to measure)" and "nothing to
// compare (silence?)".
Result<SongMatch> compare_recording_with_song(std::span<const float> recording, uint32_t rate,
                                              std::span<const uint8_t> song, double song_t,
                                              double max_ms);

}  // namespace orv
