// The measurement as a whole on the scripted audio host: its request forms and limits, the
// recording and its first-sample instant, the LTC position of that sample, and every refusal.
// The recording runs on an injected clock: each pause of the measurement delivers the next
// 20 ms of audio, so no test waits for real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audio_devices/fake_audio_host.h"
#include "audio_probe/measure.h"
#include "audio_test_files.h"
#include "base/json_read.h"
#include "ltc_test_signal.h"
#include "project_io/audio_store.h"
#include "test_support.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

using Clock = CaptureClock;
using namespace std::chrono_literals;
using Kind = CapturedReply::Kind;

constexpr uint32_t kMeasureRate = 48000;
constexpr size_t kStepFrames = kMeasureRate / 50;  // 20 ms, one pause of the measurement
const char* const kLtcText =
    "LTC is not running \xE2\x80\x94 start the show (LTC ON, timecode playing) first";

// LTC at 25 fps, stopped again when the test ends.
struct LiveLtc {
  LiveLtc(double position, Clock::time_point at) {
    LtcLive live;
    live.folder = "show";
    live.updated_at = at;
    live.pos = position;
    live.fps = 25;
    live.running = true;
    publish_ltc_live(live);
  }
  ~LiveLtc() { publish_ltc_live(std::nullopt); }
  LiveLtc(const LiveLtc&) = delete;
  LiveLtc& operator=(const LiveLtc&) = delete;
};

// A recording session on a fake device: `frame_at(i)` gives the interleaved frame i, `frames`
// how many the device delivers in all.
struct FakeRecording {
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<FakeAudioDevice> device;
  Clock::time_point now = Clock::now();
  size_t frames = 0;
  size_t delivered = 0;
  size_t pauses = 0;
  std::function<std::vector<float>(size_t)> frame_at = [](size_t) {
    return std::vector<float>{0.0F, 0.0F};
  };

  explicit FakeRecording(SampleFormat format = SampleFormat::F32, uint16_t channels = 2) {
    device = host->add_device("Fake Line", channels, 0, kMeasureRate, format);
    host->default_input = device;
  }

  MeasureEnv env() {
    MeasureEnv e;
    e.host = host;
    e.now = [this] { return now; };
    e.sleep = [this](std::chrono::milliseconds step) {
      ++pauses;
      deliver_step();
      now += step;
    };
    return e;
  }

  void deliver_step() {
    auto stream = host->last_stream();
    if (!stream || delivered >= frames) return;
    std::vector<float> buffer;
    const size_t end = std::min(frames, delivered + kStepFrames);
    for (size_t i = delivered; i < end; ++i) {
      const std::vector<float> frame = frame_at(i);
      buffer.insert(buffer.end(), frame.begin(), frame.end());
    }
    // Captured 5 ms before the callback.
    stream->deliver(std::span<const float>(buffer), now, now - 5ms);
    delivered = end;
  }
};

MeasureReq request(std::string audio_id = "a0", std::optional<std::string> ltc = std::nullopt) {
  MeasureReq req;
  req.device = "Fake Line";
  req.channel = "1";
  req.secs = 3;
  req.audio_id = std::move(audio_id);
  req.fps = 25;
  req.ltc_channel = std::move(ltc);
  return req;
}

// 12 s at 8 kHz of decaying bursts at irregular moments.
std::vector<int16_t> burst_song() {
  std::vector<int16_t> samples(12 * 8000, 0);
  std::mt19937 random(99);
  std::uniform_int_distribution<int> gap(600, 3200);
  for (size_t at = 300; at + 160 < samples.size(); at += static_cast<size_t>(gap(random))) {
    for (size_t i = 0; i < 160; ++i) {
      samples[at + i] = static_cast<int16_t>((i % 2 == 0 ? 16000 : -16000) *
                                             std::exp(-static_cast<double>(i) / 30.0));
    }
  }
  return samples;
}

std::string store_song(const std::vector<int16_t>& samples) {
  const test::Bytes wav = test::wav16(1, 8000, samples);
  auto locked = lock_audio_store();
  return store_decoded_audio(locked.store, "audio/wav", std::string(wav.begin(), wav.end()));
}

TEST(MeasureRequest, ObjectOrArrayOfSevenToNine) {
  const nlohmann::json full = {{"device", "Line"}, {"channel", "Ch 2"},   {"secs", 8.5},
                               {"audioId", "a3"},  {"clipAbsStart", 250}, {"audioOffset", 0.25},
                               {"fps", 25},        {"maxMs", 800},        {"ltcChannel", "3"}};
  Result<MeasureReq> read = read_record<MeasureReq>(full);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->channel, "Ch 2");
  EXPECT_EQ(read->clip_abs_start, 250.0);
  EXPECT_EQ(read->max_ms, 800.0);
  EXPECT_EQ(read->ltc_channel, "3");
  Result<MeasureReq> array =
      read_record<MeasureReq>(nlohmann::json{"Line", "Ch 2", 8.5, "a3", 250, 0.25, 25, 800, "3"});
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->device, "Line");
  EXPECT_EQ(array->audio_id, "a3");
  EXPECT_EQ(array->audio_offset, 0.25);
  EXPECT_EQ(array->fps, 25.0);
  EXPECT_EQ(array->max_ms, 800.0);
  EXPECT_EQ(array->ltc_channel, "3");

  publish_ltc_live(std::nullopt);
  struct Case {
    const char* name;
    nlohmann::json req;
    std::string reply;  // the whole rejection text
  };
  const std::string bad = "invalid args `req` for command `ltc_measure`: ";
  const std::vector<Case> cases = {
      {"seven elements", {"Line", "1", 8, "a3", 0, 0, 25}, kLtcText},
      {"nine with nulls", {"Line", "1", 8, "a3", 0, 0, 25, nullptr, nullptr}, kLtcText},
      {"object without the optional fields",
       {{"device", ""},
        {"channel", "1"},
        {"secs", 3},
        {"audioId", "a"},
        {"clipAbsStart", 0.5},
        {"audioOffset", 0},
        {"fps", 29.97},
        {"x", 1}},
       kLtcText},
      {"six elements",
       {"Line", "1", 8, "a3", 0, 0},
       bad + "invalid length 6, expected struct MeasureReq with 9 elements"},
      {"ten elements",
       {"Line", "1", 8, "a3", 0, 0, 25, 1500, "2", 0},
       bad + "invalid length 10, expected fewer elements in array"},
      {"missing fps",
       {{"device", ""},
        {"channel", "1"},
        {"secs", 3},
        {"audioId", "a"},
        {"clipAbsStart", 0},
        {"audioOffset", 0}},
       bad + "missing field `fps`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CapturedReply r = test::call_command("ltc_measure", {{"req", c.req}});
    EXPECT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.data, c.reply);
  }
  const CapturedReply text_secs =
      test::call_command("ltc_measure", {{"req", {"Line", "1", "8", "a3", 0, 0, 25}}});
  EXPECT_EQ(text_secs.data.rfind(bad, 0), 0U) << text_secs.data;
}

TEST(MeasureRequest, LengthAndSearchWidthAreClamped) {
  struct Case {
    double secs;
    std::optional<double> max_ms;
    double want_secs;
    double want_max_ms;
  };
  for (const Case& c : {Case{1, std::nullopt, 3, 1500}, Case{100, 50, 30, 100},
                        Case{8, 9000, 8, 4000}, Case{3.5, 800, 3.5, 800}}) {
    MeasureReq req = request();
    req.secs = c.secs;
    req.max_ms = c.max_ms;
    const MeasureLimits limits = measure_limits(req);
    EXPECT_EQ(limits.secs, c.want_secs);
    EXPECT_EQ(limits.max_ms, c.want_max_ms);
  }

  // Silence recorded for as long as the clamp says, then the channel is found silent.
  for (const auto& [secs, recorded_secs] : {std::pair{1.0, 3U}, std::pair{100.0, 30U}}) {
    SCOPED_TRACE(secs);
    FakeRecording rec;
    rec.frames = 40 * kMeasureRate;
    LiveLtc ltc(100, rec.now);
    MeasureReq req = request();
    req.secs = secs;
    Result<MeasureReply> reply = run_ltc_measure(req, rec.env());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Fake Line \xC2\xB7 1: no sound on this channel");
    EXPECT_EQ(rec.delivered, recorded_secs * kMeasureRate);
    EXPECT_TRUE(rec.host->last_stream()->closed());
  }
}

TEST(MeasureRecording, RefusalsBeforeAndDuringTheRecording) {
  struct Case {
    const char* name;
    std::function<void(FakeRecording&)> arrange;
    bool ltc_running = true;
    size_t frames = 0;
    std::string error;
    bool stream_built = true;
  };
  const std::vector<Case> cases = {
      {"no LTC: at once, no stream", [](FakeRecording&) {}, false, 0, kLtcText, false},
      {"no device at all",
       [](FakeRecording& r) {
         r.host->devices.clear();
         r.host->default_input = nullptr;
       },
       true, 0, "no audio input device", false},
      {"a 64-bit integer format",
       [](FakeRecording& r) {
         r.device->inputs[0].format = SampleFormat::I64;
         r.device->default_input->format = SampleFormat::I64;
       },
       true, 0, "unsupported sample format I64", false},
      {"the stream cannot be built",
       [](FakeRecording& r) { r.device->build_error = "device busy"; }, true, 0,
       "cannot open the input stream: device busy", false},
      {"the stream cannot start", [](FakeRecording& r) { r.device->start_error = "no permission"; },
       true, 0, "Fake Line: cannot start capture: no permission"},
      {"nothing arrives", [](FakeRecording&) {}, true, 0, "no audio arrived from that input"},
      {"under one second arrives", [](FakeRecording&) {}, true, kMeasureRate - 1,
       "no audio arrived from that input"},
      {"the song is not loaded",
       [](FakeRecording& r) {
         r.frame_at = [](size_t i) { return std::vector<float>{i % 100 < 3 ? 0.5F : 0.0F, 0.0F}; };
       },
       true, 4 * kMeasureRate, "the song is not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRecording rec;
    c.arrange(rec);
    rec.frames = c.frames;
    std::optional<LiveLtc> ltc;
    if (c.ltc_running) ltc.emplace(100, rec.now);
    Result<MeasureReply> reply = run_ltc_measure(request("a-none"), rec.env());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(rec.host->last_stream() != nullptr, c.stream_built);
  }
}

TEST(MeasureRecording, LtcThatStopsDuringTheRecordingIsReported) {
  FakeRecording rec;
  rec.frames = 4 * kMeasureRate;
  rec.frame_at = [](size_t i) { return std::vector<float>{i % 50 == 0 ? 0.5F : 0.0F, 0.0F}; };
  LiveLtc ltc(100, rec.now);
  MeasureEnv env = rec.env();
  const auto deliver = env.sleep;
  env.sleep = [&, deliver](std::chrono::milliseconds step) {
    deliver(step);
    if (rec.pauses == 60) publish_ltc_live(std::nullopt);
  };
  Result<MeasureReply> reply = run_ltc_measure(request(), env);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "the LTC stopped during the measurement");
}

TEST(MeasureRecording, FirstSampleInstantFromTheCaptureTimestamps) {
  struct Case {
    const char* name;
    Clock::duration callback_after_capture;
    Clock::duration expected_latency;
  };
  const std::vector<Case> cases = {
      {"a believable capture instant", 7ms, 7ms},
      {"capture after the callback: the buffer's length", -3ms, 10ms},
      {"a second or more: the buffer's length", 1s, 10ms},
      {"the same instant: the buffer's length", 0ms, 10ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeasureCapture capture;
    capture.channels = 2;
    capture.sample_rate = kMeasureRate;
    capture.audio_channel = 1;
    capture.record_ltc = true;
    capture.ltc_channel = 0;
    std::vector<int16_t> samples;
    for (int i = 0; i < 480; ++i) samples.insert(samples.end(), {int16_t(-16384), int16_t(i)});
    samples.push_back(1000);  // a trailing half frame
    const Clock::time_point now = Clock::now();
    CaptureBuffer buffer;
    buffer.data = samples.data();
    buffer.sample_count = samples.size();
    buffer.format = SampleFormat::I16;
    buffer.callback_instant = now;
    buffer.capture_instant = now - c.callback_after_capture;
    measure_input_callback(capture, buffer, now + 1ms);
    measure_input_callback(capture, buffer, now + 50ms);  // only the first buffer sets it
    ASSERT_TRUE(capture.first_sample);
    EXPECT_EQ(*capture.first_sample, now + 1ms - c.expected_latency);
    ASSERT_EQ(capture.audio.size(), 962U);
    EXPECT_EQ(capture.audio[2], 2.0F / 32768.0F);
    EXPECT_EQ(capture.audio[480], 0.0F) << "the half frame has no second channel";
    EXPECT_EQ(capture.ltc[0], -0.5F);
    EXPECT_EQ(capture.ltc[480], 1000.0F / 32768.0F);
  }
}

// LTC frames at 25 fps and 48 kHz with the given labels (seconds, frame), after a lead-in frame
// 00:00:03:24 from which the decoder learns the bit length without decoding it.
std::vector<float> ltc_frames(const std::vector<std::pair<unsigned, unsigned>>& labels) {
  test::BiphaseWriter writer;
  const double cell = 48000.0 / (25.0 * 80.0);
  writer.frame(test::ltc_bits(0, 0, 3, 24), cell);
  for (const auto& [s, f] : labels) writer.frame(test::ltc_bits(0, 0, s, f), cell);
  writer.hold(cell);
  return writer.samples();
}

TEST(MeasureLtcStart, MostDecodedFramesMustAgree) {
  // The lead-in frame is 00:00:03:24, so the first sample lies at 99 frames (3 s 24 f).
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> labels;
    std::optional<double> start;
  };
  const std::vector<Case> cases = {
      {"four frames are too few", {{4, 0}, {4, 1}, {4, 2}, {4, 3}}, std::nullopt},
      {"five in a row", {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}, 99.0},
      {"four of five agree", {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {9, 0}}, 99.0},
      {"three of five agree", {{4, 0}, {4, 1}, {4, 2}, {9, 0}, {9, 1}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> start =
        ltc_time_at_recording_start(ltc_frames(c.labels), kMeasureRate, 25);
    ASSERT_EQ(start.has_value(), c.start.has_value()) << (start ? *start : -1.0);
    if (c.start) {
      EXPECT_NEAR(*start, *c.start, 0.01);
    }
  }
}

TEST(MeasureLtcStart, SameStreamUnlessFarFromTheClock) {
  const std::vector<float> ltc = test::ltc_samples(100, 50);  // 2 s from frame 100
  struct Case {
    double clock;
    const char* method;
  };
  for (const Case& c : {Case{100.4, "same-stream"}, Case{149, "same-stream"}, Case{151, "clock"},
                        Case{40, "clock"}}) {
    SCOPED_TRACE(c.clock);
    const RecordingStart start = recording_start_position(ltc, kMeasureRate, 25, c.clock);
    EXPECT_STREQ(start.method, c.method);
    EXPECT_NEAR(start.position, std::string(c.method) == "clock" ? c.clock : 100.0, 0.01);
  }
  const RecordingStart short_ltc = recording_start_position(
      std::span<const float>(ltc).first(kMeasureRate - 1), kMeasureRate, 25, 100.4);
  EXPECT_STREQ(short_ltc.method, "clock") << "under one second of LTC is not decoded";
}

// A new capture stream can begin with a few milliseconds of digital silence before the first
// sound (PulseAudio gives about 9 ms). Near the song's start, where the search reaches before the
// song and compares with silence, that silence-to-sound edge matched the song's own start and
// gave a confident, wrong advance.
TEST(MeasureRecording, RegressionLeadingSilenceOfANewStreamIsNotTakenForTheSongsStart) {
  // Bursts over a continuous bed, so the song's start is a strong edge of its own.
  std::vector<int16_t> song = burst_song();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> bed(-9000, 9000);
  for (int16_t& sample : song)
    sample = static_cast<int16_t>(std::clamp(sample + bed(random), -32768, 32767));
  const std::string id = store_song(song);
  // LTC from frame 5 (0.2 s into the song's clip at frame 0), the song from 0.237 s: 37 ms
  // ahead; the first 9 ms of both channels are zeros.
  const std::vector<float> ltc = test::ltc_samples(5, 110);
  const size_t silent = kMeasureRate * 9 / 1000;
  FakeRecording rec;
  rec.frames = 4 * kMeasureRate;
  rec.frame_at = [&](size_t i) {
    if (i < silent) return std::vector<float>{0.0F, 0.0F};
    const size_t at = (i + static_cast<size_t>(0.237 * kMeasureRate)) / 6;
    return std::vector<float>{static_cast<float>(song[at]) / 32768.0F,
                              i < ltc.size() ? ltc[i] : 0.0F};
  };
  LiveLtc live(5.3, rec.now);
  Result<MeasureReply> reply = run_ltc_measure(request(id, "2"), rec.env());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->method, "same-stream");
  EXPECT_NEAR(reply->song_t, 0.2, 0.001);
  EXPECT_EQ(reply->advance_ms, 37);
}

TEST(MeasureRecording, SongLeadingTheLtcByThirtySevenMilliseconds) {
  const std::vector<int16_t> song = burst_song();
  const std::string id = store_song(song);
  // Channel 2 carries LTC from frame 100 (4.0 s into the song's clip at frame 0), channel 1
  // the song from 4.037 s: the sound runs 37 ms ahead of the LTC.
  const std::vector<float> ltc = test::ltc_samples(100, 110);
  struct Case {
    const char* name;
    double clock_position;  // the live LTC state at the recording's start
    const char* method;
  };
  for (const Case& c :
       {Case{"near the clock", 100.3, "same-stream"}, Case{"2.4 s from the clock", 160, "clock"}}) {
    SCOPED_TRACE(c.name);
    FakeRecording rec;
    rec.frames = 4 * kMeasureRate;
    rec.frame_at = [&](size_t i) {
      const size_t at = (i + static_cast<size_t>(4.037 * kMeasureRate)) / 6;
      return std::vector<float>{static_cast<float>(song[at]) / 32768.0F,
                                i < ltc.size() ? ltc[i] : 0.0F};
    };
    LiveLtc live(c.clock_position, rec.now);
    Result<MeasureReply> reply = run_ltc_measure(request(id, "2"), rec.env());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->method, c.method);
    EXPECT_EQ(reply->device, "Fake Line");
    EXPECT_GT(reply->level, 0.01);
    if (std::string(c.method) == "same-stream") {
      EXPECT_EQ(reply->advance_ms, 37);
      EXPECT_NEAR(reply->song_t, 4.0, 0.001);
      EXPECT_GE(reply->score, 0.3);
      EXPECT_GE(reply->ratio, 1.15);
    } else {
      // The clock's position 5 ms before the first delivery: 160 frames plus 5 ms at 25 fps.
      EXPECT_NEAR(reply->song_t, 160.0 / 25 - 0.005, 0.0005);
    }
    // The members in the reply's own order.
    const std::string json = measure_reply_json(*reply);
    size_t at = 0;
    for (const char* key : {"\"advanceMs\":", "\"score\":", "\"ratio\":", "\"songT\":",
                            "\"level\":", "\"device\":\"Fake Line\"", "\"method\":"}) {
      const size_t found = json.find(key);
      ASSERT_NE(found, std::string::npos) << key;
      EXPECT_GE(found, at) << key;
      at = found;
    }
  }
}

}  // namespace
}  // namespace orv
