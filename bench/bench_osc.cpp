// Encoding a typical cue message (what the clock thread does for every due message) and
// decoding it again (what a listener does for every datagram while a consumer is on).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "osc_engine/osc_codec.h"

namespace {

const char kAddress[] = "/composition/layers/12/clips/34/transport/position";

const std::vector<orv::OscArg>& cue_args(int count) {
  static const std::vector<orv::OscArg> all = {orv::OscArg::Float(0.375f), orv::OscArg::Int(1),
                                               orv::OscArg::Str("cue 12")};
  static const std::vector<orv::OscArg> lists[] = {
      {all.begin(), all.begin() + 1}, {all.begin(), all.begin() + 2}, all};
  return lists[count - 1];
}

void BM_EncodeCueMessage(benchmark::State& state) {
  const auto& args = cue_args(static_cast<int>(state.range(0)));
  std::array<uint8_t, 512> buffer{};
  for (auto _ : state) {
    auto size = orv::encode_osc_message(kAddress, args, buffer);
    benchmark::DoNotOptimize(size);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeCueMessage)->DenseRange(1, 3);

void BM_DecodeCueMessage(benchmark::State& state) {
  const auto& args = cue_args(static_cast<int>(state.range(0)));
  std::vector<uint8_t> wire(orv::osc_message_size(kAddress, args));
  (void)orv::encode_osc_message(kAddress, args, wire);
  for (auto _ : state) {
    auto packet = orv::decode_osc_packet(wire);
    benchmark::DoNotOptimize(packet);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_DecodeCueMessage)->DenseRange(1, 3);

}  // namespace

BENCHMARK_MAIN();
