// The audio capture layer: device enumeration, configurations and input streams.
// The program talks only to AudioHost; the real host is RtAudio, and tests install a
// scripted host (fake_audio_host.h) whose streams they drive themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orv {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ... "F64".
std::string_view sample_format_name(SampleFormat format);

// Bytes per sample of the format.
std::size_t sample_format_size(SampleFormat format);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// One supported configuration: a channel count, a closed range of sample rates and a format.
struct StreamConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

using CaptureClock = std::chrono::steady_clock;

// One buffer handed to a data callback. `data` holds `sample_count` interleaved samples
// of `format` (sample_count counts every channel's sample, not sample frames).
struct CaptureBuffer {
  const void* data = nullptr;
  std::size_t sample_count = 0;
  SampleFormat format = SampleFormat::F32;
  CaptureClock::time_point callback_instant;  // when the callback was invoked
  CaptureClock::time_point capture_instant;   // when the buffer's first sample was captured
};

// Conversions of a raw sample to a 32-bit float in the nominal range -1..1.
inline float sample_to_float(std::int8_t x) {
  return static_cast<float>(x) / 128.0F;
}
inline float sample_to_float(std::int16_t x) {
  return static_cast<float>(x) / 32768.0F;
}
inline float sample_to_float(std::int32_t x) {
  return static_cast<float>(x) * (1.0F / 2147483648.0F);
}
inline float sample_to_float(std::uint8_t x) {
  return (static_cast<float>(x) - 128.0F) / 128.0F;
}
inline float sample_to_float(std::uint16_t x) {
  return (static_cast<float>(x) - 32768.0F) / 32768.0F;
}
inline float sample_to_float(float x) {
  return x;
}
inline float sample_to_float(double x) {
  return static_cast<float>(x);
}

// Runs on the capture thread, once per buffer.
using CaptureDataCallback = std::function<void(const CaptureBuffer&)>;
// Runs on the capture thread (or the library's) with the library's description.
using CaptureErrorCallback = std::function<void(const std::string&)>;

// What a stream's callbacks do when the stream fails on its capture thread. An audio library
// whose server has gone (killed, crashed) keeps its capture loop running: each pass hands the
// data callback the previous buffer again and reports the failed read to the error callback,
// with no pause, so the thread spins on a core, at real-time priority when it inherited it.
// Wrapped here, after an error that arrives on the stream's own capture thread (the thread its
// data callback runs on) the next data callback drops its buffer as stale and pauses that
// thread for `pause` before the library tries again. Errors on other threads are
// passed on without a pause. Both hosts wrap the callbacks of every stream they build.
inline constexpr std::chrono::milliseconds kCaptureFailurePause{100};
struct CaptureCallbacks {
  CaptureDataCallback on_data;
  CaptureErrorCallback on_error;
};
CaptureCallbacks pause_on_capture_failure(CaptureCallbacks callbacks,
                                          std::chrono::milliseconds pause = kCaptureFailurePause);

// A capture stream. Built stopped; start() begins the callbacks; destroying it ends
// the capture and, once the destructor returns, no callback runs any more.
class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  virtual Status start() = 0;
};

// A device as the host enumerates it. Each query may fail with the library's text.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual Result<std::string> name() const = 0;
  virtual Result<std::vector<StreamConfigRange>> input_configs() const = 0;
  virtual Result<std::vector<StreamConfigRange>> output_configs() const = 0;
  virtual Result<StreamConfig> default_input_config() const = 0;
  virtual Result<StreamConfig> default_output_config() const = 0;
};

using AudioDeviceHandle = std::shared_ptr<const AudioDevice>;

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual AudioDeviceHandle default_input_device() = 0;   // null when there is none
  virtual AudioDeviceHandle default_output_device() = 0;  // null when there is none
  // Devices with at least one supported input (output) configuration, in the host's order.
  virtual Result<std::vector<AudioDeviceHandle>> input_devices() = 0;
  virtual Result<std::vector<AudioDeviceHandle>> output_devices() = 0;
  // An input stream with the host's default buffer size.
  virtual Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, CaptureDataCallback on_data,
      CaptureErrorCallback on_error) = 0;
};

// The process-wide host: the RtAudio host unless a test installed another.
std::shared_ptr<AudioHost> audio_host();
// Installs a host for the whole process; null restores the RtAudio host.
void set_audio_host(std::shared_ptr<AudioHost> host);

// The RtAudio host (PulseAudio first, then ALSA, then JACK: whichever has devices).
std::shared_ptr<AudioHost> make_rtaudio_host();

}  // namespace orv
