// A 300 MB song through the upload path: 8 MiB slices appended, the payload hashed and stored,
// then copied out as audio_get's reply does.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "project_io/audio_store.h"

namespace {

constexpr size_t kSongBytes = 300 * 1000 * 1000;
constexpr size_t kSliceBytes = 8 * 1024 * 1024;

void BM_UploadAndGet300MB(benchmark::State& state) {
  std::string song(kSongBytes, '\0');
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>((i * 2654435761u) >> 24);
  uint64_t round = 0;
  for (auto _ : state) {
    song[0] = static_cast<char>(++round);  // a new payload each round, not a deduplicated one
    auto upload = orv::audio_begin("audio/wav", song.size());
    for (size_t at = 0; at < song.size(); at += kSliceBytes) {
      auto total = orv::audio_chunk(*upload, std::string_view(song).substr(at, kSliceBytes));
      benchmark::DoNotOptimize(total);
    }
    auto id = orv::audio_end(*upload, song.size());
    if (!id) {
      state.SkipWithError(id.error().c_str());
      break;
    }
    orv::AudioBytes bytes;
    {
      auto locked = orv::lock_audio_store();
      bytes = orv::audio_store_get(locked.store, *id)->bytes;
    }
    std::string reply = *bytes;
    benchmark::DoNotOptimize(reply.data());
    state.PauseTiming();
    orv::audio_store_remove(orv::lock_audio_store().store, *id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSongBytes));
}
BENCHMARK(BM_UploadAndGet300MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
