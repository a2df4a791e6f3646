#include "ltc_decode/ltc_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ltc_test_signal.h"

namespace orv {
namespace {

using test::BiphaseWriter;
using test::encode_ltc;
using test::EncodedFrame;
using test::LtcSignal;

std::vector<LtcFrame> decode_all(const std::vector<float>& samples, std::uint32_t rate) {
  LtcDecoder decoder(rate);
  std::vector<LtcFrame> frames;
  for (float x : samples) {
    if (auto frame = ltc_decode_sample(decoder, x)) frames.push_back(*frame);
  }
  return frames;
}

bool same_label(const LtcFrame& a, const EncodedFrame& b) {
  return a.h == b.h && a.m == b.m && a.s == b.s && a.f == b.f;
}

std::string label(const LtcFrame& f) {
  return std::to_string(f.h) + ":" + std::to_string(f.m) + ":" + std::to_string(f.s) + ":" +
         std::to_string(f.f);
}

// Matches decoded frames to the encoded ones: a decoded frame counts when it carries the
// label of the encoded frame whose end it lies closest to, within `tolerance` samples.
// Returns the encoded indices found; fails the test on any frame with a wrong label or
// position.
std::vector<std::size_t> match_frames(const std::vector<LtcFrame>& decoded,
                                      const std::vector<EncodedFrame>& encoded, double tolerance) {
  std::vector<std::size_t> found;
  std::size_t next = 0;
  for (const LtcFrame& frame : decoded) {
    while (next < encoded.size() && static_cast<double>(encoded[next].end) + tolerance <
                                        static_cast<double>(frame.sample_pos)) {
      ++next;
    }
    if (next == encoded.size()) {
      ADD_FAILURE() << "frame " << label(frame) << " at " << frame.sample_pos
                    << " lies past every encoded frame";
      continue;
    }
    const EncodedFrame& expected = encoded[next];
    const double offset = static_cast<double>(frame.sample_pos) - static_cast<double>(expected.end);
    EXPECT_LE(std::fabs(offset), tolerance) << "frame " << label(frame);
    EXPECT_TRUE(same_label(frame, expected))
        << "decoded " << label(frame) << " where " << expected.h << ":" << expected.m << ":"
        << expected.s << ":" << expected.f << " ends";
    EXPECT_EQ(frame.drop, expected.drop) << label(frame);
    found.push_back(next);
    ++next;
  }
  return found;
}

// ---------------------------------------------------------------------------------------
// Against libltc: the same encoded audio through both decoders.

struct GridCase {
  std::uint32_t rate;
  double fps;
};

class LtcDecoderAgainstReference : public testing::TestWithParam<GridCase> {};

TEST_P(LtcDecoderAgainstReference, ReadsTheSameLabelsAtTheSameEnds) {
  const auto [rate, fps] = GetParam();
  constexpr int kFrames = 400;
  // 29.97 starts just before a minute so that the drop-frame skip (…:59:29 -> …:00:02) is read.
  const LtcSignal signal = encode_ltc(rate, fps, kFrames, {1, 0, 50, 0});
  const double samples_per_frame = rate / fps;
  const double bit_period = samples_per_frame / 80.0;

  const std::vector<LtcFrame> ours = decode_all(signal.samples, rate);
  const std::vector<std::size_t> found = match_frames(ours, signal.frames, bit_period);
  EXPECT_GE(found.size(), static_cast<std::size_t>(kFrames * 99 / 100));
  for (const LtcFrame& frame : ours) EXPECT_NEAR(frame.fps, fps, fps * 0.01) << label(frame);

  const auto reference = test::reference_decode(signal.samples, samples_per_frame);
  ASSERT_GE(reference.size(), static_cast<std::size_t>(kFrames * 99 / 100));
  std::size_t compared = 0;
  for (const LtcFrame& frame : ours) {
    for (const auto& ref : reference) {
      if (ref.h == frame.h && ref.m == frame.m && ref.s == frame.s && ref.f == frame.f) {
        EXPECT_LE(
            std::fabs(static_cast<double>(frame.sample_pos) - static_cast<double>(ref.off_end)),
            bit_period)
            << label(frame);
        ++compared;
        break;
      }
    }
  }
  EXPECT_GE(compared, static_cast<std::size_t>(kFrames * 98 / 100));
}

std::string grid_name(const testing::TestParamInfo<GridCase>& info) {
  const int hundredths = static_cast<int>(std::lround(info.param.fps * 100));
  return std::to_string(info.param.rate) + "Hz_" + std::to_string(hundredths) + "cfps";
}

INSTANTIATE_TEST_SUITE_P(RateAndFps, LtcDecoderAgainstReference,
                         testing::Values(GridCase{44100, 24}, GridCase{44100, 25},
                                         GridCase{44100, 29.97}, GridCase{44100, 30},
                                         GridCase{48000, 24}, GridCase{48000, 25},
                                         GridCase{48000, 29.97}, GridCase{48000, 30},
                                         GridCase{96000, 24}, GridCase{96000, 25},
                                         GridCase{96000, 29.97}, GridCase{96000, 30}),
                         grid_name);

// ---------------------------------------------------------------------------------------
// Degraded signals: the decoder keeps reading what a real cable delivers.

TEST(LtcDecoderSignal, ReversedAudioYieldsNoFrames) {
  LtcSignal signal = encode_ltc(48000, 25, 200);
  std::reverse(signal.samples.begin(), signal.samples.end());
  EXPECT_TRUE(decode_all(signal.samples, 48000).empty());
}

struct LevelCase {
  const char* name;
  double dbfs;    // peak level of the LTC
  double snr_db;  // noise below the signal's RMS; infinity: clean
  double speed;   // playback speed
};

class LtcDecoderDegraded : public testing::TestWithParam<LevelCase> {};

TEST_P(LtcDecoderDegraded, KeepsReadingEveryFrame) {
  const LevelCase c = GetParam();
  constexpr int kFrames = 300;
  constexpr std::uint32_t kRate = 48000;
  LtcSignal signal = encode_ltc(kRate, 25, kFrames);
  float peak = 0.0F;
  for (float x : signal.samples) peak = std::max(peak, std::fabs(x));
  const auto gain = static_cast<float>(std::pow(10.0, c.dbfs / 20.0) / peak);
  double power = 0.0;
  for (float& x : signal.samples) {
    x *= gain;
    power += static_cast<double>(x) * x;
  }
  if (std::isfinite(c.snr_db)) {
    const double rms = std::sqrt(power / static_cast<double>(signal.samples.size()));
    std::mt19937 rng(20260101);
    std::normal_distribution<double> noise(0.0, rms / std::pow(10.0, c.snr_db / 20.0));
    for (float& x : signal.samples) x += static_cast<float>(noise(rng));
  }
  std::vector<EncodedFrame> expected = signal.frames;
  if (c.speed != 1.0) {
    signal.samples = test::change_speed(signal.samples, c.speed);
    for (auto& frame : expected) {
      frame.start = static_cast<std::uint64_t>(std::llround(frame.start / c.speed));
      frame.end = static_cast<std::uint64_t>(std::llround(frame.end / c.speed));
    }
  }
  const double bit_period = kRate / 25.0 / 80.0 / c.speed;
  const auto frames = decode_all(signal.samples, kRate);
  const auto found = match_frames(frames, expected, bit_period);
  EXPECT_GE(found.size(), static_cast<std::size_t>(kFrames * 99 / 100));
  for (const auto& frame : frames) EXPECT_NEAR(frame.fps, 25.0 * c.speed, 0.25) << label(frame);
}

INSTANTIATE_TEST_SUITE_P(Cases, LtcDecoderDegraded,
                         testing::Values(LevelCase{"minus6dBFS", -6, INFINITY, 1.0},
                                         LevelCase{"minus20dBFS", -20, INFINITY, 1.0},
                                         LevelCase{"minus40dBFS", -40, INFINITY, 1.0},
                                         LevelCase{"noise20dB", -6, 20, 1.0},
                                         LevelCase{"noise20dBAtMinus40dBFS", -40, 20, 1.0},
                                         LevelCase{"speedPlus6", -6, INFINITY, 1.06},
                                         LevelCase{"speedMinus6", -6, INFINITY, 0.94}),
                         [](const testing::TestParamInfo<LevelCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

struct DropoutCase {
  int gap_ms;
  // A gap long enough to read as silence keeps the bit period for a quick re-lock, so the
  // frame that starts as the signal returns is read too; after a shorter gap the decoder
  // resynchronises on that frame and reads from the next one.
  bool first_frame_after_read;
};

class LtcDecoderDropout : public testing::TestWithParam<DropoutCase> {};

// The signal vanishes (digital silence) for a while, starting at a frame boundary. Frames
// before it are read, none inside it, and reading resumes after it without a wrong label.
TEST_P(LtcDecoderDropout, ResumesAfterTheGap) {
  const DropoutCase c = GetParam();
  constexpr std::uint32_t kRate = 48000;
  constexpr std::uint64_t kFrameLength = 1920;
  LtcSignal signal = encode_ltc(kRate, 25, 250);
  const std::uint64_t gap_start = signal.frames[100].start;
  const std::uint64_t gap_end = gap_start + static_cast<std::uint64_t>(c.gap_ms) * kRate / 1000;
  std::fill(signal.samples.begin() + static_cast<std::ptrdiff_t>(gap_start),
            signal.samples.begin() + static_cast<std::ptrdiff_t>(gap_end), 0.0F);

  const auto frames = decode_all(signal.samples, kRate);
  const auto found = match_frames(frames, signal.frames, kRate / 25.0 / 80.0);
  std::vector<bool> read(signal.frames.size(), false);
  for (std::size_t i : found) read[i] = true;
  const std::uint64_t resumed_by = c.first_frame_after_read ? gap_end : gap_end + kFrameLength;
  for (std::size_t i = 1; i < signal.frames.size(); ++i) {
    const EncodedFrame& frame = signal.frames[i];
    if (frame.end < gap_start) {
      EXPECT_TRUE(read[i]) << "frame " << i << " before the gap";
    } else if (frame.start >= gap_start && frame.end <= gap_end) {
      EXPECT_FALSE(read[i]) << "frame " << i << " inside the gap";
    } else if (frame.start >= resumed_by) {
      EXPECT_TRUE(read[i]) << "frame " << i << " after the gap";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, LtcDecoderDropout,
                         testing::Values(DropoutCase{20, false}, DropoutCase{200, false},
                                         DropoutCase{2000, true}),
                         [](const testing::TestParamInfo<DropoutCase>& param_info) {
                           return std::to_string(param_info.param.gap_ms) + "ms";
                         });

// A drop-out to digital silence or a burst of noise that starts mid-frame, at every phase of a
// frame and for gaps of 2 to 100 ms (all shorter than the envelope needs to read as silence), at
// 48 kHz and 25 fps. Losing the lock once left the count of bits since the last sync word
// running, so the first sync word after the re-lock framed a label made partly of bits from
// before the gap: a plausible wrong label, one frame early or late. Every frame read must carry
// the label encoded where it ends; the frames clear of the gap must still be read.
TEST(LtcDecoderLockLoss, StaleBitsNeverFrameAWrongLabel) {
  constexpr std::uint32_t kRate = 48000;
  constexpr std::uint64_t kFrameLength = 1920;
  constexpr double kBit = 24.0;
  constexpr std::uint64_t kPhaseStep = 40;  // 48 phases a frame, 1 2/3 bits apart
  constexpr std::size_t kGapFrame = 8;
  const int gap_ms[] = {2, 5, 10, 20, 40, 70, 100};
  struct GapKind {
    const char* name;
    bool noise;  // white noise at the signal's RMS in place of the signal; else silence
  };
  const GapKind kinds[] = {{"silence", false}, {"noise", true}};
  const LtcSignal clean = encode_ltc(kRate, 25, 30);
  double power = 0.0;
  for (float x : clean.samples) power += static_cast<double>(x) * x;
  const double rms = std::sqrt(power / static_cast<double>(clean.samples.size()));
  std::mt19937 rng(20260101);
  std::normal_distribution<double> noise(0.0, rms);

  for (const GapKind& kind : kinds) {
    std::size_t gaps = 0;
    std::size_t wrong = 0;
    std::size_t expected = 0;
    std::size_t read = 0;
    for (const int ms : gap_ms) {
      for (std::uint64_t phase = 0; phase < kFrameLength; phase += kPhaseStep) {
        ++gaps;
        std::vector<float> samples = clean.samples;
        const std::uint64_t gap_start = clean.frames[kGapFrame].start + phase;
        const std::uint64_t gap_end = gap_start + static_cast<std::uint64_t>(ms) * kRate / 1000;
        for (std::uint64_t i = gap_start; i < gap_end; ++i) {
          samples[i] = kind.noise ? static_cast<float>(noise(rng)) : 0.0F;
        }
        std::vector<bool> found(clean.frames.size(), false);
        for (const LtcFrame& frame : decode_all(samples, kRate)) {
          const auto at =
              std::find_if(clean.frames.begin(), clean.frames.end(), [&](const auto& e) {
                return std::fabs(static_cast<double>(e.end) -
                                 static_cast<double>(frame.sample_pos)) <= kBit &&
                       same_label(frame, e);
              });
          if (at == clean.frames.end()) {
            if (++wrong <= 5) {
              ADD_FAILURE() << kind.name << ", " << ms << " ms at phase " << phase << ": "
                            << label(frame) << " at " << frame.sample_pos
                            << " was never encoded there";
            }
            continue;
          }
          found[static_cast<std::size_t>(at - clean.frames.begin())] = true;
        }
        // Clear of the gap: the frame closed before it (the first one feeds the bootstrap),
        // or starts a whole frame after it (re-lock and the next sync word come first).
        for (std::size_t i = 1; i < clean.frames.size(); ++i) {
          const EncodedFrame& frame = clean.frames[i];
          if (frame.end + 2 < gap_start || frame.start >= gap_end + kFrameLength) {
            ++expected;
            if (found[i]) ++read;
          }
        }
      }
    }
    const double recall = static_cast<double>(read) / static_cast<double>(expected);
    RecordProperty(std::string("recall_") + kind.name, std::to_string(recall));
    EXPECT_EQ(wrong, 0U) << "wrong labels after " << gaps << " " << kind.name << " gaps";
    EXPECT_GE(recall, 0.99) << kind.name << ": " << read << " of " << expected
                            << " frames clear of the gaps";
  }
}

// ---------------------------------------------------------------------------------------
// Exact bit streams: 48 kHz, 24 samples per bit, 25 fps, 1920 samples per frame.

constexpr std::uint32_t kRate = 48000;
constexpr double kCell = 24.0;

std::array<int, 80> label_bits(int index) {
  const int f = index % 25;
  const int s = (index / 25) % 60;
  return test::ltc_bits(10, 20, static_cast<unsigned>(s), static_cast<unsigned>(f));
}

TEST(LtcDecoderExact, CleanSignalGivesEveryFrameOneFrameApart) {
  BiphaseWriter writer;
  for (int i = 0; i < 100; ++i) writer.frame(label_bits(i), kCell);
  writer.bit(0, kCell);  // the edge that closes the last frame
  const auto frames = decode_all(writer.samples(), kRate);
  ASSERT_GE(frames.size(), 95U);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].sample_pos - frames[i - 1].sample_pos, 1920U);
    const std::uint32_t prev = frames[i - 1].s * 25 + frames[i - 1].f;
    EXPECT_EQ(frames[i].s * 25 + frames[i].f, prev + 1);
    EXPECT_EQ(frames[i].h, 10U);
    EXPECT_EQ(frames[i].m, 20U);
    EXPECT_NEAR(frames[i].fps, 25.0F, 0.01F);
  }
}

TEST(LtcDecoderExact, FirstFrameNeedsBootstrapAndEightyBits) {
  BiphaseWriter writer;
  for (int i = 0; i < 3; ++i) writer.frame(label_bits(i), kCell);
  writer.bit(0, kCell);
  LtcDecoder decoder(kRate);
  std::vector<LtcFrame> frames;
  std::uint64_t locked_at = 0;
  for (float x : writer.samples()) {
    if (auto frame = ltc_decode_sample(decoder, x)) frames.push_back(*frame);
    if (locked_at == 0 && decoder.bit_period > 0.0F) locked_at = decoder.sample_count;
  }
  // The first frame's sync word comes before 80 bits were pushed; the second is read.
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_GT(locked_at, 0U);
  EXPECT_EQ(frames[0].f, 1U);
  EXPECT_GE(frames[0].sample_pos, locked_at + 80 * 24 - 24);
}

TEST(LtcDecoderExact, ImplausibleLabelIsSkippedAndTheNextFrameIsRead) {
  struct Bad {
    const char* what;
    std::array<int, 80> bits;
  };
  const Bad cases[] = {
      {"hours 24", test::ltc_bits(24, 0, 0, 0)},
      {"minutes 60", test::ltc_bits(0, 60, 0, 0)},
      {"seconds 60", test::ltc_bits(0, 0, 60, 0)},
      {"frames 30", test::ltc_bits(0, 0, 0, 30)},
      {"frame units 10", test::ltc_bits_bad_units(0, 10)},
      {"second units 12", test::ltc_bits_bad_units(1, 12)},
      {"minute units 15", test::ltc_bits_bad_units(2, 15)},
      {"hour units 10", test::ltc_bits_bad_units(3, 10)},
  };
  for (const Bad& bad : cases) {
    BiphaseWriter writer;
    for (int i = 0; i < 5; ++i) writer.frame(label_bits(i), kCell);
    writer.frame(bad.bits, kCell);
    writer.frame(label_bits(6), kCell);
    writer.bit(0, kCell);
    const auto frames = decode_all(writer.samples(), kRate);
    ASSERT_EQ(frames.size(), 5U) << bad.what;  // frames 1..4 and 6
    EXPECT_EQ(frames[3].f, 4U) << bad.what;
    EXPECT_EQ(frames[4].f, 6U) << bad.what;
    EXPECT_EQ(frames[4].sample_pos - frames[3].sample_pos, 2U * 1920U) << bad.what;
  }
}

TEST(LtcDecoderExact, NonFiniteSamplesDecodeAsZero) {
  BiphaseWriter writer;
  for (int i = 0; i < 8; ++i) writer.frame(label_bits(i), kCell);
  std::vector<float> with_zeros = writer.samples();
  std::vector<float> with_junk = writer.samples();
  const float junk[] = {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 500; i < with_zeros.size(); i += 997) {
    with_zeros[i] = 0.0F;
    with_junk[i] = junk[i % 3];
  }
  LtcDecoder a(kRate);
  LtcDecoder b(kRate);
  for (std::size_t i = 0; i < with_zeros.size(); ++i) {
    const auto fa = ltc_decode_sample(a, with_zeros[i]);
    const auto fb = ltc_decode_sample(b, with_junk[i]);
    ASSERT_EQ(fa.has_value(), fb.has_value()) << i;
    if (fa) {
      EXPECT_EQ(fa->sample_pos, fb->sample_pos);
    }
  }
  EXPECT_EQ(a.envelope, b.envelope);
  EXPECT_EQ(a.bit_period, b.bit_period);
  EXPECT_EQ(a.shift_lo, b.shift_lo);
  EXPECT_EQ(a.last_edge, b.last_edge);
}

TEST(LtcDecoderExact, QuietInputNeverMakesEdges) {
  BiphaseWriter writer(0.0015F);
  for (int i = 0; i < 20; ++i) writer.frame(label_bits(i), kCell);
  LtcDecoder decoder(kRate);
  for (float x : writer.samples()) {
    EXPECT_FALSE(ltc_decode_sample(decoder, x).has_value());
    ASSERT_EQ(decoder.level_state, 0);
  }
  EXPECT_FALSE(decoder.have_edge);
}

TEST(LtcDecoderExact, ShortSilenceRelocksWithoutBootstrapButWaitsEightyBits) {
  BiphaseWriter writer;
  for (int i = 0; i < 10; ++i) writer.frame(label_bits(i), kCell);
  writer.silence(kRate);  // 1 s: long enough for the envelope to fall below the floor
  const std::size_t resume = writer.size();
  for (int i = 10; i < 14; ++i) writer.frame(label_bits(i), kCell);
  writer.bit(0, kCell);

  LtcDecoder decoder(kRate);
  std::vector<LtcFrame> after;
  bool saw_saved_period = false;
  bool bootstrapped_again = false;
  for (std::size_t i = 0; i < writer.size(); ++i) {
    auto frame = ltc_decode_sample(decoder, writer.samples()[i]);
    if (i < resume) {
      saw_saved_period = saw_saved_period || decoder.saved_period > 0.0F;
      continue;
    }
    if (decoder.interval_count > 0 && decoder.bit_period == 0.0F) bootstrapped_again = true;
    if (frame) after.push_back(*frame);
  }
  EXPECT_TRUE(saw_saved_period);
  EXPECT_FALSE(bootstrapped_again);
  // Frame 10 starts right at the resumption: its sync word closes 80 bits after the
  // silence, so it is read, one frame after the resumption.
  ASSERT_EQ(after.size(), 4U);
  EXPECT_EQ(after[0].f, 10U);
  EXPECT_NEAR(static_cast<double>(after[0].sample_pos), static_cast<double>(resume) + 1920, 24);
}

struct CellCase {
  const char* name;
  double stretch;  // one cell of this many periods amid clean cells
  bool keeps_lock;
};

class LtcDecoderCell : public testing::TestWithParam<CellCase> {};

TEST_P(LtcDecoderCell, OddCellKeepsOrLosesTheLock) {
  const CellCase c = GetParam();
  BiphaseWriter writer;
  for (int i = 0; i < 3; ++i) writer.frame(label_bits(i), kCell);
  LtcDecoder decoder(kRate);
  for (float x : writer.samples()) (void)ltc_decode_sample(decoder, x);
  ASSERT_GT(decoder.bit_period, 0.0F);
  const std::size_t before = writer.size();
  writer.hold(kCell * c.stretch);
  writer.bit(0, kCell);  // its closing edge classifies the odd cell
  writer.bit(0, kCell);
  for (std::size_t i = before; i < writer.size(); ++i) {
    (void)ltc_decode_sample(decoder, writer.samples()[i]);
  }
  EXPECT_EQ(decoder.bit_period > 0.0F, c.keeps_lock) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Ratios, LtcDecoderCell,
                         testing::Values(CellCase{"full1p40", 1.40, true},
                                         CellCase{"full1p50", 1.50, false},
                                         CellCase{"half0p30", 0.30, true},
                                         CellCase{"tooShort0p20", 0.20, false}),
                         [](const testing::TestParamInfo<CellCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(LtcDecoderExact, SpeedDriftIsFollowedWithoutLosingTheLock) {
  BiphaseWriter writer;
  // From 25 fps to 3 % faster over 60 frames, in small steps.
  for (int i = 0; i < 60; ++i) writer.frame(label_bits(i), kCell / (1.0 + 0.03 * i / 59.0));
  writer.bit(0, kCell / 1.03);
  const auto frames = decode_all(writer.samples(), kRate);
  ASSERT_GE(frames.size(), 58U);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].s * 25 + frames[i].f, frames[i - 1].s * 25 + frames[i - 1].f + 1) << i;
  }
  EXPECT_NEAR(frames.back().fps, 25.0F * 1.03F, 0.3F);
}

TEST(LtcDecoderExact, BitRateOutsideTheBootstrapRangeNeverLocks) {
  for (const double fps : {10.0, 55.0}) {
    BiphaseWriter writer;
    const double cell = kRate / (fps * 80.0);
    for (int i = 0; i < 40; ++i) writer.frame(label_bits(i), cell);
    LtcDecoder decoder(kRate);
    bool locked = false;
    for (float x : writer.samples()) {
      EXPECT_FALSE(ltc_decode_sample(decoder, x).has_value());
      locked = locked || decoder.bit_period > 0.0F;
    }
    EXPECT_FALSE(locked) << fps << " fps";
  }
}

// ---------------------------------------------------------------------------------------
// Buffers: ltc_decode_samples keeps its state in registers and finds zero crossings late,
// yet must give what one sample at a time gives, wherever the caller's buffers end.

bool same_state(const LtcDecoder& a, const LtcDecoder& b) {
  return a.shift_lo == b.shift_lo && a.shift_hi == b.shift_hi && a.intervals == b.intervals &&
         a.interval_count == b.interval_count && a.half_pending == b.half_pending &&
         a.half_first == b.half_first && a.last_cross == b.last_cross &&
         a.last_edge == b.last_edge && a.sample_count == b.sample_count && a.dc == b.dc &&
         a.envelope == b.envelope && a.last_value == b.last_value && a.bit_period == b.bit_period &&
         a.saved_period == b.saved_period && a.bit_envelope == b.bit_envelope &&
         a.bits_since_sync == b.bits_since_sync && a.have_edge == b.have_edge &&
         a.level_state == b.level_state;
}

// Clean LTC, then what a cable does to it: noise, a drop-out, a weak stretch, a DC step and
// non-finite samples.
std::vector<float> troubled_ltc() {
  LtcSignal signal = encode_ltc(kRate, 25, 250);
  std::vector<float>& x = signal.samples;
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.2);
  for (std::size_t i = 20000; i < 60000; ++i) x[i] += static_cast<float>(noise(rng));
  std::fill(x.begin() + 70000, x.begin() + 72000, 0.0F);
  for (std::size_t i = 80000; i < 81500; ++i) x[i] = static_cast<float>(noise(rng)) * 4.0F;
  for (std::size_t i = 300000; i < 320000; ++i) x[i] *= 0.01F;
  for (std::size_t i = 330000; i < 350000; ++i) x[i] += 0.3F;
  const float junk[] = {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 360000; i < 420000; i += 1733) x[i] = junk[i % 3];
  return std::move(x);
}

// LTC with silences that end just around the moment the decoder declares silence, so that it
// goes silent and meets the returning signal within a few samples. The returns alternate in
// polarity, and one in five is too weak for the restart floor.
std::vector<float> silences_ending_at_the_unlock() {
  const std::vector<float> ltc = encode_ltc(kRate, 25, 15).samples;
  const float gains[] = {1.0F, -1.0F, 1.0F, -1.0F, 0.2F};
  std::vector<float> out;
  LtcDecoder running(kRate);
  auto append = [&](float x, std::size_t count) {
    out.insert(out.end(), count, x);
    for (std::size_t i = 0; i < count; ++i) (void)ltc_decode_sample(running, x);
  };
  std::size_t turn = 0;
  for (const std::ptrdiff_t late : {-40, -10, 0, 1, 2, 3, 5, 7, 12, 20, 50, 90, 127, 200}) {
    const float gain = gains[turn++ % std::size(gains)];
    for (float v : ltc) append(v * gain, 1);
    // How long after the signal stops the decoder declares silence.
    LtcDecoder probe = running;
    std::ptrdiff_t unlock = 0;
    while (probe.level_state != 0 && unlock < static_cast<std::ptrdiff_t>(kRate)) {
      (void)ltc_decode_sample(probe, 0.0F);
      ++unlock;
    }
    append(0.0F, static_cast<std::size_t>(std::max<std::ptrdiff_t>(unlock + late, 0)));
  }
  for (float v : ltc) append(v, 1);
  return out;
}

TEST(LtcDecoderBuffers, MatchOneSampleAtATimeWhereverTheBuffersEnd) {
  struct Feed {
    const char* name;
    std::vector<float> samples;
  };
  const Feed feeds[] = {{"clean", encode_ltc(kRate, 25, 60).samples},
                        {"troubled", troubled_ltc()},
                        {"silences", silences_ending_at_the_unlock()}};
  // Buffer lengths, used in turn: single samples, lengths around the decoder's internal
  // stretch, a capture callback's size, and everything at once.
  const std::vector<std::vector<std::size_t>> patterns = {
      {1}, {7, 300, 1}, {127, 128, 129}, {1024}, {std::numeric_limits<std::size_t>::max()}};
  for (const Feed& feed : feeds) {
    for (const auto& lengths : patterns) {
      LtcDecoder by_buffer(kRate);
      LtcDecoder one_by_one(kRate);
      std::size_t frames = 0;
      std::size_t at = 0;
      for (std::size_t turn = 0; at < feed.samples.size(); ++turn) {
        const std::size_t length =
            std::min(lengths[turn % lengths.size()], feed.samples.size() - at);
        std::span<const float> rest(feed.samples.data() + at, length);
        at += length;
        while (!rest.empty()) {
          const LtcDecodeRun run = ltc_decode_samples(by_buffer, rest);
          ASSERT_GE(run.used, 1U);
          ASSERT_LE(run.used, rest.size());
          std::optional<LtcFrame> expected;
          for (std::size_t i = 0; i < run.used; ++i) {
            auto frame = ltc_decode_sample(one_by_one, rest[i]);
            ASSERT_TRUE(!frame || i + 1 == run.used)
                << feed.name << ": the run went past a frame at " << frame->sample_pos;
            expected = frame;
          }
          rest = rest.subspan(run.used);
          ASSERT_EQ(run.frame.has_value(), expected.has_value())
              << feed.name << " at sample " << one_by_one.sample_count;
          ASSERT_TRUE(same_state(by_buffer, one_by_one))
              << feed.name << " at sample " << one_by_one.sample_count;
          if (!expected) continue;
          ++frames;
          EXPECT_EQ(run.frame->sample_pos, expected->sample_pos);
          EXPECT_EQ(label(*run.frame), label(*expected));
          EXPECT_EQ(run.frame->fps, expected->fps);
          EXPECT_EQ(run.frame->drop, expected->drop);
        }
      }
      EXPECT_GE(frames, feed.samples.size() / 1920 / 4) << feed.name;  // not a vacuous pass
    }
  }
}

}  // namespace
}  // namespace orv
