/*
 * Plays the part of the audio library for tests. build_input_stream() wraps the callbacks, stores
 * them in a FakeStreamControl and returns a FakeInputStream over that control, while the host
 * keeps a second reference for the test. Buffers and errors pass through the control, whose mutex
 * is held while a callback runs. They come from the test's own calls and, for a device with
 * capture_thread, from the stream's loop thread as well. The host has a separate mutex for changes
 * to its devices and for its record of streams.
 */
#include "audio_devices/fake_audio_host.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace orv {
namespace {

class FakeInputStream : public AudioInputStream {
 public:
  FakeInputStream(std::shared_ptr<FakeStreamControl> control,
                  std::optional<std::string> start_error, bool capture_thread)
      : control_(std::move(control)),
        start_error_(std::move(start_error)),
        capture_thread_(capture_thread) {}
  // Ends the loop before marking the control closed; a sleep in progress there, including the
  // failure pause, runs out first. This must not run inside the stream's own callback, since
  // mark_closed() needs the mutex that deliver() and fail() hold during it.
  ~FakeInputStream() override {
    stop_.store(true);
    if (loop_.joinable()) loop_.join();
    control_->mark_closed();
  }
  FakeInputStream(const FakeInputStream&) = delete;
  FakeInputStream& operator=(const FakeInputStream&) = delete;

  Status start() override {
    if (start_error_) return Error{*start_error_};
    // Marked before the thread exists, because deliver() refuses buffers until then and the loop's
    // first one could be lost. A start error returns earlier and leaves the control unstarted.
    control_->mark_started();
    if (capture_thread_) loop_ = std::thread([this] { capture_loop(); });
    return {};
  }

 private:
  // Each pass delivers first and then asks for a read failure. Once one is set, fail() runs on
  // this same thread, so the wrapped data callback drops the next buffer and sleeps for the
  // failure pause. That sleep is what paces the failing passes, as this branch has no wait of its
  // own.
  void capture_loop() {
    // Pid 0 asks about the calling thread, so this has to run here and not in start().
    control_->set_capture_policy(::sched_getscheduler(0));
    const StreamConfig& config = control_->config();
    // Counts samples of all channels: 2 channels give 960, which in F32 is a buffer of 3840 bytes.
    // A channel count of 0 is treated as 1.
    const size_t samples = static_cast<size_t>(std::max<uint16_t>(config.channels, 1)) * 480;
    const std::vector<uint8_t> silence(samples * sample_format_size(config.format));
    while (!stop_.load()) {
      const auto now = CaptureClock::now();
      (void)control_->deliver(silence.data(), samples, now, now);
      std::optional<std::string> failure = control_->read_failure();
      if (!failure) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      (void)control_->fail(*failure);
      control_->count_failed_pass();
    }
  }

  std::shared_ptr<FakeStreamControl> control_;
  std::optional<std::string> start_error_;
  bool capture_thread_ = false;
  std::atomic<bool> stop_{false};
  std::thread loop_;
};

// Called with the host's mutex held. A device whose query fails is left out, just like one with no
// ranges.
Result<std::vector<AudioDeviceHandle>> devices_with(
    const std::vector<std::shared_ptr<FakeAudioDevice>>& devices, bool input) {
  std::vector<AudioDeviceHandle> listed;
  for (const auto& device : devices) {
    const auto configs = input ? device->input_configs() : device->output_configs();
    if (configs.ok() && !configs.value().empty()) listed.push_back(device);
  }
  return listed;
}

}  // namespace

Result<std::string> FakeAudioDevice::name() const {
  if (!device_name) return Error{"the device name cannot be read"};
  return *device_name;
}

Result<std::vector<StreamConfigRange>> FakeAudioDevice::input_configs() const {
  if (input_configs_fail) return Error{"the input configurations cannot be read"};
  return inputs;
}

Result<std::vector<StreamConfigRange>> FakeAudioDevice::output_configs() const {
  if (output_configs_fail) return Error{"the output configurations cannot be read"};
  return outputs;
}

Result<StreamConfig> FakeAudioDevice::default_input_config() const {
  if (!default_input) return Error{"the device has no default input configuration"};
  return *default_input;
}

Result<StreamConfig> FakeAudioDevice::default_output_config() const {
  if (!default_output) return Error{"the device has no default output configuration"};
  return *default_output;
}

FakeStreamControl::FakeStreamControl(std::string device_name, StreamConfig config,
                                     CaptureDataCallback on_data, CaptureErrorCallback on_error)
    : device_name_(std::move(device_name)),
      config_(config),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {}

bool FakeStreamControl::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool FakeStreamControl::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The callback runs under the mutex, so it must not call back into a method of this control that
// locks. True means only that the callback ran: the wrapper may still have dropped the buffer
// after an error.
bool FakeStreamControl::deliver(const void* data, std::size_t sample_count,
                                CaptureClock::time_point callback_at,
                                CaptureClock::time_point capture_at) {
  std::lock_guard lock(mutex_);
  if (!started_ || closed_) return false;
  CaptureBuffer buffer;
  buffer.data = data;
  buffer.sample_count = sample_count;
  buffer.format = config_.format;
  buffer.callback_instant = callback_at;
  buffer.capture_instant = capture_at;
  on_data_(buffer);
  return true;
}

// Works before start() too, as only closing is checked. If the last deliver() ran on this thread,
// the wrapper takes the error for a capture failure, and the next deliver() sleeps for the pause
// and drops its buffer.
bool FakeStreamControl::fail(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  on_error_(text);
  return true;
}

void FakeStreamControl::fail_reads(std::string text) {
  std::lock_guard lock(mutex_);
  read_failure_ = std::move(text);
}

// Returns a copy and releases the mutex, so the loop can pass the text to fail(), which locks it
// again.
std::optional<std::string> FakeStreamControl::read_failure() const {
  std::lock_guard lock(mutex_);
  return read_failure_;
}

void FakeStreamControl::mark_started() {
  std::lock_guard lock(mutex_);
  started_ = true;
}

// Waits for a callback in progress on another thread; after it returns, deliver() and fail()
// refuse to run one.
void FakeStreamControl::mark_closed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

// A channel count of 0 leaves that direction without range and default. For example, 1 input
// channel and the defaults give one input range of 48000 to 48000 in F32 and no outputs, so
// output_devices() skips the device. It does not become the host's default here.
std::shared_ptr<FakeAudioDevice> FakeAudioHost::add_device(const std::string& name,
                                                           std::uint16_t input_channels,
                                                           std::uint16_t output_channels,
                                                           std::uint32_t rate,
                                                           SampleFormat format) {
  auto device = std::make_shared<FakeAudioDevice>();
  device->device_name = name;
  if (input_channels > 0) {
    device->inputs.push_back({input_channels, rate, rate, format});
    device->default_input = StreamConfig{input_channels, rate, format};
  }
  if (output_channels > 0) {
    device->outputs.push_back({output_channels, rate, rate, format});
    device->default_output = StreamConfig{output_channels, rate, format};
  }
  std::lock_guard lock(mutex_);
  devices.push_back(device);
  return device;
}

void FakeAudioHost::plug(std::shared_ptr<FakeAudioDevice> device) {
  std::lock_guard lock(mutex_);
  devices.push_back(std::move(device));
}

// Removes every device of that name; one without a name does not match. The default device is left
// as it is, so a test changes that separately.
void FakeAudioHost::unplug(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::erase_if(devices, [&](const auto& device) { return device->device_name == name; });
}

void FakeAudioHost::set_default_input(std::shared_ptr<FakeAudioDevice> device) {
  std::lock_guard lock(mutex_);
  default_input = std::move(device);
}

AudioDeviceHandle FakeAudioHost::default_input_device() {
  std::lock_guard lock(mutex_);
  return default_input;
}

std::shared_ptr<FakeStreamControl> FakeAudioHost::last_stream() const {
  std::lock_guard lock(mutex_);
  return streams_.empty() ? nullptr : streams_.back();
}

Result<std::vector<AudioDeviceHandle>> FakeAudioHost::input_devices() {
  std::lock_guard lock(mutex_);
  if (input_list_fails) return Error{"the input devices cannot be listed"};
  return devices_with(devices, true);
}

Result<std::vector<AudioDeviceHandle>> FakeAudioHost::output_devices() {
  std::lock_guard lock(mutex_);
  if (output_list_fails) return Error{"the output devices cannot be listed"};
  return devices_with(devices, false);
}

Result<std::unique_ptr<AudioInputStream>> FakeAudioHost::build_input_stream(
    const AudioDevice& device, const StreamConfig& config, CaptureDataCallback on_data,
    CaptureErrorCallback on_error) {
  const auto* fake = dynamic_cast<const FakeAudioDevice*>(&device);
  if (fake == nullptr) return Error{"not a device of this host"};
  // Returns before a control is recorded, so last_stream() still gives the previous stream. A
  // start error, by contrast, shows up only in start(), after the control has been recorded.
  if (fake->build_error) return Error{*fake->build_error};
  auto name = fake->name();
  CaptureCallbacks guarded =
      pause_on_capture_failure(CaptureCallbacks{std::move(on_data), std::move(on_error)});
  auto control =
      std::make_shared<FakeStreamControl>(name.ok() ? name.value() : std::string{}, config,
                                          std::move(guarded.on_data), std::move(guarded.on_error));
  {
    // The host's reference keeps the control alive after the stream is destroyed, so a test can
    // still ask it for closed().
    std::lock_guard lock(mutex_);
    streams_.push_back(control);
  }
  // The start error and the thread choice are copied now; changing the device later affects only
  // streams built afterwards.
  std::unique_ptr<AudioInputStream> stream =
      std::make_unique<FakeInputStream>(control, fake->start_error, fake->capture_thread);
  return stream;
}

}  // namespace orv
