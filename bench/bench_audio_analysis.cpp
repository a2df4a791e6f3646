// What the timeline asks for when a song is added: the waveform of a whole 10-minute song at
// 200 columns per second (every frame is read), and its coarse peak list (sampled). The
// waveform should take well under half a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "audio_analyze/audio_analysis.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 600;

void put_le(std::vector<uint8_t>& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A stereo 16-bit WAV file of a 10-minute tone that swells and fades.
const std::vector<uint8_t>& song(uint16_t bits) {
  static std::vector<uint8_t> files[2];
  auto& file = files[bits == 16 ? 0 : 1];
  if (!file.empty()) return file;
  const uint32_t width = bits / 8;
  const uint64_t frames = uint64_t{kRate} * kSeconds;
  const uint32_t data_size = static_cast<uint32_t>(frames * 2 * width);
  file.reserve(44 + data_size);
  for (char c : std::string("RIFF")) file.push_back(static_cast<uint8_t>(c));
  put_le(file, 36 + data_size, 4);
  for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<uint8_t>(c));
  put_le(file, 16, 4);
  put_le(file, 1, 2);
  put_le(file, 2, 2);
  put_le(file, kRate, 4);
  put_le(file, kRate * 2 * width, 4);
  put_le(file, 2 * width, 2);
  put_le(file, bits, 2);
  for (char c : std::string("data")) file.push_back(static_cast<uint8_t>(c));
  put_le(file, data_size, 4);
  const double full = bits == 16 ? 32767.0 : 8388607.0;
  for (uint64_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const double v = std::sin(t * 2 * std::numbers::pi * 440) * (0.5 + 0.5 * std::sin(t * 0.1));
    const auto code = static_cast<int32_t>(std::lround(v * full));
    put_le(file, static_cast<uint32_t>(code), static_cast<int>(width));
    put_le(file, static_cast<uint32_t>(-code), static_cast<int>(width));
  }
  return file;
}

void BM_SongWaveform(benchmark::State& state) {
  const auto& bytes = song(static_cast<uint16_t>(state.range(0)));
  const uint32_t cols = kSeconds * 200;
  for (auto _ : state) {
    auto columns = orv::wave_columns(bytes, 0.0, cols / 200.0, cols);
    benchmark::DoNotOptimize(columns.data());
  }
}
BENCHMARK(BM_SongWaveform)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_SongPeaks(benchmark::State& state) {
  const auto& bytes = song(16);
  for (auto _ : state) {
    auto analysis = orv::analyze_audio(bytes, std::nullopt);
    benchmark::DoNotOptimize(analysis);
  }
}
BENCHMARK(BM_SongPeaks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
