// scope_tap runs inside the audio callback for every captured buffer while the input scope is on
// (the scope's own stream, or the LTC reader's beside its own decoding), so its cost per buffer
// adds to what the capture thread must carry in real time.
//
// Beside the LTC decoder alone (the reader's own work per buffer, the yardstick): both take the
// same minute of 25 fps LTC at 48 kHz, made once by libltc's encoder outside the timed loops, in
// buffers of 480 samples (10 ms), each tap stamped 10 ms after the last so the scope keeps its
// decoder. BM_ScopeTapVersusDecoder times the two alternately on one thread by its CPU clock and
// reports the tap's cost as a multiple of the decoder's (`ratio`) and the tap's time per buffer.
//
// Run: bench_scope_tap --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "../tests/unit/ltc_test_signal.h"
#include "audio_probe/scope_state.h"
#include "ltc_decode/ltc_decoder.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBuffer = 480;  // 10 ms at 48 kHz
constexpr auto kBufferTime = std::chrono::milliseconds(10);

const std::vector<float>& one_minute() {
  static const std::vector<float> samples = orv::test::ltc_samples(90000, 60 * 25, kRate);
  return samples;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The minute through scope_tap, buffer by buffer; returns the instant after the last buffer.
orv::ScopeInstant tap_all(const std::vector<float>& samples, orv::ScopeInstant at) {
  for (std::size_t from = 0; from + kBuffer <= samples.size(); from += kBuffer) {
    orv::scope_tap(std::span<const float>(samples.data() + from, kBuffer), kRate, at);
    at += kBufferTime;
  }
  return at;
}

// The same buffers through one LTC decoder, as the reader's callback decodes them.
std::int64_t decode_all(const std::vector<float>& samples) {
  orv::LtcDecoder decoder(kRate);
  std::int64_t frames = 0;
  for (std::size_t from = 0; from + kBuffer <= samples.size(); from += kBuffer) {
    std::span<const float> rest(samples.data() + from, kBuffer);
    while (!rest.empty()) {
      const orv::LtcDecodeRun run = orv::ltc_decode_samples(decoder, rest);
      rest = rest.subspan(run.used);
      if (run.frame) ++frames;
    }
  }
  return frames;
}

std::int64_t buffers_in(const std::vector<float>& samples) {
  return static_cast<std::int64_t>(samples.size() / kBuffer);
}

void BM_ScopeTap(benchmark::State& state) {
  const auto& samples = one_minute();
  orv::scope_switch(true, "", "");
  orv::ScopeInstant at = orv::ScopeClock::now();
  for (auto _ : state) {
    at = tap_all(samples, at);
    benchmark::ClobberMemory();
  }
  orv::scope_switch(false, "", "");
  state.SetItemsProcessed(state.iterations() * buffers_in(samples));
}
BENCHMARK(BM_ScopeTap)->Unit(benchmark::kMillisecond);

void BM_LtcDecoderAlone(benchmark::State& state) {
  const auto& samples = one_minute();
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames += decode_all(samples);
    benchmark::DoNotOptimize(frames);
  }
  state.SetItemsProcessed(state.iterations() * buffers_in(samples));
}
BENCHMARK(BM_LtcDecoderAlone)->Unit(benchmark::kMillisecond);

// Both in turn within each iteration (which goes first alternates), so load on a shared machine
// falls on both alike.
void BM_ScopeTapVersusDecoder(benchmark::State& state) {
  const auto& samples = one_minute();
  orv::scope_switch(true, "", "");
  orv::ScopeInstant at = orv::ScopeClock::now();
  double tap_seconds = 0.0;
  double decoder_seconds = 0.0;
  std::int64_t frames = 0;
  bool tap_first = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool tap = (turn == 0) == tap_first;
      const double start = thread_seconds();
      if (tap) {
        at = tap_all(samples, at);
      } else {
        frames += decode_all(samples);
      }
      (tap ? tap_seconds : decoder_seconds) += thread_seconds() - start;
    }
    tap_first = !tap_first;
    benchmark::DoNotOptimize(frames);
  }
  orv::scope_switch(false, "", "");
  const double buffers =
      static_cast<double>(state.iterations()) * static_cast<double>(buffers_in(samples));
  state.counters["tap_us_per_buffer"] = tap_seconds / buffers * 1e6;
  state.counters["decoder_us_per_buffer"] = decoder_seconds / buffers * 1e6;
  state.counters["ratio"] = tap_seconds / decoder_seconds;
}
BENCHMARK(BM_ScopeTapVersusDecoder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
