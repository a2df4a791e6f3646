/*
 * Adds the decoded songs together into output buffers and keeps them in step with the clock. The
 * publishing thread swaps a plan into a mutex-guarded slot; the rendering thread adopts it, reads
 * the clock, lets the steering choose which folder samples the buffer covers, and mixes the voices
 * over them. A cut takes two calls: one returns true, and the next starts afresh at the clock's
 * position. The last placement goes to other threads through atomics under a sequence count.
 */
#include "music_play/music_mix.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace orv {
namespace {

int16_t add_saturating(int16_t a, int16_t b) {
  // Summed in 32 bits, so 30000 + 10000 becomes 32767 instead of wrapping to a negative sample.
  return static_cast<int16_t>(std::clamp<int32_t>(int32_t{a} + b, INT16_MIN, INT16_MAX));
}

}  // namespace

void mix_music(std::span<int16_t> out, int64_t from, int64_t covers,
               std::span<const VoiceView> voices) {
  std::fill(out.begin(), out.end(), int16_t{0});
  const auto frames = static_cast<int64_t>(out.size() / kMusicChannels);
  if (frames == 0) return;
  for (const VoiceView& voice : voices) {
    if (voice.pcm == nullptr || voice.ready <= 0) continue;
    if (from + covers <= voice.span.begin || from >= voice.span.end) continue;
    for (int64_t i = 0; i < frames; ++i) {
      // With 500 frames covering 499 samples, outputs 0 and 1 both take sample 0 and output 499
      // takes 498: one sample is repeated to slow down.
      const int64_t folder = from + (covers == frames ? i : i * covers / frames);
      const auto song = song_sample(voice.span, folder);
      if (!song || *song < 0 || *song >= voice.ready) continue;
      const int16_t* in = voice.pcm + *song * kMusicChannels;
      int16_t* to = out.data() + i * kMusicChannels;
      to[0] = add_saturating(to[0], in[0]);
      to[1] = add_saturating(to[1], in[1]);
    }
  }
}

void MusicMixer::publish(std::shared_ptr<MixPlan> plan) {
  if (plan) plan->views.reserve(plan->voices.size());
  std::shared_ptr<const MixPlan> previous;
  {
    // The old plan is moved out under the lock but dealt with after it, which keeps the locked
    // section to a pointer swap.
    std::lock_guard lock(pending_mutex_);
    previous = std::exchange(pending_, std::move(plan));
  }
  if (previous) retired_.push_back(std::move(previous));
  // A retired plan held by nobody else can no longer be reached by the renderer.
  std::erase_if(retired_, [](const auto& old) { return old.use_count() == 1; });
}

bool MusicMixer::render(std::span<int16_t> out, ClockInstant heard_at) {
  // Replacing `current_` cannot free the old plan here, because the publisher still holds a
  // reference to it.
  if (std::unique_lock lock(pending_mutex_, std::try_to_lock); lock.owns_lock()) {
    if (current_ != pending_) current_ = pending_;
  }
  const bool after_cut = std::exchange(after_cut_, false);
  const std::optional<ClockLine> line = clock_();
  if (!line) {
    std::fill(out.begin(), out.end(), int16_t{0});
    cursor_.reset();
    remember_placement(std::nullopt);
    // Only the first call after sounding asks for a cut; later ones return plain silence.
    const bool cut = std::exchange(sounding_, false);
    after_cut_ = cut;
    return cut;
  }
  if (out.empty()) {
    // A look at a running clock places nothing and keeps what the next buffer must know.
    after_cut_ = after_cut;
    return false;
  }
  const auto frames = static_cast<int64_t>(out.size() / kMusicChannels);
  const int64_t target = folder_sample_at(*line, heard_at, kMusicRate);
  const Steer placed = steer(cursor_, target, frames);
  // An empty cursor also counts as a jump, so a start is cut once too; `after_cut` then lets the
  // following call through.
  if (placed.jumped && !after_cut) {
    cursor_.reset();
    sounding_ = false;
    after_cut_ = true;
    return true;
  }
  std::span<const VoiceView> views;
  if (current_) {
    std::vector<VoiceView>& room = current_->views;
    room.clear();
    for (const MixVoice& voice : current_->voices) {
      // Growing past the reserved capacity would allocate on this thread.
      if (room.size() == room.capacity()) break;
      VoiceView view;
      view.span = clip_span(voice.clip, line->fps, kMusicRate);
      if (voice.song) {
        view.pcm = voice.song->pcm();
        view.ready = view.pcm ? voice.song->ready() : 0;
      }
      room.push_back(view);
    }
    views = room;
  }
  mix_music(out, placed.from, placed.covers, views);
  // Advances by the samples covered, not the frames written, so each steered buffer reduces the
  // error.
  cursor_ = placed.from + placed.covers;
  sounding_ = true;
  remember_placement(MusicPlacement{placed.from, heard_at});
  return false;
}

void MusicMixer::remember_placement(std::optional<MusicPlacement> placed) {
  const uint64_t seq = placed_seq_.load(std::memory_order_relaxed);
  placed_seq_.store(seq + 1, std::memory_order_relaxed);
  // Keeps the field stores below from becoming visible ahead of the odd count.
  std::atomic_thread_fence(std::memory_order_release);
  placed_valid_.store(placed.has_value(), std::memory_order_relaxed);
  if (placed) {
    placed_sample_.store(placed->folder_sample, std::memory_order_relaxed);
    placed_at_ns_.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(placed->heard_at.time_since_epoch())
            .count(),
        std::memory_order_relaxed);
  }
  placed_seq_.store(seq + 2, std::memory_order_release);
}

std::optional<MusicPlacement> MusicMixer::last_placement() const {
  for (;;) {
    const uint64_t before = placed_seq_.load(std::memory_order_acquire);
    if (before % 2 != 0) {
      std::this_thread::yield();
      continue;
    }
    const bool valid = placed_valid_.load(std::memory_order_relaxed);
    const int64_t sample = placed_sample_.load(std::memory_order_relaxed);
    const int64_t at_ns = placed_at_ns_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed count means the three values may mix two placements, so they are read again.
    if (placed_seq_.load(std::memory_order_relaxed) != before) continue;
    if (!valid) return std::nullopt;
    return MusicPlacement{sample, ClockInstant(std::chrono::nanoseconds(at_ns))};
  }
}

}  // namespace orv
