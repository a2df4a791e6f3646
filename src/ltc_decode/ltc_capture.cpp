/*
 * Turns captured audio buffers into timecode messages and status values for a reader on another
 * thread. ltc_input_buffer picks the sample type, and the callback template then calls
 * begin_buffer once, after_sample after each decoded sample, and end_buffer once. That order
 * matters: begin_buffer notes the decoder's sample count before any sample moves it, and the ages
 * worked out later are measured from it. Messages leave through the ring, while the callback time
 * and level go through atomics.
 */
#include "ltc_decode/ltc_capture.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace orv {

namespace {
std::atomic<const LtcSampleTap*> g_sample_tap{nullptr};
}  // namespace

// The release store pairs with the acquire load below, so a callback that sees the pointer also
// sees the filled-in struct. A callback loads it once per buffer, so a buffer in progress may go
// on using a tap just removed.
void install_ltc_sample_tap(const LtcSampleTap* tap) {
  g_sample_tap.store(tap, std::memory_order_release);
}

const LtcSampleTap* installed_ltc_sample_tap() {
  return g_sample_tap.load(std::memory_order_acquire);
}

// Relaxed order is enough because the level stands alone and announces no other data.
float CaptureStats::level() const {
  return std::bit_cast<float>(level_bits.load(std::memory_order_relaxed));
}

void CaptureStats::set_level(float value) {
  level_bits.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
}

void store_stream_error(CaptureStats& stats, std::string text) {
  std::lock_guard lock(stats.error_mutex);
  stats.error_text = std::move(text);
}

// The clamp keeps the float within what uint32_t can hold, since converting a value outside that
// range is undefined.
LtcCaptureContext::LtcCaptureContext(std::shared_ptr<LtcMessageQueue> queue,
                                     std::shared_ptr<CaptureStats> shared, LtcInstant start,
                                     uint64_t channel_count, uint64_t channel, float rate)
    : sender(std::move(queue)),
      decoder(static_cast<uint32_t>(std::clamp(rate, 0.0F, 4.0e9F))),
      start_instant(start),
      stats(std::move(shared)),
      channels(channel_count),
      channel_index(channel),
      stream_rate(rate) {}

namespace ltc_capture_detail {
namespace {

// A loss is declared when no edge has come for this many bit periods.
constexpr double kLossPeriods = 3.0;

double seconds_between(LtcInstant from, LtcInstant to) {
  return std::chrono::duration<double>(to - from).count();
}

void send(LtcCaptureContext& ctx, const LtcMessage& message) {
  // Never waits: a full ring or a reader that has gone drops the message.
  ctx.sender->try_push(message);
}

}  // namespace

BufferTiming begin_buffer(LtcCaptureContext& ctx, size_t sample_count, LtcInstant now,
                          LtcInstant callback_at, LtcInstant captured_at) {
  const auto since_start =
      std::chrono::duration_cast<std::chrono::microseconds>(now - ctx.start_instant).count();
  // A `now` before the start instant is stored as 0; cast directly, the negative count would wrap
  // to a huge one.
  ctx.stats->last_callback_us.store(since_start > 0 ? static_cast<uint64_t>(since_start) : 0,
                                    std::memory_order_relaxed);
  BufferTiming timing;
  // Whole division leaves out a trailing partial group, and the minimum of 1 prevents division by
  // zero channels.
  timing.frames = sample_count / std::max<uint64_t>(ctx.channels, 1);
  timing.base = ctx.decoder.sample_count;
  if (callback_at >= captured_at) {
    timing.delay = seconds_between(captured_at, callback_at);
    // A capture instant is believed only when it lies within a second and leaves room for the
    // whole buffer to have been recorded before the callback.
    const double duration = static_cast<double>(timing.frames) / ctx.stream_rate;
    // With 480 frames at 48000 Hz the buffer lasts 10 ms: a delay of 12 ms is believed, one of 9
    // ms is not, as even with the 0.5 ms slack it is too short.
    timing.trusted = timing.delay < 1.0 && duration <= timing.delay + 0.0005;
  }
  return timing;
}

void after_sample(LtcCaptureContext& ctx, const BufferTiming& timing,
                  const std::optional<LtcFrame>& frame, LtcInstant now) {
  const double rate = ctx.stream_rate;
  const double frames = static_cast<double>(timing.frames);
  if (frame) {
    const double offset = static_cast<double>(frame->sample_pos) - static_cast<double>(timing.base);
    // Without a believed delay, the buffer's end is taken as the callback instant. For 480 frames
    // at 48000 Hz and offset 240, a trusted 12 ms delay gives 7 ms, the fallback 5 ms.
    const double age =
        timing.trusted ? std::max(timing.delay - offset / rate, 0.0) : (frames - offset) / rate;
    LtcMessage message;
    message.created_at = now;
    message.sample_pos = frame->sample_pos;
    message.h = frame->h;
    message.m = frame->m;
    message.s = frame->s;
    message.f = frame->f;
    message.fps = frame->fps;
    message.drop = frame->drop;
    message.age = age;
    message.lost = false;
    send(ctx, message);
    // At 48000 Hz and 25 fps this is 24 samples per bit, which is also what the fallback gives.
    ctx.period_guess =
        frame->fps > 1.0F ? rate / (static_cast<double>(frame->fps) * 80.0) : rate / 2000.0;
    ctx.recent_frame = LtcCaptureContext::RecentFrame{
        frame->sample_pos, frame->h, frame->m, frame->s, frame->f, frame->fps, frame->drop};
    return;
  }
  if (!ctx.recent_frame) return;
  const LtcDecoder& d = ctx.decoder;
  // The decoder zeroes its period when it loses lock, so the guess from the last frame steps in.
  const double period = d.bit_period > 0.0F ? static_cast<double>(d.bit_period) : ctx.period_guess;
  // Silence clears have_edge, which makes the gap infinite and the loss due at once; otherwise a
  // 24-sample period allows 72 samples.
  const double gap = d.have_edge ? std::max(static_cast<double>(d.sample_count) - d.last_edge, 0.0)
                                 : std::numeric_limits<double>::infinity();
  if (!(gap > kLossPeriods * period)) return;
  const double offset =
      d.sample_count > timing.base ? static_cast<double>(d.sample_count - timing.base) : 0.0;
  const double age = timing.trusted ? std::max(timing.delay - offset / rate, 0.0)
                                    : std::max(frames - offset, 0.0) / rate;
  const LtcCaptureContext::RecentFrame& last = *ctx.recent_frame;
  LtcMessage message;
  message.created_at = now;
  message.sample_pos = last.sample_pos;
  message.h = last.h;
  message.m = last.m;
  message.s = last.s;
  message.f = last.f;
  message.fps = last.fps;
  message.drop = last.drop;
  message.age = age;
  message.lost = true;
  send(ctx, message);
  // Disarms the report until another frame arrives, so one dropout yields one loss message.
  ctx.recent_frame.reset();
}

void end_buffer(LtcCaptureContext& ctx) {
  ctx.stats->set_level(ctx.decoder.envelope);
}

}  // namespace ltc_capture_detail

// Keep this list in step with the switch in ltc_input_buffer.
bool ltc_format_supported(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::U16:
    case SampleFormat::F32:
    case SampleFormat::F64:
      return true;
    case SampleFormat::I64:
    case SampleFormat::U32:
    case SampleFormat::U64:
      return false;
  }
  return false;
}

void ltc_input_buffer(LtcCaptureContext& ctx, const CaptureBuffer& buffer) {
  const size_t n = buffer.sample_count;
  const LtcInstant at = buffer.callback_instant;
  const LtcInstant captured = buffer.capture_instant;
  switch (buffer.format) {
    case SampleFormat::I8:
      return ltc_input_callback(ctx, static_cast<const int8_t*>(buffer.data), n, at, captured);
    case SampleFormat::I16:
      return ltc_input_callback(ctx, static_cast<const int16_t*>(buffer.data), n, at, captured);
    case SampleFormat::I32:
      return ltc_input_callback(ctx, static_cast<const int32_t*>(buffer.data), n, at, captured);
    case SampleFormat::U8:
      return ltc_input_callback(ctx, static_cast<const uint8_t*>(buffer.data), n, at, captured);
    case SampleFormat::U16:
      return ltc_input_callback(ctx, static_cast<const uint16_t*>(buffer.data), n, at, captured);
    case SampleFormat::F32:
      return ltc_input_callback(ctx, static_cast<const float*>(buffer.data), n, at, captured);
    case SampleFormat::F64:
      return ltc_input_callback(ctx, static_cast<const double*>(buffer.data), n, at, captured);
    case SampleFormat::I64:
    case SampleFormat::U32:
    case SampleFormat::U64:
      return;
  }
}

}  // namespace orv
