// Matching a recording against the song's own audio: the resampling, the song excerpt, the
// search window, the choice of the best lag and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "audio_probe/compare.h"
#include "audio_test_files.h"
#include "measure_test_song.h"

namespace orv {
namespace {

using test::Bytes;

// Checks the comparison by cutting recordings out of a generated song at a known time, telling
// compare_recording_with_song a different expected time, and requiring the difference back in
// milliseconds. The advance is positive when the recording holds later song audio than expected.
// The steps of resampling, excerpt, onset curve, correlation and choice of lag are also called on
// their own with inputs small or regular enough to work out by hand. Two tests make their files
// with sox and are skipped where it is not installed.
constexpr uint32_t kSongRate = 8000;

// 12 s at 8 kHz of short decaying bursts at irregular moments (60..450 ms apart): a song whose
// onsets match a copy of itself at one lag only.
std::vector<int16_t> click_song_samples(double seconds = 12.0) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds * kSongRate), 0);
  // The fixed seed gives the same song on each call, so a test may build it twice and still
  // compare like with like.
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> gap(480, 3600);
  // The smallest gap, 480 samples, is longer than a burst of 200, so bursts never overlap. The
  // bound keeps the last one inside the buffer.
  for (size_t at = 400; at + 200 < samples.size(); at += static_cast<size_t>(gap(random))) {
    for (size_t i = 0; i < 200; ++i) {
      // Falls to about a third after 40 samples (5 ms) and to under 1 % by the end of the burst,
      // which leaves one sharp onset and no second edge where it stops.
      const double decay = std::exp(-static_cast<double>(i) / 40.0);
      samples[at + i] = static_cast<int16_t>((i % 2 == 0 ? 20000 : -20000) * decay);
    }
  }
  return samples;
}

std::span<const uint8_t> bytes_of(const Bytes& bytes) {
  // A view, not a copy: the bytes must outlive the span.
  return {bytes.data(), bytes.size()};
}

// `seconds` of the song from song time `from`, as floats at 8 kHz, repeated `factor` times
// per sample (a recording at factor x 8 kHz whose means of `factor` give the song back).
std::vector<float> cut(const std::vector<int16_t>& song, double from, double seconds,
                       int factor = 1) {
  std::vector<float> out;
  // Rounding keeps a product that lands just under a whole number from starting one sample early.
  // The start must not be negative, as it becomes an unsigned index.
  const auto first = static_cast<size_t>(std::llround(from * kSongRate));
  const auto count = static_cast<size_t>(std::llround(seconds * kSongRate));
  for (size_t i = first; i < first + count; ++i) {
    // Past the end of the song the recording goes on as silence, so the length asked for is always
    // delivered.
    const float v = i < song.size() ? static_cast<float>(song[i]) / 32768.0F : 0.0F;
    for (int k = 0; k < factor; ++k) out.push_back(v);
  }
  return out;
}

TEST(MeasureCompare, RecordingIsBroughtToEightKilohertzByMeans) {
  std::vector<float> ramp(48);
  // Each value is its own index, so a mean tells which inputs went into it: inputs 0 to 5 give
  // 2.5.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  struct Case {
    const char* name;
    uint32_t rate;
    size_t length;
    std::vector<float> expected;
  };
  // At 12 kHz there are 1.5 inputs for each output, so blocks of one and two alternate: 0, then (1
  // + 2) / 2 = 1.5, then 3, then (4 + 5) / 2 = 4.5. These means are exact in float, which is why
  // the vectors can be compared for equality.
  const std::vector<Case> cases = {
      {"8 kHz is used as it is", 8000, 5, {0, 1, 2, 3, 4}},
      {"48 kHz: one sixth as long, each the mean of six",
       48000,
       48,
       {2.5, 8.5, 14.5, 20.5, 26.5, 32.5, 38.5, 44.5}},
      {"a partial block at the end is dropped", 48000, 13, {2.5, 8.5}},
      {"12 kHz: one then two inputs by turns", 12000, 6, {0, 1.5, 3, 4.5}},
      {"4 kHz: each input repeated", 4000, 3, {0, 0, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recording_at_compare_rate(std::span<const float>(ramp).first(c.length), c.rate),
              c.expected);
  }
}

TEST(MeasureCompare, EightSecondsAtFortyEightKilohertzSearchThreeThousandAndOneLags) {
  const std::vector<int16_t> song = click_song_samples();
  const Bytes file = test::wav16(1, kSongRate, song);
  const std::vector<float> recording = cut(song, 4.0, 8.0, 6);
  ASSERT_EQ(recording.size(), 384000U);

  const std::vector<float> at_rate = recording_at_compare_rate(recording, 48000);
  EXPECT_EQ(at_rate.size(), 64000U);
  const std::vector<float> rec_curve = onset_curve(at_rate);
  // 64000 samples become 8000 values, one for each 8 samples or 1 ms, so a lag in the curve is a
  // lag in milliseconds.
  EXPECT_EQ(rec_curve.size(), 8000U);
  const auto format = parse_wav(bytes_of(file));
  ASSERT_TRUE(format);
  // The excerpt is the 8 s of the recording plus 1.5 s on either side: 11 s, or 88000 samples. It
  // starts at 2.5 s and so runs 1.5 s past the end of the 12 s song.
  const std::vector<float> excerpt = song_excerpt_at_compare_rate(*format, 4.0 - 1.5, 88000);
  const std::vector<float> song_curve = onset_curve(excerpt);
  EXPECT_EQ(song_curve.size(), 11000U);
  // A curve of 8000 values fits into one of 11000 at 11000 - 8000 + 1 = 3001 places, both ends
  // included.
  EXPECT_EQ(correlate_lags(song_curve, rec_curve, 1.0, 3000).size(), 3001U);

  // The first and the last lag are both searched: the recording found 1.5 s either side.
  struct Case {
    double song_t;
    double advance_ms;
  };
  // The recording was cut from 4.0 s, so the advance is 4.0 s less the expected time: 5.5 gives
  // -1500 and 2.5 gives 1500, the two ends of the search.
  for (const Case& c : {Case{5.5, -1500}, Case{2.5, 1500}, Case{4.0, 0}, Case{3.9, 100}}) {
    SCOPED_TRACE(c.song_t);
    Result<SongMatch> match =
        compare_recording_with_song(recording, 48000, bytes_of(file), c.song_t, 1500);
    ASSERT_TRUE(match) << match.error();
    EXPECT_EQ(match->advance_ms, c.advance_ms);
    EXPECT_GT(match->score, 0.99);
  }
}

TEST(MeasureCompare, ExpectedTimeBeforeTheSearchHalfWidthStillSearchesEveryLag) {
  const std::vector<int16_t> song = click_song_samples();
  const Bytes file = test::wav16(1, kSongRate, song);
  // Recorded from the song's very start while the LTC said 0.5 s: 500 ms behind.
  Result<SongMatch> match =
      compare_recording_with_song(cut(song, 0.0, 3.0), kSongRate, bytes_of(file), 0.5, 1500);
  ASSERT_TRUE(match) << match.error();
  // The search starts at 0.5 - 1.5 = -1.0 s, before the song exists. The advance must still be
  // counted from the expected time: 0 - 0.5 s is -500 ms.
  EXPECT_EQ(match->advance_ms, -500);
}

TEST(MeasureCompare, BestLagScoreAndRatio) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, double>> peaks;  // the rest of 101 lags hold `floor`
    double floor;
    double advance_ms;
    double ratio;
  };
  // The ratio is the best value over the best one more than 25 lags away: 0.9 / 0.6 = 1.5 for lag
  // 76, while lag 75 is too near to count. Where the rest is negative, zero or tiny the ratio is
  // 99; 0.9 / 1e-6 would otherwise be 900000.
  const std::vector<Case> cases = {
      {"equal maxima: the later lag", {{10, 0.8}, {60, 0.8}}, 0.0, 10, 1.0},
      {"every other lag negative: 99", {{50, 0.9}}, -0.5, 0, 99},
      {"others at 1e-6: 99", {{50, 0.9}}, 1e-6, 0, 99},
      {"a runner-up 25 lags away does not count", {{50, 0.9}, {75, 0.6}}, 0.0, 0, 99},
      {"one 26 lags away does", {{50, 0.9}, {76, 0.6}}, 0.0, 0, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> correlation(101, c.floor);
    for (const auto& [lag, value] : c.peaks) correlation[lag] = value;
    // 50 is the lag that means no advance, so a best lag of 60 gives 10. The 101 lags stand for
    // -50 to 50 ms.
    const SongMatch match = match_from_correlations(correlation, 50);
    EXPECT_EQ(match.advance_ms, c.advance_ms);
    EXPECT_DOUBLE_EQ(match.ratio, c.ratio);
  }
}

TEST(MeasureCompare, NothingToCompareForConstantOrTooShortRecordings) {
  const Bytes file = test::wav16(1, kSongRate, click_song_samples());
  // Three seconds are long enough to compare, so it is the lack of any onset in a constant signal
  // that leads to the refusal.
  const std::vector<float> dc(48000 * 3, 0.5F);
  // 1520 samples, with the first burst at sample 400: there is sound in it, so here the length is
  // the reason.
  const std::vector<float> short_burst = cut(click_song_samples(), 0.0, 0.19);
  for (const auto& [name, recording, rate] : {std::tuple{"DC at 48 kHz", dc, 48000U},
                                              std::tuple{"under 0.2 s", short_burst, kSongRate}}) {
    SCOPED_TRACE(name);
    Result<SongMatch> match =
        compare_recording_with_song(recording, rate, bytes_of(file), 4.0, 1500);
    ASSERT_FALSE(match);
    EXPECT_EQ(match.error(), "nothing to compare (silence?)");
  }
}

TEST(MeasureCompare, StereoSongIsMixedToMonoWithSilenceOutsideIt) {
  // Left 0.5, right -0.25 for 0.1 s: the excerpt holds their mean, and zeros before and after.
  std::vector<int16_t> frames;
  // Interleaved left and right, 800 frames in all. Their mean is (0.5 - 0.25) / 2 = 0.125, exact
  // in float.
  for (int i = 0; i < 800; ++i) frames.insert(frames.end(), {16384, -8192});
  const Bytes file = test::wav16(2, kSongRate, frames);
  const auto format = parse_wav(bytes_of(file));
  ASSERT_TRUE(format);
  const std::vector<float> excerpt = song_excerpt_at_compare_rate(*format, -0.01, 1000);
  for (size_t n = 0; n < excerpt.size(); ++n) {
    // The excerpt starts 0.01 s before the song, which is 80 samples of silence. The 800 song
    // samples fill 80 to 879, and zeros follow.
    const float expected = n < 80 || n >= 880 ? 0.0F : 0.125F;
    ASSERT_EQ(excerpt[n], expected) << "sample " << n;
  }
}

TEST(MeasureCompare, SongFormatsReadAndRefused) {
  if (!test::have_sox()) GTEST_SKIP() << "sox is not installed";
  test::TempDir dir("orv-measure");
  const std::vector<int16_t> song = click_song_samples();
  const Bytes wav = test::wav16(1, kSongRate, song);
  test::write_file(dir.path() / "song.wav", std::string(wav.begin(), wav.end()));
  // AIFF keeps its samples big-endian where WAV is little-endian, so finding the right lag also
  // shows that the byte order was handled.
  const Bytes aiff = test::sox_file(dir, "song.wav song.aiff", "song.aiff");
  ASSERT_FALSE(aiff.empty());
  const std::vector<float> recording = cut(song, 4.02, 3.0);
  Result<SongMatch> from_aiff =
      compare_recording_with_song(recording, kSongRate, bytes_of(aiff), 4.0, 1500);
  ASSERT_TRUE(from_aiff) << from_aiff.error();
  EXPECT_EQ(from_aiff->advance_ms, 20);

  // The explicit length is needed: the literal contains zero bytes, and without it the string
  // would stop at the first one.
  const Bytes mp3 = test::to_bytes(std::string("ID3\x03\x00\x00\x00\x00\x00\x21", 10) +
                                   std::string(4000, '\xFB'));
  // Two channels of 16 bits take four bytes a frame, but this header says two. The sample data is
  // the same song as above, so the header alone causes the refusal.
  const Bytes narrow_blocks = test::wav_file(
      {{"fmt ", test::fmt_body(1, 2, kSongRate, 2, 16)}, {"data", test::pcm16(song)}});
  for (const auto& [name, bytes] :
       {std::pair{"MP3 bytes", mp3}, std::pair{"frames too narrow for two channels", narrow_blocks},
        std::pair{"nothing", Bytes{}}}) {
    SCOPED_TRACE(name);
    Result<SongMatch> match =
        compare_recording_with_song(recording, kSongRate, bytes_of(bytes), 4.0, 1500);
    ASSERT_FALSE(match);
    EXPECT_EQ(match.error(), "the song is not a WAV / AIFF file (convert it to WAV to measure)");
  }
}

TEST(MeasureCompare, RecordingCutFromASoxSongIsFoundAtItsOffset) {
  if (!test::have_sox()) GTEST_SKIP() << "sox is not installed";
  test::TempDir dir("orv-measure");
  // 44100 Hz is not a whole multiple of 8 kHz (about 5.5 inputs for each output), unlike the rates
  // of the generated songs above.
  ASSERT_TRUE(test::make_sox_song(dir.path() / "song.wav", 44100, 16.0));
  const std::string song_text = test::read_file(dir.path() / "song.wav");
  const Bytes song(song_text.begin(), song_text.end());
  constexpr double kSongT = 5.0;
  // Both signs are tried, so a swapped direction cannot pass. For 37 the cut starts at 5.037 s
  // against an expected 5.0 s.
  for (const int offset_ms : {37, -37}) {
    SCOPED_TRACE(offset_ms);
    const std::string start = std::to_string(kSongT + offset_ms / 1000.0);
    const Bytes rec =
        test::sox_file(dir, "song.wav -r 48000 rec.wav trim " + start + " 8", "rec.wav");
    ASSERT_FALSE(rec.empty());
    const std::vector<float> recording = test::file_channel(bytes_of(rec));
    // The 16 s song is long enough for a full 8 s cut at either offset; a shorter result would
    // mean that sox did not trim as asked.
    ASSERT_EQ(recording.size(), 8U * 48000U);
    Result<SongMatch> match =
        compare_recording_with_song(recording, 48000, bytes_of(song), kSongT, 1500);
    ASSERT_TRUE(match) << match.error();
    EXPECT_EQ(match->advance_ms, offset_ms);
    EXPECT_GE(match->score, 0.3);
    EXPECT_GE(match->ratio, 1.15);
  }
}

}  // namespace
}  // namespace orv
