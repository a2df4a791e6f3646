// A scripted audio host for tests: devices, configurations and failures are set by the
// test, and the test itself delivers each capture buffer with exact instants.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_devices/audio_capture.h"

namespace orv {

struct FakeAudioDevice : AudioDevice {
  std::optional<std::string> device_name;  // absent: name() fails
  std::vector<StreamConfigRange> inputs;
  std::vector<StreamConfigRange> outputs;
  bool input_configs_fail = false;
  bool output_configs_fail = false;
  std::optional<StreamConfig> default_input;   // absent: the query fails
  std::optional<StreamConfig> default_output;  // absent: the query fails
  std::optional<std::string> build_error;      // set: building a stream fails with it
  std::optional<std::string> start_error;      // set: starting a stream fails with it
  // Streams of the device run a capture loop of their own, as an audio library does: started
  // by start() on a thread of its own (which inherits the starter's scheduling, as a library's
  // does), it hands over a buffer of silence every 10 ms until the test makes its reads fail
  // (FakeStreamControl::fail_reads); from then on each pass hands over the last buffer again
  // and reports the read error, without pausing, as a library does whose server has gone.
  bool capture_thread = false;

  Result<std::string> name() const override;
  Result<std::vector<StreamConfigRange>> input_configs() const override;
  Result<std::vector<StreamConfigRange>> output_configs() const override;
  Result<StreamConfig> default_input_config() const override;
  Result<StreamConfig> default_output_config() const override;
};

// What a fake stream was built with and what the test can do with it. Shared between the
// stream (owned by the code under test) and the host (seen by the test).
class FakeStreamControl {
 public:
  FakeStreamControl(std::string device_name, StreamConfig config, CaptureDataCallback on_data,
                    CaptureErrorCallback on_error);

  const std::string& device_name() const { return device_name_; }
  const StreamConfig& config() const { return config_; }
  bool started() const;
  bool closed() const;

  // Runs the data callback with raw interleaved samples of the stream's format, on the
  // caller's thread. False when the stream is not started or already dropped.
  bool deliver(const void* data, std::size_t sample_count, CaptureClock::time_point callback_at,
               CaptureClock::time_point capture_at);
  template <class Sample>
  bool deliver(std::span<const Sample> samples, CaptureClock::time_point callback_at,
               CaptureClock::time_point capture_at) {
    return deliver(samples.data(), samples.size(), callback_at, capture_at);
  }
  // Runs the error callback. False when the stream is already dropped.
  bool fail(const std::string& text);

  void mark_started();
  void mark_closed();

  // The capture loop of a device with capture_thread: from now on every read fails with
  // `text`. Passes that failed so far, and the scheduling policy (SCHED_OTHER, SCHED_FIFO, ...)
  // the loop's thread started with, once it has started.
  void fail_reads(std::string text);
  std::optional<std::string> read_failure() const;
  void count_failed_pass() { ++failed_passes_; }
  uint64_t failed_passes() const { return failed_passes_.load(); }
  void set_capture_policy(int policy) { capture_policy_.store(policy); }
  std::optional<int> capture_policy() const {
    const int policy = capture_policy_.load();
    return policy < 0 ? std::nullopt : std::optional<int>(policy);
  }

 private:
  mutable std::mutex mutex_;  // held while a callback runs, so dropping waits for it
  std::string device_name_;
  StreamConfig config_;
  CaptureDataCallback on_data_;
  CaptureErrorCallback on_error_;
  bool started_ = false;
  bool closed_ = false;
  std::optional<std::string> read_failure_;
  std::atomic<uint64_t> failed_passes_{0};
  std::atomic<int> capture_policy_{-1};
};

class FakeAudioHost : public AudioHost {
 public:
  std::vector<std::shared_ptr<FakeAudioDevice>> devices;  // enumeration order
  std::shared_ptr<FakeAudioDevice> default_input;         // may be null
  std::shared_ptr<FakeAudioDevice> default_output;        // may be null
  bool input_list_fails = false;
  bool output_list_fails = false;

  // Adds a device with one range and the matching default configuration per direction.
  std::shared_ptr<FakeAudioDevice> add_device(const std::string& name, std::uint16_t input_channels,
                                              std::uint16_t output_channels = 0,
                                              std::uint32_t rate = 48000,
                                              SampleFormat format = SampleFormat::F32);

  // The stream built last, or null before the first.
  std::shared_ptr<FakeStreamControl> last_stream() const;

  // A device plugged in or out, or another default input, while the code under test may be
  // listing the devices on a thread of its own.
  void plug(std::shared_ptr<FakeAudioDevice> device);
  void unplug(const std::string& name);
  void set_default_input(std::shared_ptr<FakeAudioDevice> device);

  AudioDeviceHandle default_input_device() override;
  AudioDeviceHandle default_output_device() override { return default_output; }
  Result<std::vector<AudioDeviceHandle>> input_devices() override;
  Result<std::vector<AudioDeviceHandle>> output_devices() override;
  Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, CaptureDataCallback on_data,
      CaptureErrorCallback on_error) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeStreamControl>> streams_;
};

}  // namespace orv
