// The LTC offset measurement: while an LTC reader runs and the show plays a song, a few seconds
// of the show's real sound are recorded from an audio input, the LTC position of the first
// recorded sample gives the song time the LTC claims, and the song's own audio file says where
// the recorded sound really lies (compare.h). The difference, in ms, is how far the sound runs
// ahead of the LTC: the value the operator takes over as the LTC delay.
//
// Each call is self-contained: its own capture stream beside any running reader, its own
// recording cells, nothing kept afterwards. The LTC reader and the live LTC state are only read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_devices/audio_capture.h"
#include "base/json_record.h"
#include "base/result.h"

namespace orv {

// The request as the page sends it (an object, or an array in this field order).
struct MeasureReq {
  std::string device;   // capture device name, matched like every audio input's
  std::string channel;  // the show sound's channel text; its first number counts from 1
  double secs = 0.0;    // recording length, 3..30 s once clamped
  std::string audio_id;
  double clip_abs_start = 0.0;   // the song clip's start on the show timeline, project frames
  double audio_offset = 0.0;     // seconds into the song's file at the clip's start
  double fps = 0.0;              // project frame rate; used as at least 1
  std::optional<double> max_ms;  // search half-width; absent: 1500, then 100..4000
  std::optional<std::string> ltc_channel;  // the LTC's channel on the same device, if any
};

template <>
struct RecordTraits<MeasureReq> {
  static const RecordDesc<MeasureReq>& desc();
};

struct MeasureReply {
  double advance_ms = 0.0;
  double score = 0.0;
  double ratio = 0.0;
  double song_t = 0.0;  // song time the LTC gave for the first recorded sample, seconds
  double level = 0.0;   // RMS of the recorded show sound, full scale 1.0
  std::string device;
  std::string method;  // "same-stream" or "clock"
};

// {"advanceMs":..,"score":..,"ratio":..,"songT":..,"level":..,"device":..,"method":..}
std::string measure_reply_json(const MeasureReply& reply);

// The request's recording length and search half-width after their clamps.
struct MeasureLimits {
  double secs = 0.0;
  double max_ms = 0.0;
};
MeasureLimits measure_limits(const MeasureReq& req);

// What the capture callback records, shared with the measurement. Each cell has its own lock;
// the callback takes them one after another, never two at once.
struct MeasureCapture {
  bool record_ltc = false;
  uint64_t ltc_channel = 0;    // zero-based
  uint64_t audio_channel = 0;  // zero-based
  uint64_t channels = 1;       // interleaved channels per sample frame, treated as at least 1
  double sample_rate = 48000.0;

  std::mutex first_mutex;
  std::optional<CaptureClock::time_point> first_sample;  // capture instant of the first sample
  std::mutex audio_mutex;
  std::vector<float> audio;  // the show sound, one value per sample frame
  std::mutex ltc_mutex;
  std::vector<float> ltc;  // the LTC channel, when recorded
};

// One buffer of the stream: sets the first-sample instant once (from the buffer's capture
// instant when the library gives a believable one, else from the buffer's own length) and
// appends the show sound and, when recorded, the LTC. `now` is when the callback runs.
void measure_input_callback(MeasureCapture& capture, const CaptureBuffer& buffer,
                            CaptureClock::time_point now);

// The show position, in project frames, of the first of `ltc_samples` as the LTC decoded from
// them says; nothing unless more than 4 frames were decoded and at least 80% of them agree
// within half a frame.
std::optional<double> ltc_time_at_recording_start(std::span<const float> ltc_samples,
                                                  uint32_t sample_rate, double fps);

// The LTC position of the first recorded sample: the recorded LTC's own, when it decodes
// (at least one second of it) and lies within 2 s of the clock's, else the clock's.
struct RecordingStart {
  double position = 0.0;  // project frames
  const char* method = "clock";
};
RecordingStart recording_start_position(std::span<const float> ltc_samples, double sample_rate,
                                        double fps, double clock_position);

// What a measurement waits with: the clock, the pause between checks and the audio host.
// Tests replace them to run a recording without real time passing.
struct MeasureEnv {
  std::function<CaptureClock::time_point()> now = [] { return CaptureClock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
  std::shared_ptr<AudioHost> host;                       // null: the process-wide host
};

// Records, compares and answers; runs on a blocking-pool thread for seconds.
Result<MeasureReply> run_ltc_measure(const MeasureReq& req, const MeasureEnv& env = {});

}  // namespace orv
