// Duration, peak lists and waveform columns computed from stored song bytes.
#include "audio_analyze/audio_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio_test_files.h"

namespace orv {
namespace {

using test::Bytes;
using test::wav16;

// As a fraction of 32768 this is 0.99997, which still comes out as a peak of 1.0 after rounding to
// thousandths.
constexpr int16_t kHigh = 32767;
constexpr int16_t kLow = -32768;

// A full-scale square wave of `frames` mono frames, `half_period` frames high then low.
std::vector<int16_t> square(size_t frames, size_t half_period) {
  std::vector<int16_t> out(frames);
  // Frame 0 is high, and with `half_period` 10 frames 0 to 9 are high and 10 to 19 low.
  // `half_period` must not be zero, since it divides.
  for (size_t i = 0; i < frames; ++i) out[i] = (i / half_period) % 2 == 0 ? kHigh : kLow;
  return out;
}

// One waveform column widened to ints, so that failures print numbers rather than characters.
struct Column {
  int min, max, rms;
  friend bool operator==(const Column&, const Column&) = default;
};
// Splits the packed bytes into triples: signed minimum, signed maximum, unsigned RMS. A trailing
// partial triple is dropped, so comparing columns alone doesn't prove the exact byte length.
std::vector<Column> columns_of(const Bytes& body) {
  std::vector<Column> out;
  for (size_t i = 0; i + 3 <= body.size(); i += 3) {
    out.push_back({static_cast<int8_t>(body[i]), static_cast<int8_t>(body[i + 1]), body[i + 2]});
  }
  return out;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Column`.
void PrintTo(const Column& c, std::ostream* os) {
  *os << "(" << c.min << ", " << c.max << ", " << c.rms << ")";
}

// Full scale is 127 on both sides, so -32768 gives -127 and not -128; the RMS uses the whole byte,
// up to 255.
const Column kFull = {-127, 127, 255};
const Column kZero = {0, 0, 0};

TEST(AudioAnalysis, SquareSilenceAndAntiphase) {
  // One second at 8000 Hz; a half period of 10 frames puts both halves into every column.
  const std::vector<int16_t> wave = square(8000, 10);
  std::vector<int16_t> antiphase;
  for (int16_t s : wave) {
    // The low half is -32767 rather than `kLow`, because 32768 doesn't fit in 16 bits and the two
    // channels must cancel exactly in the mono mix.
    antiphase.push_back(s == kHigh ? kHigh : -kHigh);
    antiphase.push_back(s == kHigh ? -kHigh : kHigh);
  }
  struct Case {
    std::string name;
    Bytes file;
    uint16_t channels;
    float peak;
    // Expected in all 200 columns: each spans 8000 / 200 = 40 frames, two whole periods of the
    // wave.
    Column column;
  };
  const std::vector<Case> cases = {
      {"square", wav16(1, 8000, wave), 1, 1.0f, kFull},
      {"silence", wav16(1, 8000, std::vector<int16_t>(8000, 0)), 1, 0.0f, kZero},
      // Peaks are per channel, the waveform is the mono mix.
      {"antiphase", wav16(2, 8000, antiphase), 2, 1.0f, kZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto analysis = analyze_audio(c.file, std::nullopt);
    // The lines below dereference the result, so a failure here has to leave the test, skipping
    // the remaining cases.
    ASSERT_TRUE(analysis.has_value());
    EXPECT_EQ(analysis->duration, 1.0);
    EXPECT_EQ(analysis->sample_rate, 8000u);
    EXPECT_EQ(analysis->channels, c.channels);
    EXPECT_EQ(analysis->peaks, std::vector<float>(kDefaultPeakCount, c.peak));
    EXPECT_EQ(columns_of(wave_columns(c.file, 0.0, 1.0, 200)), std::vector<Column>(200, c.column));
  }
}

TEST(AudioAnalysis, PeakCountIsClamped) {
  const Bytes file = wav16(1, 8000, square(100, 10));
  // Requests are held between 16 and 20000. The file has only 100 frames, so the count follows the
  // request even when there are more buckets than frames.
  const std::vector<std::pair<std::optional<uint32_t>, size_t>> cases = {
      {std::nullopt, 1600}, {0, 16}, {1, 16}, {100, 100}, {20000, 20000}, {50000, 20000}};
  for (const auto& [requested, count] : cases) {
    SCOPED_TRACE(requested ? std::to_string(*requested) : "absent");
    const auto analysis = analyze_audio(file, requested);
    ASSERT_TRUE(analysis.has_value());
    EXPECT_EQ(analysis->peaks.size(), count);
  }
}

TEST(AudioAnalysis, BucketsFollowTheSignalAndRoundToThousandths) {
  // 32 frames: the first half silent, the second at 4044/32768 (0.12341...).
  std::vector<int16_t> samples(32, 0);
  // Two frames fall in each of the 16 buckets, so frame 16 opens bucket 8.
  for (size_t i = 16; i < 32; ++i) samples[i] = i % 2 == 0 ? 4044 : -4044;
  const auto analysis = analyze_audio(wav16(1, 8000, samples), 16);
  ASSERT_TRUE(analysis.has_value());
  std::vector<float> expected(16, 0.0f);
  for (size_t k = 8; k < 16; ++k) expected[k] = 0.123f;
  EXPECT_EQ(analysis->peaks, expected);
  // 32 frames at 8000 Hz last 0.004 s.
  EXPECT_EQ(audio_analysis_json(analysis).substr(0, 27), "{\"duration\":0.004,\"peaks\":[");
  EXPECT_NE(audio_analysis_json(analysis).find(",0.123,0.123],\"sampleRate\":8000,\"channels\":1}"),
            std::string::npos);
}

TEST(AudioAnalysis, LongBucketsAreSampledEveryStrideFrames) {
  // 16 buckets of 8192 frames: a stride of 2 visits only the even frames.
  std::vector<int16_t> samples(16 * 8192, 0);
  samples[1] = kHigh;         // bucket 0, odd frame: not visited
  // Frame 8194 is not a multiple of 4, so a stride of 4 would miss this peak, just as a stride of
  // 1 would pick up the one in bucket 0.
  samples[8192 + 2] = kHigh;  // bucket 1, even frame
  const auto analysis = analyze_audio(wav16(1, 48000, samples), 16);
  ASSERT_TRUE(analysis.has_value());
  EXPECT_EQ(analysis->peaks[0], 0.0f);
  EXPECT_EQ(analysis->peaks[1], 1.0f);
}

TEST(AudioAnalysis, UnreadableFormatsAndEmptyPayloads) {
  // The explicit length 10 keeps the zero bytes; without it the string would end after the fourth
  // character.
  const Bytes mp3 = test::to_bytes(std::string("ID3\x04\0\0\0\0\0\0", 10) + std::string(64, 'x'));
  // Block align 2 for two 16-bit channels.
  const Bytes narrow_block =
      test::wav_file({{"fmt ", test::fmt_body(1, 2, 8000, 2, 16)}, {"data", test::pcm16({1, 2})}});
  for (const auto& [name, file] : std::vector<std::pair<std::string, Bytes>>{
           {"mp3", mp3}, {"block align too small", narrow_block}, {"empty", {}}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(analyze_audio(file, std::nullopt).has_value());
    // An unreadable file gives no columns at all, unlike a readable one asked for a range outside
    // the song, which gives zero columns.
    EXPECT_TRUE(wave_columns(file, 0.0, 1.0, 10).empty());
  }
  EXPECT_EQ(audio_analysis_json(std::nullopt), "null");

  // Less than one frame: a duration of 0 and only zero peaks.
  const Bytes short_payload =
      test::wav_file({{"fmt ", test::fmt_body(1, 2, 8000, 4, 16)}, {"data", test::pcm16({kHigh})}});
  // One 16-bit sample is 2 bytes and a stereo frame needs 4, so there are no whole frames, yet the
  // requested 20 peaks still come back.
  const auto analysis = analyze_audio(short_payload, 20);
  ASSERT_TRUE(analysis.has_value());
  EXPECT_EQ(analysis->duration, 0.0);
  EXPECT_EQ(analysis->peaks, std::vector<float>(20, 0.0f));
}

TEST(AudioAnalysis, AiffWithRateZeroHasNoDurationAndAWaveformAtOneFramePerSecond) {
  const Bytes quarter = {0x3F, 0xFD, 0x80, 0, 0, 0, 0, 0, 0, 0};  // 0.25 Hz rounds to 0
  Bytes sound;
  // AIFF stores its samples big-endian.
  for (int16_t s : {0, 16384, 0, -16384}) test::put_be(sound, static_cast<uint16_t>(s), 2);
  const Bytes file = test::aiff_file(
      {{"COMM", test::comm_body(1, 16, quarter)}, {"SSND", test::ssnd_body(sound)}});
  const auto analysis = analyze_audio(file, 16);
  ASSERT_TRUE(analysis.has_value());
  EXPECT_TRUE(std::isinf(analysis->duration));
  // Four frames over 16 buckets put each frame in four buckets, so frame 1 (16384 / 32768 = 0.5)
  // starts at bucket 4.
  EXPECT_EQ(analysis->peaks[4], 0.5f);
  // JSON has no infinity, so the duration is written as null.
  EXPECT_EQ(audio_analysis_json(analysis).substr(0, 16), "{\"duration\":null");
  // Each one-second column holds one frame. Half scale is 63.5 of 127 and 127.5 of 255, rounded
  // away from zero to 64 and 128.
  EXPECT_EQ(columns_of(wave_columns(file, 0.0, 4.0, 4)),
            (std::vector<Column>{kZero, {64, 64, 128}, kZero, {-64, -64, 128}}));
}

TEST(WaveColumns, RangesColumnCountsAndPositions) {
  // Half a second of silence, then half a second of the square wave.
  std::vector<int16_t> samples(4000, 0);
  // The wave starts anew at frame 4000, so that frame is high.
  const auto loud = square(4000, 10);
  samples.insert(samples.end(), loud.begin(), loud.end());
  const Bytes file = wav16(1, 8000, samples);

  // Expands runs of equal columns: {{2, a}, {1, b}} becomes a, a, b.
  auto repeat = [](std::initializer_list<std::pair<size_t, Column>> runs) {
    std::vector<Column> out;
    for (const auto& [n, c] : runs) out.insert(out.end(), n, c);
    return out;
  };
  struct Case {
    std::string name;
    double t0, t1;
    uint32_t cols;
    std::vector<Column> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Time outside the song reads as silence, and an empty or NaN range still yields the requested
  // number of columns. The t1 equal to t0 case sits at 0.7 s, inside the loud half, so its zeros
  // can't come from silent samples.
  const std::vector<Case> cases = {
      {"whole song", 0.0, 1.0, 200, repeat({{100, kZero}, {100, kFull}})},
      {"before the start", -0.5, 0.5, 100, repeat({{100, kZero}})},
      {"across the start", -1.0, 1.0, 4, repeat({{2, kZero}, {1, kZero}, {1, kFull}})},
      {"past the end", 0.5, 1.5, 2, repeat({{1, kFull}, {1, kZero}})},
      // Half silence, half full scale: an RMS of sqrt(1/2).
      {"0 columns is one", 0.0, 1.0, 0, repeat({{1, {-127, 127, 180}}})},
      {"t1 equal to t0", 0.7, 0.7, 5, repeat({{5, kZero}})},
      {"t1 NaN", 0.0, nan, 3, repeat({{3, kZero}})},
      // A column narrower than a frame reads the frame at its start: frame 4000 is high.
      {"narrower than a frame", 0.5, 0.5 + 1.0 / 8000, 4, repeat({{4, {127, 127, 255}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(columns_of(wave_columns(file, c.t0, c.t1, c.cols)), c.expected);
  }
  // The column count is capped, and the raw size is checked here because `columns_of` would hide
  // stray bytes at the end.
  EXPECT_EQ(wave_columns(file, 0.0, 1.0, 5'000'000).size(), size_t{kMaxWaveColumns} * 3);
}

}  // namespace
}  // namespace orv
