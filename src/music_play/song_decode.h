// Decoding a song's file (WAV, AIFF, MP3, AAC/M4A, FLAC, Ogg Vorbis or Opus: whatever the
// installed GStreamer plugins read) to interleaved 16-bit stereo at the player's rate.
#pragma once

#include <atomic>
#include <functional>
#include <span>

#include "base/result.h"
#include "project_io/audio_store.h"

namespace orv {

// Called with each run of decoded samples, in order; an error stops the decoding with it.
using DecodedSamples = std::function<Status(std::span<const int16_t> samples)>;

// Decodes the whole file on the calling thread (GStreamer adds threads of its own for the
// length of the call). Fails with the decoder's text, or "stopped" once `stop` is raised.
Status decode_song(const AudioBytes& bytes, const DecodedSamples& on_samples,
                   const std::atomic<bool>& stop);

}  // namespace orv
