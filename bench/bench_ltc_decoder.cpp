// The LTC decoder runs once per captured sample inside the audio callback, so its cost per
// sample bounds how many streams and how high a rate the capture thread can carry. Reports
// samples decoded per second for a locked 25 fps signal at 48 kHz and 96 kHz, and for the
// cheapest path (silence).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ltc_decode/ltc_decoder.h"

namespace {

// Ten seconds of biphase-mark LTC at 25 fps: a transition at every cell boundary and one
// more in the middle of each 1 bit; labels count up so every frame differs.
std::vector<float> ltc_signal(std::uint32_t rate) {
  std::vector<float> out;
  const double cell = rate / (25.0 * 80.0);
  double end = 0.0;
  float level = 0.5F;
  auto hold = [&](double length) {
    end += length;
    while (static_cast<double>(out.size()) < end) out.push_back(level);
    level = -level;
  };
  for (unsigned frame = 0; frame < 250; ++frame) {
    std::array<int, 80> bits{};
    const unsigned f = frame % 25;
    const unsigned s = frame / 25;
    for (int k = 0; k < 4; ++k)
      bits[static_cast<std::size_t>(k)] = static_cast<int>((f % 10) >> k) & 1;
    for (int k = 0; k < 2; ++k)
      bits[static_cast<std::size_t>(8 + k)] = static_cast<int>((f / 10) >> k) & 1;
    for (int k = 0; k < 4; ++k)
      bits[static_cast<std::size_t>(16 + k)] = static_cast<int>((s % 10) >> k) & 1;
    for (int k = 0; k < 16; ++k) bits[static_cast<std::size_t>(64 + k)] = (0xBFFC >> k) & 1;
    for (int bit : bits) {
      if (bit != 0) {
        hold(cell / 2);
        hold(cell / 2);
      } else {
        hold(cell);
      }
    }
  }
  return out;
}

void decode(benchmark::State& state, const std::vector<float>& samples, std::uint32_t rate) {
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
      benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
}

void BM_LtcDecodeLocked48k(benchmark::State& state) {
  static const std::vector<float> samples = ltc_signal(48000);
  decode(state, samples, 48000);
}
BENCHMARK(BM_LtcDecodeLocked48k)->Unit(benchmark::kMillisecond);

void BM_LtcDecodeLocked96k(benchmark::State& state) {
  static const std::vector<float> samples = ltc_signal(96000);
  decode(state, samples, 96000);
}
BENCHMARK(BM_LtcDecodeLocked96k)->Unit(benchmark::kMillisecond);

void BM_LtcDecodeSilence48k(benchmark::State& state) {
  static const std::vector<float> samples(480000, 0.0F);
  decode(state, samples, 48000);
}
BENCHMARK(BM_LtcDecodeSilence48k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
