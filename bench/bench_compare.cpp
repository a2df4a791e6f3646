// The song comparison of the LTC offset measurement at its limits: 30 s recorded at 48 kHz,
// searched +-4000 ms (8001 lags over 30000 curve values). Target: under 1 s per comparison.
// For scale, the same run times the bare arithmetic of the correlation's sums (the 64-bit
// multiply-adds over every lag, without the curves or the window means).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audio_probe/compare.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kRecordSecs = 30.0;
constexpr double kMaxMs = 4000.0;
constexpr double kSongT = 10.0;

// 50 s of decaying bursts at irregular moments as a 16-bit mono WAV file.
std::string burst_song_wav() {
  std::vector<int16_t> samples(static_cast<size_t>(50 * kRate), 0);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> gap(4000, 24000);
  for (size_t at = 1000; at + 1200 < samples.size(); at += static_cast<size_t>(gap(random))) {
    for (size_t i = 0; i < 1200; ++i) {
      samples[at + i] = static_cast<int16_t>((i % 2 == 0 ? 18000 : -18000) *
                                             std::exp(-static_cast<double>(i) / 240.0));
    }
  }
  std::string out = "RIFF";
  auto put = [&out](uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
  };
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  put(36 + data_bytes, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  out += "data";
  put(data_bytes, 4);
  for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
  return out;
}

struct Fixture {
  std::string song = burst_song_wav();
  std::vector<float> recording;
  Fixture() {
    // Cut 30 s from 20 ms after the expected time, straight from the file's samples.
    const size_t first = 44 + static_cast<size_t>((kSongT + 0.02) * kRate) * 2;
    for (size_t i = 0; i < static_cast<size_t>(kRecordSecs * kRate); ++i) {
      const auto lo = static_cast<uint8_t>(song[first + 2 * i]);
      const auto hi = static_cast<uint8_t>(song[first + 2 * i + 1]);
      recording.push_back(static_cast<float>(static_cast<int16_t>(lo | (hi << 8))) / 32768.0F);
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_CompareAtTheLimits(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::span<const uint8_t> song(reinterpret_cast<const uint8_t*>(f.song.data()),
                                      f.song.size());
  double advance = 0.0;
  for (auto _ : state) {
    auto match = orv::compare_recording_with_song(f.recording, kRate, song, kSongT, kMaxMs);
    if (!match) {
      state.SkipWithError(match.error().c_str());
      return;
    }
    advance = match->advance_ms;
  }
  state.counters["advanceMs"] =
      benchmark::Counter(advance);  // about 20 when the comparison is right
}
BENCHMARK(BM_CompareAtTheLimits)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CorrelationSumsAlone(benchmark::State& state) {
  const size_t width = static_cast<size_t>(kRecordSecs * 1000);
  const size_t lags = static_cast<size_t>(2 * kMaxMs) + 1;
  std::vector<float> song(width + lags);
  std::vector<float> rec(width);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(0.0F, 1.0F);
  for (float& v : song) v = value(random);
  for (float& v : rec) v = value(random);
  for (auto _ : state) {
    double total = 0.0;
    for (size_t k = 0; k < lags; ++k) {
      double num = 0.0;
      double den = 0.0;
      for (size_t i = 0; i < width; ++i) {
        const double d = static_cast<double>(song[k + i]);
        num += d * static_cast<double>(rec[i]);
        den += d * d;
      }
      total += num / std::sqrt(den + 1.0);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_CorrelationSumsAlone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
