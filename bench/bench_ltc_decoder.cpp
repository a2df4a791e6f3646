// The LTC decoder runs once per captured sample inside the audio callback, so its cost per
// sample bounds how many streams and how high a rate the capture thread can carry.
//
// Beside libltc (an independent decoder, used here only as the yardstick): both decode the same
// ten minutes of 25 fps LTC at 48 kHz, made once by libltc's encoder outside the timed loops, in
// the same buffers of 1024 samples (ours through ltc_decode_samples). BM_LtcVersusLibltc times
// the two alternately on one thread and reports the ratio of their throughputs (ours / libltc);
// BM_LtcRecall reports, for each signal condition and decoder, the fraction of encoded frames
// decoded with the right label and the count of frames decoded with a wrong one.
// BM_LtcDecodeOursPerSample is the one-sample call a per-sample caller uses.
//
// Run: bench_ltc_decoder --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Also: a hand-made locked signal at 96 kHz and the cheapest path (silence), one sample at a
// time.
#include <benchmark/benchmark.h>
#include <ltc.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "../tests/unit/ltc_test_signal.h"
#include "ltc_decode/ltc_decoder.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kFps = 25.0;
constexpr int kFrames = 10 * 60 * 25;
constexpr std::size_t kChunk = 1024;  // one capture callback's buffer
constexpr double kSamplesPerFrame = kRate / kFps;
constexpr double kBitPeriod = kSamplesPerFrame / 80.0;

// Ten minutes from 01:00:00:00, cut where the last listed frame ends.
orv::test::LtcSignal& ten_minutes() {
  static orv::test::LtcSignal signal = [] {
    orv::test::LtcSignal s = orv::test::encode_ltc(kRate, kFps, kFrames, {1, 0, 0, 0});
    s.samples.resize(s.frames.back().end);
    return s;
  }();
  return signal;
}

struct Decoded {
  std::uint32_t h = 0, m = 0, s = 0, f = 0;
  std::int64_t end = 0;  // sample index of the frame's end as the decoder reports it
};

// Calls `out(Decoded)` for every frame; returns the frame count.
template <typename Out>
std::int64_t decode_ours(const std::vector<float>& samples, Out&& out) {
  orv::LtcDecoder decoder(kRate);
  std::int64_t frames = 0;
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    std::span<const float> rest(samples.data() + at, std::min(kChunk, samples.size() - at));
    while (!rest.empty()) {
      const orv::LtcDecodeRun run = orv::ltc_decode_samples(decoder, rest);
      rest = rest.subspan(run.used);
      if (const auto& frame = run.frame) {
        ++frames;
        out(Decoded{frame->h, frame->m, frame->s, frame->f,
                    static_cast<std::int64_t>(frame->sample_pos)});
      }
    }
  }
  return frames;
}

// The same through the one-sample call, as a caller that handles each sample itself would.
std::int64_t decode_ours_per_sample(const std::vector<float>& samples) {
  orv::LtcDecoder decoder(kRate);
  std::int64_t frames = 0;
  for (float x : samples) {
    if (orv::ltc_decode_sample(decoder, x)) ++frames;
  }
  return frames;
}

template <typename Out>
std::int64_t decode_libltc(std::vector<float>& samples, Out&& out) {
  LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(kSamplesPerFrame), 32);
  std::int64_t frames = 0;
  LTCFrameExt ext;
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, samples.size() - at);
    ltc_decoder_write_float(decoder, samples.data() + at, n, static_cast<ltc_off_t>(at));
    while (ltc_decoder_read(decoder, &ext) != 0) {
      ++frames;
      SMPTETimecode tc{};
      ltc_frame_to_time(&tc, &ext.ltc, 0);
      out(Decoded{tc.hours, tc.mins, tc.secs, tc.frame, static_cast<std::int64_t>(ext.off_end)});
    }
  }
  ltc_decoder_free(decoder);
  return frames;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_LtcDecodeOurs(benchmark::State& state) {
  const auto& samples = ten_minutes().samples;
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames += decode_ours(samples, [](const Decoded&) {});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LtcDecodeOurs)->Unit(benchmark::kMillisecond);

void BM_LtcDecodeOursPerSample(benchmark::State& state) {
  const auto& samples = ten_minutes().samples;
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames += decode_ours_per_sample(samples);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LtcDecodeOursPerSample)->Unit(benchmark::kMillisecond);

void BM_LtcDecodeLibltc(benchmark::State& state) {
  auto& samples = ten_minutes().samples;
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames += decode_libltc(samples, [](const Decoded&) {});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LtcDecodeLibltc)->Unit(benchmark::kMillisecond);

// Both decoders in turn within each iteration (which goes first alternates), each timed by the
// thread's CPU clock, so load on a shared machine falls on both alike.
void BM_LtcVersusLibltc(benchmark::State& state) {
  auto& samples = ten_minutes().samples;
  double ours_seconds = 0.0;
  double libltc_seconds = 0.0;
  std::int64_t frames = 0;
  bool ours_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours = (turn == 0) == ours_first;
      const double start = thread_seconds();
      frames += ours ? decode_ours(samples, [](const Decoded&) {})
                     : decode_libltc(samples, [](const Decoded&) {});
      (ours ? ours_seconds : libltc_seconds) += thread_seconds() - start;
    }
    ours_first = !ours_first;
    benchmark::DoNotOptimize(frames);
  }
  const double decoded =
      static_cast<double>(state.iterations()) * static_cast<double>(samples.size());
  state.counters["ours_Msps"] = decoded / ours_seconds * 1e-6;
  state.counters["libltc_Msps"] = decoded / libltc_seconds * 1e-6;
  state.counters["ratio"] = libltc_seconds / ours_seconds;
}
BENCHMARK(BM_LtcVersusLibltc)->Unit(benchmark::kMillisecond);

// The decoder's DC step alone (dc + (x - dc) * 0.0015 in single precision, each result feeding
// the next) over the same samples: a chain of three dependent float operations per sample that
// no exact implementation can shorten, so its rate bounds the decoder's.
void BM_LtcDcStepAlone(benchmark::State& state) {
  const auto& samples = ten_minutes().samples;
  for (auto _ : state) {
    float dc = 0.0F;
    for (float x : samples) dc = dc + (x - dc) * 0.0015F;
    benchmark::DoNotOptimize(dc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_LtcDcStepAlone)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// Recall under noise and at a low level.

struct Condition {
  const char* name;
  double peak_dbfs;  // the signal's peak level; NaN: as libltc's encoder made it
  double snr_db;     // white noise below the signal's RMS; infinity: none
};

constexpr std::array<Condition, 5> kConditions{{
    {"clean", NAN, INFINITY},
    {"snr12dB", NAN, 12.0},
    {"snr10dB", NAN, 10.0},
    {"snr6dB", NAN, 6.0},
    {"minus42dBFS", -42.0, INFINITY},
}};

std::vector<float>& condition_samples(std::size_t index) {
  static std::array<std::vector<float>, kConditions.size()> made;
  std::vector<float>& out = made[index];
  if (!out.empty()) return out;
  const Condition& c = kConditions[index];
  out = ten_minutes().samples;
  float gain = 1.0F;
  if (!std::isnan(c.peak_dbfs)) {
    float peak = 0.0F;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    gain = static_cast<float>(std::pow(10.0, c.peak_dbfs / 20.0)) / peak;
  }
  double power = 0.0;
  for (float& x : out) {
    x *= gain;
    power += static_cast<double>(x) * x;
  }
  if (std::isfinite(c.snr_db)) {
    const double rms = std::sqrt(power / static_cast<double>(out.size()));
    std::mt19937 rng(20260101);
    std::normal_distribution<double> noise(0.0, rms / std::pow(10.0, c.snr_db / 20.0));
    for (float& x : out) x += static_cast<float>(noise(rng));
  }
  return out;
}

struct Score {
  std::size_t right = 0;  // encoded frames read with their label
  std::size_t wrong = 0;  // decoded frames whose label is not the one encoded there
};

// A decoded frame is right when it carries the label of the encoded frame whose end lies
// within a bit period of the reported end.
Score score(const std::vector<Decoded>& decoded) {
  const auto& encoded = ten_minutes().frames;
  std::vector<bool> read(encoded.size(), false);
  Score result;
  for (const Decoded& d : decoded) {
    auto at = std::lower_bound(encoded.begin(), encoded.end(), d.end,
                               [](const orv::test::EncodedFrame& e, std::int64_t end) {
                                 return static_cast<double>(e.end) + kBitPeriod <
                                        static_cast<double>(end);
                               });
    const bool near = at != encoded.end() && std::fabs(static_cast<double>(at->end) -
                                                       static_cast<double>(d.end)) <= kBitPeriod;
    if (near && at->h == d.h && at->m == d.m && at->s == d.s && at->f == d.f) {
      read[static_cast<std::size_t>(at - encoded.begin())] = true;
    } else {
      ++result.wrong;
    }
  }
  result.right = static_cast<std::size_t>(std::count(read.begin(), read.end(), true));
  return result;
}

void BM_LtcRecall(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  std::vector<float>& samples = condition_samples(index);
  Score ours;
  Score libltc;
  for (auto _ : state) {
    std::vector<Decoded> decoded;
    decode_ours(samples, [&](const Decoded& d) { decoded.push_back(d); });
    ours = score(decoded);
    decoded.clear();
    decode_libltc(samples, [&](const Decoded& d) { decoded.push_back(d); });
    libltc = score(decoded);
  }
  const auto total = static_cast<double>(ten_minutes().frames.size());
  state.SetLabel(kConditions[index].name);
  state.counters["ours_recall"] = static_cast<double>(ours.right) / total;
  state.counters["ours_wrong"] = static_cast<double>(ours.wrong);
  state.counters["libltc_recall"] = static_cast<double>(libltc.right) / total;
  state.counters["libltc_wrong"] = static_cast<double>(libltc.wrong);
}
BENCHMARK(BM_LtcRecall)
    ->DenseRange(0, static_cast<int>(kConditions.size()) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// Hand-made signals: ten seconds locked at 96 kHz, and silence.

std::vector<float> biphase_signal(std::uint32_t rate) {
  orv::test::BiphaseWriter writer;
  const double cell = rate / (25.0 * 80.0);
  for (unsigned frame = 0; frame < 250; ++frame) {
    writer.frame(orv::test::ltc_bits(0, 0, frame / 25, frame % 25), cell);
  }
  return std::move(writer.samples());
}

void decode_plain(benchmark::State& state, const std::vector<float>& samples, std::uint32_t rate) {
  std::int64_t frames = 0;
  for (auto _ : state) {
    orv::LtcDecoder decoder(rate);
    for (float x : samples) {
      if (auto frame = orv::ltc_decode_sample(decoder, x)) ++frames;
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

void BM_LtcDecodeLocked96k(benchmark::State& state) {
  static const std::vector<float> samples = biphase_signal(96000);
  decode_plain(state, samples, 96000);
}
BENCHMARK(BM_LtcDecodeLocked96k)->Unit(benchmark::kMillisecond);

void BM_LtcDecodeSilence48k(benchmark::State& state) {
  static const std::vector<float> samples(480000, 0.0F);
  decode_plain(state, samples, 48000);
}
BENCHMARK(BM_LtcDecodeSilence48k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
