// The capture side of the LTC reader: what the audio library's callback thread decodes and
// hands to the "ltc-reader" thread. The callback never waits and never allocates: frames go
// through a fixed ring of 256 messages, and the input level and callback time through atomics.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "audio_devices/audio_capture.h"
#include "ltc_decode/ltc_decoder.h"

namespace orv {

using LtcInstant = std::chrono::steady_clock::time_point;

// One decoded frame, or one report that the signal was lost (then the frame fields repeat the
// last frame sent).
struct LtcMessage {
  LtcInstant created_at{};
  uint64_t sample_pos = 0;
  uint32_t h = 0;
  uint32_t m = 0;
  uint32_t s = 0;
  uint32_t f = 0;
  float fps = 0.0F;
  bool drop = false;
  double age = 0.0;  // seconds from the capture of the frame's last sample to the callback
  bool lost = false;
};

// A bounded single-producer single-consumer ring: the capture callback pushes without waiting
// (a full ring drops the message), the reader pops. One slot stays free to tell full from
// empty, so the ring holds kCapacity messages in kCapacity + 1 slots.
class LtcMessageQueue {
 public:
  static constexpr size_t kCapacity = 256;

  // Producer side. False when the ring is full or the reader has gone.
  bool try_push(const LtcMessage& message) {
    if (receiver_gone_.load(std::memory_order_acquire)) return false;
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t next = (tail + 1) % kSlots;
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = message;
    tail_.store(next, std::memory_order_release);
    return true;
  }
  // Consumer side.
  std::optional<LtcMessage> try_pop() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    LtcMessage message = slots_[head];
    head_.store((head + 1) % kSlots, std::memory_order_release);
    return message;
  }
  // The sender is gone for good: no message will come any more.
  void close_sender() { sender_gone_.store(true, std::memory_order_release); }
  bool sender_closed() const { return sender_gone_.load(std::memory_order_acquire); }
  void close_receiver() { receiver_gone_.store(true, std::memory_order_release); }

 private:
  static constexpr size_t kSlots = kCapacity + 1;
  std::array<LtcMessage, kSlots> slots_{};
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
  std::atomic<bool> sender_gone_{false};
  std::atomic<bool> receiver_gone_{false};
};

// Cells the capture callbacks share with the reader loop.
struct CaptureStats {
  std::atomic<uint64_t> last_callback_us{0};  // from the run's start instant
  std::atomic<uint32_t> level_bits{0};        // the input level, a float stored as its bits
  std::mutex error_mutex;
  std::optional<std::string> error_text;

  float level() const;
  void set_level(float value);
  std::optional<std::string> error() {
    std::lock_guard lock(error_mutex);
    return error_text;
  }
};

// The stream's error callback: keeps the latest error's text for the loop's status.
void store_stream_error(CaptureStats& stats, std::string text);

// The state owned by one stream's data callback.
struct LtcCaptureContext {
  LtcCaptureContext(std::shared_ptr<LtcMessageQueue> queue, std::shared_ptr<CaptureStats> shared,
                    LtcInstant start, uint64_t channel_count, uint64_t channel, float rate);
  // The reader sees the channel close when the stream drops its callback.
  ~LtcCaptureContext() {
    if (sender) sender->close_sender();
  }
  LtcCaptureContext(const LtcCaptureContext&) = delete;
  LtcCaptureContext& operator=(const LtcCaptureContext&) = delete;

  struct RecentFrame {
    uint64_t sample_pos = 0;
    uint32_t h = 0, m = 0, s = 0, f = 0;
    float fps = 0.0F;
    bool drop = false;
  };

  std::shared_ptr<LtcMessageQueue> sender;
  LtcDecoder decoder;
  LtcInstant start_instant;
  double period_guess = 0.0;  // bit period estimated from the last frame sent
  std::optional<RecentFrame> recent_frame;
  std::shared_ptr<CaptureStats> stats;
  uint64_t channels = 1;
  uint64_t channel_index = 0;
  float stream_rate = 48000.0F;
};

// Another consumer of the LTC channel's samples (the input scope), installed once at start-up by
// the application. Runs on the capture thread: `wanted` is asked once per buffer and `feed` then
// gets the channel's samples in runs of at most kLtcSampleTapRun; neither may wait or allocate.
struct LtcSampleTap {
  bool (*wanted)() = nullptr;
  void (*feed)(std::span<const float> samples, uint32_t rate, LtcInstant now) = nullptr;
};
inline constexpr size_t kLtcSampleTapRun = 1024;
// Null removes it. The tap must live as long as the process.
void install_ltc_sample_tap(const LtcSampleTap* tap);
const LtcSampleTap* installed_ltc_sample_tap();

// Steps of the data callback that do not depend on the sample format.
namespace ltc_capture_detail {
struct BufferTiming {
  double delay = 0.0;  // callback instant minus capture instant, seconds
  bool trusted = false;
  uint64_t frames = 0;  // whole sample frames in the buffer
  uint64_t base = 0;    // decoder sample count before the buffer
};
BufferTiming begin_buffer(LtcCaptureContext& ctx, size_t sample_count, LtcInstant now,
                          LtcInstant callback_at, LtcInstant captured_at);
void after_sample(LtcCaptureContext& ctx, const BufferTiming& timing,
                  const std::optional<LtcFrame>& frame, LtcInstant now);
void end_buffer(LtcCaptureContext& ctx);
}  // namespace ltc_capture_detail

// The stream's data callback for one buffer of interleaved samples: decodes the LTC channel
// sample by sample, sends every frame with its age, reports a loss of signal once, and
// publishes the callback time and input level. `callback_at` is when the library invoked the
// callback and `captured_at` when the buffer's first sample was captured.
template <class Sample>
void ltc_input_callback(LtcCaptureContext& ctx, const Sample* samples, size_t count,
                        LtcInstant callback_at, LtcInstant captured_at,
                        LtcInstant now = std::chrono::steady_clock::now()) {
  using namespace ltc_capture_detail;
  const BufferTiming timing = begin_buffer(ctx, count, now, callback_at, captured_at);
  const LtcSampleTap* tap = installed_ltc_sample_tap();
  if (tap && !tap->wanted()) tap = nullptr;
  const auto tap_rate = static_cast<uint32_t>(std::clamp(ctx.stream_rate, 0.0F, 4.0e9F));
  std::array<float, kLtcSampleTapRun> run;
  size_t filled = 0;
  const size_t group = static_cast<size_t>(std::max<uint64_t>(ctx.channels, 1));
  for (size_t start = 0; start < count; start += group) {
    const size_t at = start + static_cast<size_t>(ctx.channel_index);
    const bool present = ctx.channel_index < group && at < count;
    const float x = present ? sample_to_float(samples[at]) : 0.0F;
    after_sample(ctx, timing, ltc_decode_sample(ctx.decoder, x), now);
    if (tap) {
      run[filled++] = x;
      if (filled == run.size()) {
        tap->feed(std::span<const float>(run.data(), filled), tap_rate, now);
        filled = 0;
      }
    }
  }
  if (tap && filled > 0) tap->feed(std::span<const float>(run.data(), filled), tap_rate, now);
  end_buffer(ctx);
}

// The data callback for a buffer in the stream's format; false for a format without a
// callback (64-bit integers and unsigned 32-bit), which the reader refuses to open.
bool ltc_format_supported(SampleFormat format);
void ltc_input_buffer(LtcCaptureContext& ctx, const CaptureBuffer& buffer);

}  // namespace orv
