/*
 * Measures how far the sound on an audio input is from where the running LTC says the song should
 * be. run_ltc_measure opens a capture stream, waits while measure_input_callback fills a
 * MeasureCapture, and closes the stream before it evaluates the recording. The instant of the
 * first sample gives a project position, which LTC recorded in the same stream may refine; that
 * becomes the song time around which the song's bytes are searched. The capture and waiting
 * threads share the MeasureCapture, with separate mutexes for the first instant, the audio and the
 * LTC samples.
 */
#include "audio_probe/measure.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "audio_devices/input_choice.h"
#include "audio_probe/compare.h"
#include "base/json_write.h"
#include "ltc_decode/ltc_capture.h"
#include "ltc_decode/ltc_decoder.h"
#include "ltc_decode/ltc_track.h"
#include "project_io/audio_store.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

using Clock = CaptureClock;

constexpr double kDefaultMaxMs = 1500.0;
constexpr double kMinMaxMs = 100.0;
constexpr double kMaxMaxMs = 4000.0;
constexpr double kMinSecs = 3.0;
constexpr double kMaxSecs = 30.0;
// The recording may take this much longer than its length before the measurement gives up.
constexpr double kDeadlineSlackSecs = 3.0;
constexpr std::chrono::milliseconds kWaitStep{20};
// Below this RMS level the channel carries no sound worth comparing.
constexpr double kSilenceLevel = 0.0005;

const char* const kLtcNotRunning =
    "LTC is not running \xE2\x80\x94 start the show (LTC ON, timecode playing) first";
const char* const kLtcStopped = "the LTC stopped during the measurement";
const char* const kNoAudio = "no audio arrived from that input";

// The optional number field: absent and null alike mean "not given".
FieldDesc<MeasureReq> optional_number(std::string_view key,
                                      std::optional<double> MeasureReq::*member) {
  return FieldDesc<MeasureReq>{key, kDefault,
                               [member](const jr::Json& v, MeasureReq& req) -> Status {
                                 if (v.is_null()) {
                                   req.*member = std::nullopt;
                                   return {};
                                 }
                                 auto r = jr::read_f64(v);
                                 if (!r) return Error{r.error()};
                                 req.*member = *r;
                                 return {};
                               }};
}

// Takes one channel out of interleaved samples: with 4 channels, channel 2 and 8 samples it
// appends samples 2 and 6. Every frame adds one value, 0 when the channel does not exist or the
// last frame is cut short before it, so an index in `out` stays a measure of time. `channels` must
// not be 0, or the loop would not advance.
template <class Sample>
void append_channel(std::vector<float>& out, const Sample* samples, size_t count, uint64_t channels,
                    uint64_t channel) {
  for (size_t start = 0; start < count; start += channels) {
    const uint64_t at = start + channel;
    out.push_back(channel < channels && at < count ? sample_to_float(samples[at]) : 0.0F);
  }
}

template <class Sample>
void record_buffer(MeasureCapture& capture, const Sample* samples, size_t count) {
  const uint64_t channels = std::max<uint64_t>(capture.channels, 1);
  {
    // The two locks are held one after the other, not together, and each only while samples are
    // appended.
    std::lock_guard lock(capture.audio_mutex);
    append_channel(capture.audio, samples, count, channels, capture.audio_channel);
  }
  if (capture.record_ltc) {
    std::lock_guard lock(capture.ltc_mutex);
    append_channel(capture.ltc, samples, count, channels, capture.ltc_channel);
  }
}

void sleep_for(const MeasureEnv& env, std::chrono::milliseconds step) {
  if (env.sleep) {
    env.sleep(step);
  } else {
    std::this_thread::sleep_for(step);
  }
}

Result<std::unique_ptr<AudioInputStream>> open_measure_stream(
    AudioHost& host, const AudioDevice& device, const StreamConfig& config,
    std::shared_ptr<MeasureCapture> capture, std::function<Clock::time_point()> now) {
  // The callback converts the same seven formats as the LTC reader's.
  if (!ltc_format_supported(config.format)) {
    // Turned away before the stream opens, because the callback would drop such buffers and the
    // measurement would wait out its whole deadline.
    return Error{"unsupported sample format " + std::string(sample_format_name(config.format))};
  }
  // The callback shares ownership of the capture, so the vectors it writes to exist as long as the
  // stream can call it.
  auto stream = host.build_input_stream(
      device, config,
      [capture = std::move(capture), now = std::move(now)](const CaptureBuffer& buffer) {
        measure_input_callback(*capture, buffer, now());
      },
      // A stream that stumbles delivers less; too little ends as "no audio arrived".
      [](const std::string&) {});
  if (!stream) return Error{"cannot open the input stream: " + stream.error()};
  return stream;
}

}  // namespace

const RecordDesc<MeasureReq>& RecordTraits<MeasureReq>::desc() {
  static const RecordDesc<MeasureReq> d{
      "MeasureReq",
      {field("device", &MeasureReq::device, kRequired),
       field("channel", &MeasureReq::channel, kRequired),
       field("secs", &MeasureReq::secs, kRequired),
       field("audioId", &MeasureReq::audio_id, kRequired),
       field("clipAbsStart", &MeasureReq::clip_abs_start, kRequired),
       field("audioOffset", &MeasureReq::audio_offset, kRequired),
       field("fps", &MeasureReq::fps, kRequired), optional_number("maxMs", &MeasureReq::max_ms),
       field("ltcChannel", &MeasureReq::ltc_channel)}};
  return d;
}

std::string measure_reply_json(const MeasureReply& reply) {
  std::string out;
  JsonObj obj(out);
  json_field_f64(obj, "advanceMs", reply.advance_ms);
  json_field_f64(obj, "score", reply.score);
  json_field_f64(obj, "ratio", reply.ratio);
  json_field_f64(obj, "songT", reply.song_t);
  json_field_f64(obj, "level", reply.level);
  json_field_str(obj, "device", reply.device);
  json_field_str(obj, "method", reply.method);
  json_struct_end(obj);
  return out;
}

// Out-of-range requests are pulled to the nearest bound instead of being refused: maxMs 50 becomes
// 100 and secs 60 becomes 30. Without maxMs the width is 1500.
MeasureLimits measure_limits(const MeasureReq& req) {
  MeasureLimits limits;
  limits.max_ms = std::min(std::max(req.max_ms.value_or(kDefaultMaxMs), kMinMaxMs), kMaxMaxMs);
  limits.secs = std::min(std::max(req.secs, kMinSecs), kMaxSecs);
  return limits;
}

// Runs for each captured buffer. The first one also fixes the instant of the first sample, before
// any sample is stored, so a recording with samples has its start instant. Later samples are
// placed by their index alone.
void measure_input_callback(MeasureCapture& capture, const CaptureBuffer& buffer,
                            Clock::time_point now) {
  const uint64_t channels = std::max<uint64_t>(capture.channels, 1);
  const uint64_t frames = buffer.sample_count / channels;
  {
    std::lock_guard lock(capture.first_mutex);
    if (!capture.first_sample) {
      // The library's capture instant is believed when it lies less than a second before the
      // callback; otherwise the buffer is taken to have just been recorded.
      double latency = static_cast<double>(frames) / capture.sample_rate;
      if (buffer.callback_instant >= buffer.capture_instant) {
        const double delay =
            std::chrono::duration<double>(buffer.callback_instant - buffer.capture_instant).count();
        if (delay > 0.0 && delay < 1.0) latency = delay;
      }
      // Subtracted from `now`, not from the buffer's own instant, so the result is on the clock
      // that env.now supplies and that the LTC position is asked for.
      capture.first_sample =
          now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(latency));
    }
  }
  const size_t n = buffer.sample_count;
  switch (buffer.format) {
    case SampleFormat::I8:
      return record_buffer(capture, static_cast<const int8_t*>(buffer.data), n);
    case SampleFormat::I16:
      return record_buffer(capture, static_cast<const int16_t*>(buffer.data), n);
    case SampleFormat::I32:
      return record_buffer(capture, static_cast<const int32_t*>(buffer.data), n);
    case SampleFormat::U8:
      return record_buffer(capture, static_cast<const uint8_t*>(buffer.data), n);
    case SampleFormat::U16:
      return record_buffer(capture, static_cast<const uint16_t*>(buffer.data), n);
    case SampleFormat::F32:
      return record_buffer(capture, static_cast<const float*>(buffer.data), n);
    case SampleFormat::F64:
      return record_buffer(capture, static_cast<const double*>(buffer.data), n);
    case SampleFormat::I64:
    case SampleFormat::U32:
    case SampleFormat::U64:
      return;
  }
}

// Carries each decoded LTC frame back to the recording's first sample and takes the median of the
// results, so a few misread frames do not move it. Gives nothing when fewer than five frames
// decode or when too many disagree.
std::optional<double> ltc_time_at_recording_start(std::span<const float> ltc_samples,
                                                  uint32_t sample_rate, double fps) {
  const double rounded = std::round(fps);
  const auto project_fps = static_cast<uint32_t>(std::clamp(rounded, 1.0, 4294967295.0));
  LtcDecoder decoder(std::max<uint32_t>(sample_rate, 1000));
  const double rate = std::max<double>(sample_rate, 1.0);
  std::vector<double> starts;
  std::span<const float> rest = ltc_samples;
  while (!rest.empty()) {
    const LtcDecodeRun run = ltc_decode_samples(decoder, rest);
    // A run that consumes nothing would otherwise repeat for ever.
    if (run.used == 0) break;
    rest = rest.subspan(run.used);
    if (!run.frame) continue;
    const LtcFrame& frame = *run.frame;
    const LtcFramePos at = ltc_frame_to_position(frame.h, frame.m, frame.s, frame.f, frame.fps,
                                                 frame.drop, project_fps, 0.0);
    // Back from the frame's end to the first sample, the signal taken to run at its own speed.
    const double elapsed = static_cast<double>(frame.sample_pos) / rate;
    // A frame ending 96000 samples in at 48000 Hz lies 2 s after the start. With speed 30, rate 30
    // and a project at 25 fps that is 2 * 30 * 25 / 30 = 50 project frames to go back.
    starts.push_back(at.position - elapsed * at.speed_fps * project_fps /
                                       static_cast<double>(std::max<uint32_t>(at.rate, 1)));
  }
  const size_t n = starts.size();
  if (n <= 4) return std::nullopt;
  std::sort(starts.begin(), starts.end());
  const double median = starts[n / 2];
  const auto agreeing = std::count_if(starts.begin(), starts.end(),
                                      [median](double v) { return std::fabs(v - median) < 0.5; });
  // At least 80 percent must lie within half a project frame of the median, reckoned in whole
  // numbers: 8 of 10, or 4 of 5.
  if (10 * static_cast<size_t>(agreeing) >= 8 * n) return median;
  return std::nullopt;
}

// The clock's position stands unless the recorded LTC confirms and refines it; less than one
// second of LTC samples is not decoded at all.
RecordingStart recording_start_position(std::span<const float> ltc_samples, double sample_rate,
                                        double fps, double clock_position) {
  RecordingStart start{clock_position, "clock"};
  if (static_cast<double>(ltc_samples.size()) < sample_rate) return start;
  const auto rate = static_cast<uint32_t>(std::clamp(sample_rate, 0.0, 4294967295.0));
  const std::optional<double> decoded = ltc_time_at_recording_start(ltc_samples, rate, fps);
  // A decoded position is accepted only within two seconds of the clock's, which is 50 frames at
  // 25 fps.
  if (decoded && std::fabs(*decoded - clock_position) < 2.0 * std::max(fps, 1.0)) {
    start = RecordingStart{*decoded, "same-stream"};
  }
  return start;
}

// Blocks the caller for about the limited recording length, with the slack on top at most, and
// then for the comparison. env.now must be callable; env.host and env.sleep may be left empty.
Result<MeasureReply> run_ltc_measure(const MeasureReq& req, const MeasureEnv& env) {
  if (!ltc_position_now(env.now())) return Error{kLtcNotRunning};
  const MeasureLimits limits = measure_limits(req);

  std::shared_ptr<AudioHost> host = env.host ? env.host : audio_host();
  std::optional<FoundInputDevice> found =
      host ? find_input_device(*host, req.device) : std::nullopt;
  if (!found || !found->device) return Error{"no audio input device"};
  const AudioDevice& device = *found->device;
  Result<std::string> name = device.name();
  const std::string label = name ? *name : std::string("audio input");

  const uint64_t audio_index = parse_channel_index(req.channel);
  std::optional<uint64_t> ltc_index;
  if (req.ltc_channel) ltc_index = parse_channel_index(*req.ltc_channel);
  // One configuration has to carry both channels, so the higher index decides: audio on 0 and LTC
  // on 3 ask for channel 3.
  Result<StreamConfig> config =
      pick_input_config(device, std::max(audio_index, ltc_index.value_or(0)));
  // When no configuration reaches the LTC channel, the audio alone is still measured, and the
  // position comes from the clock.
  if (!config && ltc_index) config = pick_input_config(device, audio_index);
  if (!config) return Error{config.error()};

  auto capture = std::make_shared<MeasureCapture>();
  // These fields are filled in before the stream exists, because the callback reads them without a
  // lock.
  capture->audio_channel = audio_index;
  capture->channels = std::max<uint64_t>(config->channels, 1);
  capture->sample_rate = static_cast<double>(config->sample_rate);
  // LTC on the audio channel itself is not recorded a second time; the clock's position is used
  // then.
  capture->record_ltc = ltc_index && *ltc_index != audio_index && *ltc_index < config->channels;
  capture->ltc_channel = ltc_index.value_or(0);
  const auto target = static_cast<uint64_t>(capture->sample_rate * limits.secs);
  const auto one_second = static_cast<uint64_t>(config->sample_rate);
  // The spare second leaves room for buffers past the target, so the vectors need not grow on the
  // capture thread.
  capture->audio.reserve(target + one_second);
  if (capture->record_ltc) capture->ltc.reserve(target + one_second);

  {
    Result<std::unique_ptr<AudioInputStream>> stream =
        open_measure_stream(*host, device, *config, capture, env.now);
    if (!stream) return Error{stream.error()};
    if (Status started = (*stream)->start(); !started) {
      return Error{label + ": cannot start capture: " + started.error()};
    }
    const Clock::time_point deadline =
        env.now() + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(limits.secs + kDeadlineSlackSecs));
    while (env.now() < deadline) {
      size_t recorded = 0;
      {
        std::lock_guard lock(capture->audio_mutex);
        recorded = capture->audio.size();
      }
      // Reaching the deadline instead is no error in itself; a shorter recording goes on if it
      // holds at least one second.
      if (recorded >= target) break;
      sleep_for(env, kWaitStep);
    }
  }  // the stream is closed here: no callback runs any more

  std::vector<float> audio;
  {
    std::lock_guard lock(capture->audio_mutex);
    audio = capture->audio;
  }
  std::optional<Clock::time_point> first;
  {
    std::lock_guard lock(capture->first_mutex);
    first = capture->first_sample;
  }
  if (!first || audio.size() < one_second) return Error{kNoAudio};

  // The position is asked for twice: at the first sample, to place the recording, and at the
  // present instant, to notice LTC that ended meanwhile.
  const std::optional<LtcPositionNow> at_first = ltc_position_now(*first);
  if (!at_first) return Error{kLtcStopped};
  if (!ltc_position_now(env.now())) return Error{kLtcStopped};

  std::vector<float> ltc;
  {
    std::lock_guard lock(capture->ltc_mutex);
    ltc = capture->ltc;
  }
  const RecordingStart start =
      recording_start_position(ltc, capture->sample_rate, req.fps, at_first->position);

  double squares = 0.0;
  for (float v : audio) squares += static_cast<double>(v) * static_cast<double>(v);
  const double level = std::sqrt(squares / static_cast<double>(audio.size()));
  if (level < kSilenceLevel) {
    return Error{label + " \xC2\xB7 " + req.channel + ": no sound on this channel"};
  }

  const double fps = std::max(req.fps, 1.0);
  // Position 1500 with the clip at 1000, 25 fps and an offset of 2 s gives 500 / 25 + 2 = 22 s.
  const double song_t = (start.position - req.clip_abs_start) / fps + req.audio_offset;

  AudioBytes song;
  {
    // The store stays locked only for the look-up; the long comparison runs after the lock is
    // gone.
    LockedAudioStore locked = lock_audio_store();
    const AudioEntry* entry = audio_store_get(locked.store, req.audio_id);
    if (entry) song = entry->bytes;
  }
  if (!song) return Error{"the song is not loaded"};

  const size_t compared = static_cast<size_t>(std::min<uint64_t>(audio.size(), target));
  const std::span<const uint8_t> song_bytes(reinterpret_cast<const uint8_t*>(song->data()),
                                            song->size());
  // A new capture stream can begin with digital silence before the first sound (PulseAudio
  // gives some milliseconds of exact zeros). Near the song's start the search compares with
  // silence before the song, where that silence-to-sound edge would match the song's own start:
  // the comparison begins at the first sample that is not exactly zero, at its own song time.
  std::span<const float> recording = std::span<const float>(audio).first(compared);
  const size_t silent = static_cast<size_t>(
      std::find_if(recording.begin(), recording.end(), [](float v) { return v != 0.0F; }) -
      recording.begin());
  recording = recording.subspan(silent);
  // 480 zero samples at 48000 Hz move the expected time 10 ms on. If every compared sample is zero
  // the span is empty, too short to compare, and the call ends in an error.
  const double compared_song_t =
      song_t + static_cast<double>(silent) / static_cast<double>(config->sample_rate);
  Result<SongMatch> match = compare_recording_with_song(recording, config->sample_rate, song_bytes,
                                                        compared_song_t, limits.max_ms);
  if (!match) return Error{match.error()};

  MeasureReply reply;
  reply.advance_ms = match->advance_ms;
  reply.score = match->score;
  reply.ratio = match->ratio;
  // The song time of the first recorded sample, not the one moved past the leading zeros; the
  // advance holds for both, since the recording and its expected time moved together.
  reply.song_t = song_t;
  reply.level = level;
  reply.device = label;
  reply.method = start.method;
  return reply;
}

}  // namespace orv
