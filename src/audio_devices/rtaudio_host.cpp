// The real audio host, on RtAudio. Each enumeration makes its own RtAudio instance, so
// nothing is shared between callers; a stream owns the instance it was opened on.
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "audio_devices/audio_capture.h"

namespace orv {
namespace {

// RtAudio's "0 = smallest" makes its PulseAudio backend read empty buffers in a busy loop,
// so streams ask for a fixed, common period instead: about 10 ms at 48 kHz.
constexpr unsigned kDefaultBufferFrames = 512;

// PulseAudio first: it names the server's real sources; ALSA's list there is "default".
constexpr RtAudio::Api kApiPreference[] = {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA,
                                           RtAudio::UNIX_JACK};

struct RtFormat {
  RtAudioFormat rt;
  SampleFormat ours;
};
constexpr RtFormat kFormats[] = {
    {RTAUDIO_SINT8, SampleFormat::I8},    {RTAUDIO_SINT16, SampleFormat::I16},
    {RTAUDIO_SINT32, SampleFormat::I32},  {RTAUDIO_FLOAT32, SampleFormat::F32},
    {RTAUDIO_FLOAT64, SampleFormat::F64},
};

std::unique_ptr<RtAudio> make_rtaudio(RtAudio::Api api) {
  try {
    auto audio = std::make_unique<RtAudio>(api);
    audio->showWarnings(false);
    return audio;
  } catch (const RtAudioError&) {
    return nullptr;
  }
}

class RtDevice : public AudioDevice {
 public:
  RtDevice(RtAudio::Api api, RtAudio::DeviceInfo info) : api_(api), info_(std::move(info)) {}

  RtAudio::Api api() const { return api_; }
  const RtAudio::DeviceInfo& info() const { return info_; }

  Result<std::string> name() const override {
    if (!info_.probed) return Error{"the device could not be probed"};
    return info_.name;
  }
  Result<std::vector<StreamConfigRange>> input_configs() const override {
    return ranges(info_.inputChannels);
  }
  Result<std::vector<StreamConfigRange>> output_configs() const override {
    return ranges(info_.outputChannels);
  }
  Result<StreamConfig> default_input_config() const override {
    return default_config(info_.inputChannels, "input");
  }
  Result<StreamConfig> default_output_config() const override {
    return default_config(info_.outputChannels, "output");
  }

 private:
  // RtAudio converts to any of its formats itself; list the device's native ones, float
  // first when the device has none of them.
  Result<std::vector<StreamConfigRange>> ranges(unsigned channels) const {
    if (!info_.probed) return Error{"the device could not be probed"};
    std::vector<StreamConfigRange> out;
    if (channels == 0 || info_.sampleRates.empty()) return out;
    const auto [lo, hi] = std::minmax_element(info_.sampleRates.begin(), info_.sampleRates.end());
    const auto count = static_cast<std::uint16_t>(std::min<unsigned>(channels, 0xFFFF));
    for (const auto& format : kFormats) {
      if ((info_.nativeFormats & format.rt) != 0) out.push_back({count, *lo, *hi, format.ours});
    }
    if (out.empty()) out.push_back({count, *lo, *hi, SampleFormat::F32});
    return out;
  }

  Result<StreamConfig> default_config(unsigned channels, const char* direction) const {
    if (!info_.probed || channels == 0) {
      return Error{std::string("the device has no ") + direction + " channels"};
    }
    std::uint32_t rate = info_.preferredSampleRate;
    if (rate == 0 && !info_.sampleRates.empty()) {
      rate = *std::max_element(info_.sampleRates.begin(), info_.sampleRates.end());
    }
    if (rate == 0) rate = 48000;
    // Hosts like ALSA's "default" report dozens of channels; a stereo pair is what they
    // open by default.
    const auto count = static_cast<std::uint16_t>(std::min<unsigned>(channels, 2));
    return StreamConfig{count, rate, SampleFormat::F32};
  }

  RtAudio::Api api_;
  RtAudio::DeviceInfo info_;
};

class RtInputStream;

// RtAudio's error callback carries no user pointer: errors raised while our thread opens
// or starts a stream go to that call; errors on a capture thread go to the stream whose
// data callback ran on it, and any other to every open stream.
thread_local std::string* t_call_error = nullptr;
thread_local RtInputStream* t_capture_stream = nullptr;
std::mutex g_streams_mutex;
std::vector<RtInputStream*> g_streams;

void route_error(RtAudioError::Type type, const std::string& text);

class RtInputStream : public AudioInputStream {
 public:
  RtInputStream(std::unique_ptr<RtAudio> audio, std::uint32_t rate, unsigned channels,
                RtAudioFormat rt_format, SampleFormat format, CaptureDataCallback on_data,
                CaptureErrorCallback on_error)
      : audio_(std::move(audio)),
        rate_(rate),
        channels_(channels),
        rt_format_(rt_format),
        format_(format),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  ~RtInputStream() override {
    {
      std::lock_guard lock(g_streams_mutex);
      std::erase(g_streams, this);
    }
    try {
      if (audio_->isStreamRunning()) audio_->abortStream();
      if (audio_->isStreamOpen()) audio_->closeStream();
    } catch (const RtAudioError&) {
      // Nothing useful to do with a failure while releasing.
    }
  }
  RtInputStream(const RtInputStream&) = delete;
  RtInputStream& operator=(const RtInputStream&) = delete;

  Status open(unsigned device_index) {
    RtAudio::StreamParameters params;
    params.deviceId = device_index;
    params.nChannels = channels_;
    unsigned frames = kDefaultBufferFrames;
    std::string call_error;
    t_call_error = &call_error;
    try {
      audio_->openStream(nullptr, &params, rt_format_, rate_, &frames, &RtInputStream::on_buffer,
                         this, nullptr, &route_error);
    } catch (const RtAudioError& e) {
      t_call_error = nullptr;
      return Error{e.getMessage()};
    }
    t_call_error = nullptr;
    if (!call_error.empty()) return Error{call_error};
    if (!audio_->isStreamOpen()) return Error{"the stream did not open"};
    std::lock_guard lock(g_streams_mutex);
    g_streams.push_back(this);
    return {};
  }

  Status start() override {
    std::string call_error;
    t_call_error = &call_error;
    try {
      audio_->startStream();
    } catch (const RtAudioError& e) {
      t_call_error = nullptr;
      return Error{e.getMessage()};
    }
    t_call_error = nullptr;
    if (!call_error.empty()) return Error{call_error};
    try {
      latency_frames_.store(audio_->getStreamLatency(), std::memory_order_relaxed);
    } catch (const RtAudioError&) {
      latency_frames_.store(0, std::memory_order_relaxed);
    }
    return {};
  }

  void report_error(const std::string& text) {
    if (on_error_) on_error_(text);
  }

 private:
  static int on_buffer(void* /*output*/, void* input, unsigned frames, double /*stream_time*/,
                       RtAudioStreamStatus /*status*/, void* user) {
    auto* self = static_cast<RtInputStream*>(user);
    t_capture_stream = self;
    const auto now = CaptureClock::now();
    // RtAudio gives no capture timestamp: the first sample is older than the callback by
    // the stream's latency plus the buffer itself.
    const long latency = std::max(0L, self->latency_frames_.load(std::memory_order_relaxed));
    const double delay_s = (static_cast<double>(latency) + frames) / self->rate_;
    CaptureBuffer buffer;
    buffer.data = input;
    buffer.sample_count = input == nullptr ? 0 : static_cast<std::size_t>(frames) * self->channels_;
    buffer.format = self->format_;
    buffer.callback_instant = now;
    buffer.capture_instant = now - std::chrono::duration_cast<CaptureClock::duration>(
                                       std::chrono::duration<double>(delay_s));
    self->on_data_(buffer);
    return 0;
  }

  std::unique_ptr<RtAudio> audio_;
  std::uint32_t rate_;
  unsigned channels_;
  RtAudioFormat rt_format_;
  SampleFormat format_;
  CaptureDataCallback on_data_;
  CaptureErrorCallback on_error_;
  std::atomic<long> latency_frames_{0};
};

void route_error(RtAudioError::Type type, const std::string& text) {
  if (t_call_error != nullptr) {
    if (type != RtAudioError::WARNING) *t_call_error = text;
    return;
  }
  RtInputStream* own = nullptr;
  {
    std::lock_guard lock(g_streams_mutex);
    if (t_capture_stream != nullptr &&
        std::find(g_streams.begin(), g_streams.end(), t_capture_stream) != g_streams.end()) {
      own = t_capture_stream;
    } else {
      for (RtInputStream* stream : g_streams) stream->report_error(text);
      return;
    }
  }
  // On the stream's own capture thread, outside the lock: after a failed read its next data
  // callback pauses this thread (pause_on_capture_failure), and the stream cannot end before
  // closing it has joined this thread.
  own->report_error(text);
}

// RtAudio's PulseAudio backend keeps a single device list for the whole process: every
// enumeration refills it over a probe state that is shared too, and opening a stream reads it
// by index. Overlapping enumerations (the device command, the scope's retries, the reader
// choosing its device) lose each other's probe replies and wait for ever, or read a list
// being rewritten. Every use of a device list, from counting to opening, holds this lock.
std::mutex g_device_list_mutex;

struct Enumeration {
  RtAudio::Api api = RtAudio::UNSPECIFIED;
  std::vector<std::shared_ptr<RtDevice>> devices;
  int default_input = -1;
  int default_output = -1;
};

bool api_compiled(RtAudio::Api api) {
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// The devices of the first preferred API that has any.
Result<Enumeration> enumerate() {
  for (RtAudio::Api api : kApiPreference) {
    if (!api_compiled(api)) continue;
    auto audio = make_rtaudio(api);
    if (!audio) continue;
    std::lock_guard lock(g_device_list_mutex);
    try {
      const unsigned count = audio->getDeviceCount();
      if (count == 0) continue;
      Enumeration out;
      out.api = api;
      for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
        if (info.isDefaultInput) out.default_input = static_cast<int>(i);
        if (info.isDefaultOutput) out.default_output = static_cast<int>(i);
        out.devices.push_back(std::make_shared<RtDevice>(api, std::move(info)));
      }
      return out;
    } catch (const RtAudioError& e) {
      return Error{e.getMessage()};
    }
  }
  return Enumeration{};
}

class RtAudioHost : public AudioHost {
 public:
  AudioDeviceHandle default_input_device() override { return default_device(true); }
  AudioDeviceHandle default_output_device() override { return default_device(false); }
  Result<std::vector<AudioDeviceHandle>> input_devices() override { return devices(true); }
  Result<std::vector<AudioDeviceHandle>> output_devices() override { return devices(false); }

  Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, CaptureDataCallback on_data,
      CaptureErrorCallback on_error) override {
    const auto* rt_device = dynamic_cast<const RtDevice*>(&device);
    if (rt_device == nullptr) return Error{"not a device of this host"};
    const auto format = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const RtFormat& f) { return f.ours == config.format; });
    if (format == std::end(kFormats)) {
      return Error{"sample format " + std::string(sample_format_name(config.format)) +
                   " is not supported by this host"};
    }
    auto audio = make_rtaudio(rt_device->api());
    if (!audio) return Error{"the audio API is not available"};
    // Indices can shift between instances; the device is found again by its name, and the
    // list stays as found until the stream is open on that index. Another program can still add
    // or remove a device between that look-up and the recount RtAudio makes inside openStream,
    // which then takes the index for out of range: a failed open looks the device up again, a
    // few times, before its error stands.
    CaptureCallbacks guarded =
        pause_on_capture_failure(CaptureCallbacks{std::move(on_data), std::move(on_error)});
    constexpr int kOpenAttempts = 3;
    std::string last_error;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (attempt > 0) audio = make_rtaudio(rt_device->api());
      if (!audio) return Error{"the audio API is not available"};
      std::lock_guard lock(g_device_list_mutex);
      std::optional<unsigned> index;
      try {
        const unsigned count = audio->getDeviceCount();
        for (unsigned i = 0; i < count && !index; ++i) {
          if (audio->getDeviceInfo(i).name == rt_device->info().name) index = i;
        }
      } catch (const RtAudioError& e) {
        return Error{e.getMessage()};
      }
      if (!index) {
        return Error{"the device \"" + rt_device->info().name + "\" is no longer present"};
      }
      auto stream = std::make_unique<RtInputStream>(
          std::move(audio), config.sample_rate, std::max<unsigned>(config.channels, 1), format->rt,
          config.format, guarded.on_data, guarded.on_error);
      auto opened = stream->open(*index);
      if (opened.ok()) {
        std::unique_ptr<AudioInputStream> result = std::move(stream);
        return result;
      }
      last_error = opened.error();
    }
    return Error{last_error};
  }

 private:
  AudioDeviceHandle default_device(bool input) {
    auto listed = enumerate();
    if (!listed.ok()) return nullptr;
    const int index = input ? listed->default_input : listed->default_output;
    if (index < 0) return nullptr;
    return listed->devices[static_cast<std::size_t>(index)];
  }

  Result<std::vector<AudioDeviceHandle>> devices(bool input) {
    auto listed = enumerate();
    if (!listed.ok()) return Error{listed.error()};
    std::vector<AudioDeviceHandle> out;
    for (const auto& device : listed->devices) {
      const auto configs = input ? device->input_configs() : device->output_configs();
      if (configs.ok() && !configs.value().empty()) out.push_back(device);
    }
    return out;
  }
};

}  // namespace

std::shared_ptr<AudioHost> make_rtaudio_host() {
  return std::make_shared<RtAudioHost>();
}

}  // namespace orv
