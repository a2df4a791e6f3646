// One output buffer of the songs: every voice's decoded samples placed under the folder
// positions the buffer covers, and the mixer that does so for each buffer of the output,
// following the clock it is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "music_play/music_place.h"

namespace orv {

// Songs are decoded to interleaved 16-bit stereo.
inline constexpr int kMusicChannels = 2;

// One music clip's song as the mixer reads it: `pcm` holds `ready` decoded sample frames from
// the song's start (more may follow while it decodes).
struct VoiceView {
  ClipSpan span;
  const int16_t* pcm = nullptr;
  int64_t ready = 0;
};

// Fills `out` (interleaved stereo, frames = out.size() / 2) with silence and adds each voice
// over the folder samples [from, from + covers): output frame i takes folder sample
// from + floor(i × covers / frames). A voice sounds only inside its clip's span and where its
// song has a decoded sample; sums saturate.
void mix_music(std::span<int16_t> out, int64_t from, int64_t covers,
               std::span<const VoiceView> voices);

// A decoded song as the mixer reads it, from any thread: the first frame (null until decoding
// began) and how many frames are decoded so far. Never waits.
class DecodedSong {
 public:
  virtual ~DecodedSong() = default;
  virtual const int16_t* pcm() const = 0;
  virtual int64_t ready() const = 0;
};

// The music clips of the folder the clock plays, with their songs.
struct MixVoice {
  MusicClip clip;
  std::shared_ptr<const DecodedSong> song;
};
struct MixPlan {
  std::vector<MixVoice> voices;
  // The renderer's room for the voices' views of one buffer, sized when the plan is published
  // so that the output thread never allocates.
  mutable std::vector<VoiceView> views;
};

// What fills an output. Runs on the output's thread, which must never wait: no lock that another
// thread holds for long, no allocation, no file access.
class MusicRenderer {
 public:
  virtual ~MusicRenderer() = default;
  // Fills `out` (interleaved stereo at kMusicRate) with what is to be heard from `heard_at` on
  // and returns false; or returns true when what the output has queued must not be heard any
  // more (a stop, a start, a jump): the output then drops it and calls again at once for the
  // buffer that begins afresh, which never asks for a cut. An empty `out` only looks at the
  // clock: true when the clock stopped while songs sounded.
  virtual bool render(std::span<int16_t> out, ClockInstant heard_at) = 0;
};

// Where the songs were last placed: the folder sample of a buffer's first output sample and the
// instant the output expected it to be heard.
struct MusicPlacement {
  int64_t folder_sample = 0;
  ClockInstant heard_at;
};

// The running internal clock, or nothing while it stands or LTC is read.
using MusicClock = std::function<std::optional<ClockLine>()>;

// Places the plan's voices by the clock for every buffer. Plans come from one thread
// (publish), buffers are rendered on another; the renderer never waits for a publisher: it
// takes a new plan when it can, else goes on with the one it has.
class MusicMixer : public MusicRenderer {
 public:
  explicit MusicMixer(MusicClock clock) : clock_(std::move(clock)) {}

  // Hands over the plan the next buffer plays. Plans given up are kept here until the renderer
  // has let go of them, so that the output thread never frees one.
  void publish(std::shared_ptr<MixPlan> plan);

  bool render(std::span<int16_t> out, ClockInstant heard_at) override;

  // The last buffer that sounded, from any thread; nothing while the clock stands. Never waits
  // for the renderer, and the renderer never waits for it.
  std::optional<MusicPlacement> last_placement() const;

 private:
  void remember_placement(std::optional<MusicPlacement> placed);

  MusicClock clock_;
  std::mutex pending_mutex_;
  std::shared_ptr<const MixPlan> pending_;
  std::vector<std::shared_ptr<const MixPlan>> retired_;  // the publisher's
  // The renderer's own.
  std::shared_ptr<const MixPlan> current_;
  std::optional<int64_t> cursor_;
  bool sounding_ = false;
  bool after_cut_ = false;
  // The last placement, under a sequence count that is odd while it is being written.
  std::atomic<uint64_t> placed_seq_{0};
  std::atomic<bool> placed_valid_{false};
  std::atomic<int64_t> placed_sample_{0};
  std::atomic<int64_t> placed_at_ns_{0};
};

}  // namespace orv
