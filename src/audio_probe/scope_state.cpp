#include "audio_probe/scope_state.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "audio_devices/input_choice.h"
#include "base/os.h"
#include "ltc_decode/ltc_decoder.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

// The instant of the last tap, as a count of the clock's ticks, so that the capture thread reads
// and sets it without a lock; kNoTap before the first.
constexpr ScopeClock::rep kNoTap = std::numeric_limits<ScopeClock::rep>::min();

// Room reserved for the sample buffer when the scope switches on: twice the keep at 192 kHz.
// The taps never grow it; the scope thread does, off the capture thread, for a higher rate.
constexpr std::uint32_t kReservedRate = 192000;

std::atomic<bool> g_scope_on{false};
std::atomic<std::uint64_t> g_scope_generation{0};
std::atomic<std::uint64_t> g_scope_sample_rate{48000};
std::atomic<ScopeClock::rep> g_last_tap{kNoTap};

struct ScopeRequest {
  std::string device;
  std::string channel;
};

struct TimeTextAt {
  ScopeInstant at;
  ScopeTimeText text;
};

// The members behind locks, one mutex each. The one nesting is the time text's lock inside the
// decoder's (in the tap); an analysis reads the time text before it takes the result's.
struct ScopeShared {
  std::mutex request_mutex;
  ScopeRequest request;

  std::mutex decoder_mutex;
  std::optional<LtcDecoder> decoder;
  std::uint32_t decoder_rate = 0;

  std::mutex time_text_mutex;
  std::optional<TimeTextAt> time_text;

  std::mutex samples_mutex;
  std::vector<float> samples;

  std::mutex result_mutex;
  ScopeResult result;
};

// Made once and never destroyed: a capture callback may still tap while the process exits.
ScopeShared& shared() {
  static ScopeShared* const state = new ScopeShared();
  return *state;
}

// At most one scope stream exists at a time: a new generation opens its stream only once the
// previous one's is closed, so that a device that allows one capture at a time shows no false
// error.
struct StreamLease {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
};

StreamLease& stream_lease() {
  static StreamLease* const lease = new StreamLease();
  return *lease;
}

bool generation_current(std::uint64_t generation) {
  return g_scope_on.load() && g_scope_generation.load() == generation;
}

// Waits until no other generation holds a stream; false when this generation is no longer
// current meanwhile.
bool acquire_stream_lease(std::uint64_t generation) {
  StreamLease& lease = stream_lease();
  std::unique_lock lock(lease.mutex);
  for (;;) {
    if (!generation_current(generation)) return false;
    if (!lease.held) break;
    lease.released.wait_for(lock, std::chrono::milliseconds(5));
  }
  lease.held = true;
  return true;
}

void release_stream_lease() {
  StreamLease& lease = stream_lease();
  {
    std::lock_guard lock(lease.mutex);
    lease.held = false;
  }
  lease.released.notify_all();
}

// The stream a scope thread holds, with the request it was opened for.
struct HeldStream {
  std::unique_ptr<AudioInputStream> stream;
  std::string device;
  std::string channel;
  std::string label;

  bool open() const { return stream != nullptr; }
  bool opened_for(const ScopeRequest& request) const {
    return open() && device == request.device && channel == request.channel;
  }
  // Dropping the stream ends its callbacks before the lease passes on.
  void close() {
    if (!stream) return;
    stream.reset();
    release_stream_lease();
  }
};

void forget_input() {
  ScopeShared& s = shared();
  {
    std::lock_guard lock(s.samples_mutex);
    s.samples.clear();
  }
  std::lock_guard lock(s.time_text_mutex);
  s.time_text.reset();
}

void publish_failure(std::uint64_t generation, std::string error) {
  ScopeResult failed;
  failed.error = std::move(error);
  ScopeShared& s = shared();
  std::lock_guard lock(s.result_mutex);
  if (generation_current(generation)) s.result = std::move(failed);
}

std::chrono::nanoseconds since(ScopeInstant then, ScopeInstant now) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - then);
}

// Splits interleaved buffers into the chosen channel's samples and taps them in runs of a
// fixed size, so the capture thread needs no heap.
template <class Sample>
void tap_channel(const Sample* data, std::size_t count, std::size_t channels,
                 std::uint64_t channel_index, std::uint32_t rate, ScopeInstant now) {
  const std::size_t group = std::max<std::size_t>(channels, 1);
  std::array<float, 1024> run;
  std::size_t filled = 0;
  for (std::size_t start = 0; start < count; start += group) {
    const bool present = channel_index < group && start + channel_index < count;
    run[filled++] = present ? sample_to_float(data[start + channel_index]) : 0.0F;
    if (filled == run.size()) {
      scope_tap(std::span<const float>(run.data(), filled), rate, now);
      filled = 0;
    }
  }
  if (filled > 0) scope_tap(std::span<const float>(run.data(), filled), rate, now);
}

void scope_input_callback(const CaptureBuffer& buffer, std::size_t channels,
                          std::uint64_t channel_index, std::uint32_t rate) {
  const std::size_t n = buffer.sample_count;
  const ScopeInstant now = buffer.callback_instant;
  switch (buffer.format) {
    case SampleFormat::I8:
      return tap_channel(static_cast<const std::int8_t*>(buffer.data), n, channels, channel_index,
                         rate, now);
    case SampleFormat::I16:
      return tap_channel(static_cast<const std::int16_t*>(buffer.data), n, channels, channel_index,
                         rate, now);
    case SampleFormat::I32:
      return tap_channel(static_cast<const std::int32_t*>(buffer.data), n, channels, channel_index,
                         rate, now);
    case SampleFormat::U8:
      return tap_channel(static_cast<const std::uint8_t*>(buffer.data), n, channels, channel_index,
                         rate, now);
    case SampleFormat::U16:
      return tap_channel(static_cast<const std::uint16_t*>(buffer.data), n, channels, channel_index,
                         rate, now);
    case SampleFormat::F32:
      return tap_channel(static_cast<const float*>(buffer.data), n, channels, channel_index, rate,
                         now);
    case SampleFormat::F64:
      return tap_channel(static_cast<const double*>(buffer.data), n, channels, channel_index, rate,
                         now);
    case SampleFormat::I64:
    case SampleFormat::U32:
    case SampleFormat::U64:
      return;
  }
}

bool scope_format_supported(SampleFormat format) {
  return format != SampleFormat::I64 && format != SampleFormat::U32 && format != SampleFormat::U64;
}

}  // namespace

bool scope_is_on() {
  return g_scope_on.load(std::memory_order_relaxed);
}

std::uint64_t scope_switch(bool on, std::string device, std::string channel) {
  ScopeShared& s = shared();
  {
    std::lock_guard lock(s.request_mutex);
    s.request = ScopeRequest{std::move(device), std::move(channel)};
  }
  if (on) {
    // Before the taps start, so that they append without allocating.
    std::lock_guard lock(s.samples_mutex);
    s.samples.reserve(2 * scope_buffer_keep(kReservedRate));
  }
  g_scope_on.store(on);
  const std::uint64_t generation = g_scope_generation.fetch_add(1) + 1;
  if (!on) {
    // After the switch is visible: an analysis that finishes later finds the scope off and
    // writes nothing, one that finished earlier is overwritten here.
    std::lock_guard lock(s.result_mutex);
    s.result = ScopeResult{};
  }
  return generation;
}

void scope_set(bool on, std::string device, std::string channel) {
  const std::uint64_t generation = scope_switch(on, std::move(device), std::move(channel));
  if (!on) return;
  // A thread that cannot start leaves the scope without a picture; the command still succeeds.
  (void)os::start_thread("ltc-scope",
                         [generation] { scope_thread_main(generation, real_scope_thread_env()); });
}

ScopeResult scope_get() {
  ScopeShared& s = shared();
  std::lock_guard lock(s.result_mutex);
  return s.result;
}

void scope_tap(std::span<const float> samples, std::uint32_t rate, ScopeInstant now) {
  if (!g_scope_on.load(std::memory_order_relaxed)) return;
  g_scope_sample_rate.store(rate, std::memory_order_relaxed);
  const ScopeClock::rep previous =
      g_last_tap.exchange(now.time_since_epoch().count(), std::memory_order_relaxed);
  const bool gap = previous == kNoTap ||
                   since(ScopeInstant(ScopeClock::duration(previous)), now) > kScopeDecoderGap;

  ScopeShared& s = shared();
  if (std::unique_lock lock(s.decoder_mutex, std::try_to_lock); lock.owns_lock()) {
    if (gap || !s.decoder || s.decoder_rate != rate) {
      s.decoder.emplace(rate);
      s.decoder_rate = rate;
    }
    std::optional<LtcFrame> last;
    std::span<const float> rest = samples;
    while (!rest.empty()) {
      const LtcDecodeRun run = ltc_decode_samples(*s.decoder, rest);
      rest = rest.subspan(run.used);
      if (run.frame) last = run.frame;
    }
    if (last) {
      if (std::unique_lock text_lock(s.time_text_mutex, std::try_to_lock); text_lock.owns_lock()) {
        s.time_text = TimeTextAt{now, scope_time_text(*last)};
      }
    }
  }

  if (std::unique_lock lock(s.samples_mutex, std::try_to_lock); lock.owns_lock()) {
    // A rate above the reserved one waits for the scope thread to make room.
    if (s.samples.capacity() >= 2 * scope_buffer_keep(rate)) {
      scope_buffer_append(s.samples, samples, rate);
    }
  }
}

ScopeResult scope_take_picture(std::string label, ScopeInstant now) {
  ScopeShared& s = shared();
  const std::uint64_t rate = g_scope_sample_rate.load(std::memory_order_relaxed);
  const ScopeClock::rep tapped = g_last_tap.load(std::memory_order_relaxed);

  ScopeView view;
  view.sample_rate = rate;
  std::vector<float> copy;
  if (tapped != kNoTap) {
    view.tap_age = since(ScopeInstant(ScopeClock::duration(tapped)), now);
    if (*view.tap_age <= kScopeStaleAfter) {
      std::lock_guard lock(s.samples_mutex);
      copy = s.samples;
      // Room for a rate above the reserved one, made here rather than on the capture thread.
      const std::size_t needed =
          2 *
          scope_buffer_keep(static_cast<std::uint32_t>(std::min<std::uint64_t>(rate, UINT32_MAX)));
      if (s.samples.capacity() < needed) s.samples.reserve(needed);
    }
  }
  view.samples = copy;

  std::optional<TimeTextAt> text;
  {
    std::lock_guard lock(s.time_text_mutex);
    text = s.time_text;
  }
  if (text) {
    view.time_text = text->text.view();
    view.time_text_age = since(text->at, now);
  }
  return scope_analyse(view, std::move(label));
}

bool scope_publish(std::uint64_t generation, ScopeResult picture) {
  ScopeShared& s = shared();
  std::lock_guard lock(s.result_mutex);
  // Checked under the result lock, which switching off takes for its reset: a picture of a
  // generation that is no longer current, or of a scope switched off, is dropped.
  if (!generation_current(generation)) return false;
  picture.error = std::move(s.result.error);  // a failure stays shown until the next one
  s.result = std::move(picture);
  return true;
}

ScopeThreadEnv real_scope_thread_env() {
  return ScopeThreadEnv{
      [] { return ScopeClock::now(); },
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

Result<ScopeStream> open_scope_stream(std::string_view device_text, std::string_view channel_text) {
  std::shared_ptr<AudioHost> host = audio_host();
  std::optional<FoundInputDevice> found =
      host ? find_input_device(*host, device_text) : std::nullopt;
  if (!found || !found->device) return Error{"no audio input device"};
  const AudioDevice& device = *found->device;
  Result<std::string> name = device.name();
  std::string label = name ? *name : std::string("audio input");
  const std::uint64_t channel_index = parse_channel_index(channel_text);
  Result<StreamConfig> config = pick_input_config(device, channel_index);
  if (!config) return Error{config.error()};
  g_scope_sample_rate.store(config->sample_rate);
  if (!scope_format_supported(config->format)) {
    return Error{"unsupported sample format " + std::string(sample_format_name(config->format))};
  }
  const std::size_t channels = config->channels;
  const std::uint32_t rate = config->sample_rate;
  Result<std::unique_ptr<AudioInputStream>> stream = host->build_input_stream(
      device, *config,
      [channels, channel_index, rate](const CaptureBuffer& buffer) {
        scope_input_callback(buffer, channels, channel_index, rate);
      },
      [](const std::string&) {});  // a running stream's errors only show as missing data
  if (!stream) return Error{"cannot open the input stream: " + stream.error()};
  if (Status started = (*stream)->start(); !started) {
    return Error{label + ": " + started.error()};
  }
  return ScopeStream{std::move(*stream), std::move(label)};
}

void scope_thread_main(std::uint64_t generation, const ScopeThreadEnv& env) {
  if (!g_scope_on.load()) return;
  ScopeShared& s = shared();
  HeldStream held;
  for (;;) {
    if (g_scope_generation.load() != generation) break;
    ScopeRequest request;
    {
      std::lock_guard lock(s.request_mutex);
      request = s.request;
    }
    bool pause = true;
    if (ltc_reader_slot().registered()) {
      // The reader's callbacks feed the scope with its own input.
      held.close();
      scope_publish(generation, scope_take_picture("LTC", env.now()));
    } else if (held.opened_for(request)) {
      scope_publish(generation, scope_take_picture(held.label, env.now()));
    } else {
      held.close();
      if (!acquire_stream_lease(generation)) break;
      // Only once the previous generation's stream has closed: until then its callbacks still
      // tap, and their sound would show under this input's name.
      forget_input();
      Result<ScopeStream> opened = open_scope_stream(request.device, request.channel);
      if (opened) {
        held.stream = std::move(opened->stream);
        held.device = std::move(request.device);
        held.channel = std::move(request.channel);
        held.label = std::move(opened->label);
        scope_publish(generation, scope_take_picture(held.label, env.now()));
      } else {
        release_stream_lease();
        publish_failure(generation, opened.error());
        env.sleep(kScopeRetry);
        pause = false;
      }
    }
    if (pause) env.sleep(kScopeCycle);
    if (!g_scope_on.load()) break;
  }
  held.close();
}

}  // namespace orv
