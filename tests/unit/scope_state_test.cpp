// The input scope's process-wide state: its taps and decoder, the "ltc-scope" thread's cycles on
// a scripted clock against the fake audio host, the LTC reader's feed, and switching off.
#include "audio_probe/scope_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio_devices/fake_audio_host.h"
#include "ltc_decode/ltc_capture.h"
#include "ltc_test_signal.h"
#include "test_support.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::encode_ltc;
using test::LtcSignal;

// The scope thread's clock and pauses, run by the test: each pause is recorded, moves the clock
// on by its length and then runs the test's step for that pause (counted from 1).
struct ScriptedScopeClock {
  ScopeInstant clock = ScopeClock::now();
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void(size_t)> on_sleep;
  std::function<void()> on_now;

  ScopeThreadEnv env() {
    return ScopeThreadEnv{[this] {
                            if (on_now) on_now();
                            return clock;
                          },
                          [this](std::chrono::milliseconds pause) {
                            sleeps.push_back(pause);
                            clock += pause;
                            if (on_sleep) on_sleep(sleeps.size());
                          }};
  }
};

std::string scope_label_of(const test::EncodedFrame& f) {
  LtcFrame frame;
  frame.h = f.h;
  frame.m = f.m;
  frame.s = f.s;
  frame.f = f.f;
  frame.drop = f.drop;
  return std::string(scope_time_text(frame).view());
}

std::vector<float> scope_tone(size_t count, float amplitude) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                     static_cast<double>(i) / 48000.0));
  }
  return out;
}

// A device that allows one capture at a time: a second stream fails while the first is open.
class OneCaptureHost : public FakeAudioHost {
 public:
  Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, CaptureDataCallback on_data,
      CaptureErrorCallback on_error) override {
    std::lock_guard lock(mutex_);
    for (const auto& stream : built_) {
      if (!stream->closed()) return Error{"device busy"};
    }
    auto built =
        FakeAudioHost::build_input_stream(device, config, std::move(on_data), std::move(on_error));
    if (built) built_.push_back(last_stream());
    return built;
  }
  std::vector<std::shared_ptr<FakeStreamControl>> built() {
    std::lock_guard lock(mutex_);
    return built_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<FakeStreamControl>> built_;
};

class ScopeStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_shared<OneCaptureHost>();
    set_audio_host(host);
  }
  void TearDown() override {
    scope_switch(false, "", "");
    // Threads of earlier generations end within a cycle and close what they hold.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (const auto& stream : host->built()) {
      while (!stream->closed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
      }
      EXPECT_TRUE(stream->closed());
    }
    (void)ltc_reader_slot().take();
    set_audio_host(nullptr);
  }
  std::shared_ptr<FakeAudioDevice> add_mic(SampleFormat format = SampleFormat::F32) {
    auto mic = host->add_device("Mic", 2, 0, 48000, format);
    host->default_input = mic;
    return mic;
  }

  std::shared_ptr<OneCaptureHost> host;
};

TEST_F(ScopeStateTest, NoAudioInputDeviceIsRetriedEvery1500Ms) {
  const uint64_t generation = scope_switch(true, "Studio In", "1");
  ScriptedScopeClock script;
  ScopeResult failed;
  failed.error = "no audio input device";
  ScopeResult after_open;
  script.on_sleep = [&](size_t pause) {
    if (pause <= 2) {
      EXPECT_EQ(scope_get(), failed) << "pause " << pause;
    }
    if (pause == 2) add_mic();  // the default input appears: the next try opens it
    if (pause == 3) {
      after_open = scope_get();
      scope_switch(false, "", "");
    }
  };
  scope_thread_main(generation, script.env());
  EXPECT_EQ(script.sleeps, (std::vector<std::chrono::milliseconds>{1500ms, 1500ms, 66ms}));
  EXPECT_EQ(after_open.device, "Mic");
  EXPECT_EQ(after_open.error, "no audio input device") << "kept until the next failure or off";
  ASSERT_EQ(host->built().size(), 1U);
  EXPECT_TRUE(host->built()[0]->closed());
  EXPECT_EQ(scope_get(), ScopeResult{});
}

TEST_F(ScopeStateTest, OpenFailuresAreShownAsTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioDevice&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {"stream cannot be built", [](FakeAudioDevice& d) { d.build_error = "no such port"; },
       "cannot open the input stream: no such port"},
      {"capture does not start", [](FakeAudioDevice& d) { d.start_error = "device busy"; },
       "Mic: device busy"},
      {"64-bit samples", [](FakeAudioDevice& d) { d.default_input->format = SampleFormat::I64; },
       "unsupported sample format I64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup(*add_mic());
    Result<ScopeStream> opened = open_scope_stream("Mic", "1");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
  }
}

TEST_F(ScopeStateTest, ReaderInTheSlotLabelsLtcAndTheOwnStreamReopensAfterIt) {
  add_mic(SampleFormat::I16);
  const uint64_t generation = scope_switch(true, "Mic", "Input 2");
  ScriptedScopeClock script;
  std::shared_ptr<FakeStreamControl> own;
  script.on_sleep = [&](size_t pause) {
    switch (pause) {
      case 1: {
        ASSERT_EQ(host->built().size(), 1U);
        own = host->built()[0];
        EXPECT_TRUE(own->started());
        // Channel 1 loud, channel 2 (the one asked for) at a quarter of full scale.
        std::vector<int16_t> stereo(960);
        for (size_t i = 0; i < stereo.size(); i += 2) {
          stereo[i] = 30000;
          stereo[i + 1] = (i / 2) % 20 < 10 ? 8192 : -8192;
        }
        EXPECT_TRUE(own->deliver(std::span<const int16_t>(stereo), script.clock, script.clock));
        break;
      }
      case 2: {
        const ScopeResult r = scope_get();
        EXPECT_EQ(r.device, "Mic");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.level, 0.25F) << "the second channel";
        ltc_reader_slot().store(std::make_shared<LtcStopFlag>());
        break;
      }
      case 3:
        EXPECT_TRUE(own->closed()) << "no stream of its own while the reader runs";
        EXPECT_EQ(host->built().size(), 1U);
        EXPECT_EQ(scope_get().device, "LTC");
        (void)ltc_reader_slot().take();
        break;
      case 4:
        ASSERT_EQ(host->built().size(), 2U) << "reopened in the next cycle";
        EXPECT_TRUE(host->built()[1]->started());
        EXPECT_EQ(scope_get().device, "Mic");
        scope_switch(false, "", "");
        break;
    }
  };
  scope_thread_main(generation, script.env());
  EXPECT_EQ(script.sleeps, (std::vector<std::chrono::milliseconds>(4, 66ms)));
  EXPECT_TRUE(host->built().back()->closed());
}

// The fault: an analysis still running when the scope was switched off wrote its picture after
// the reset, so scope_get showed a live wave after "off".
TEST_F(ScopeStateTest, SwitchOffDuringAnAnalysisLeavesTheDefault) {
  add_mic();
  const std::vector<float> tone = scope_tone(4800, 0.5F);

  // The two halves of one refresh, with the switch between them.
  uint64_t generation = scope_switch(true, "Mic", "1");
  ScopeInstant now = ScopeClock::now();
  scope_tap(tone, 48000, now);
  ScopeResult picture = scope_take_picture("Mic", now);
  ASSERT_TRUE(picture.ok);
  scope_switch(false, "", "");
  EXPECT_FALSE(scope_publish(generation, picture));
  EXPECT_EQ(scope_get(), ScopeResult{});

  // A picture of an older generation is not shown either; the current one's is.
  const uint64_t older = scope_switch(true, "Mic", "1");
  const uint64_t newer = scope_switch(true, "Mic", "1");
  scope_tap(tone, 48000, now);
  picture = scope_take_picture("Mic", now);
  EXPECT_FALSE(scope_publish(older, picture));
  EXPECT_EQ(scope_get(), ScopeResult{});
  EXPECT_TRUE(scope_publish(newer, picture));
  EXPECT_TRUE(scope_get().ok);

  // The thread itself: "off" arrives while its second cycle analyses.
  generation = scope_switch(true, "Mic", "1");
  ScriptedScopeClock script;
  bool switch_off_in_analysis = false;
  script.on_sleep = [&](size_t pause) {
    if (pause == 1) {
      scope_tap(tone, 48000, script.clock);
      switch_off_in_analysis = true;
    }
  };
  script.on_now = [&] {
    if (switch_off_in_analysis) scope_switch(false, "", "");
    switch_off_in_analysis = false;
  };
  scope_thread_main(generation, script.env());
  EXPECT_EQ(script.sleeps, (std::vector<std::chrono::milliseconds>{66ms, 66ms}));
  EXPECT_EQ(scope_get(), ScopeResult{});
}

TEST_F(ScopeStateTest, DecoderKeptOverAGapOfExactly100MsRenewedAfterALongerOneOrANewRate) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds gap;
    uint32_t rate;
    bool kept;
  };
  const Case cases[] = {
      {"gap of 100 ms", 100ms, 48000, true},
      {"gap of 100 ms and 1 us", 100ms + 1us, 48000, false},
      {"tap stamped earlier than the last", -20ms, 48000, true},
      {"rate changes", 10ms, 44100, false},
  };
  unsigned second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t generation = scope_switch(true, "", "");
    (void)generation;
    // A second of 25 fps timecode with labels of its own, in 10 ms buffers 10 ms apart, cut a
    // few samples after the end of frame 24; then the 40 ms up to just after frame 25's end.
    const LtcSignal ltc =
        encode_ltc(48000, 25.0, 27, {1, 0, static_cast<unsigned char>(++second), 0});
    const size_t cut = ltc.frames[24].end + 10;
    ScopeInstant at = ScopeClock::now() + std::chrono::seconds(10 * second);
    for (size_t from = 0; from < cut; from += 480) {
      const size_t n = std::min<size_t>(480, cut - from);
      scope_tap(std::span<const float>(ltc.samples.data() + from, n), 48000, at);
      at += 10ms;
    }
    at -= 10ms;
    ASSERT_EQ(scope_take_picture("LTC", at).tc, scope_label_of(ltc.frames[24]));

    at += std::chrono::duration_cast<ScopeClock::duration>(c.gap);
    scope_tap(
        std::span<const float>(ltc.samples.data() + cut, ltc.frames[25].end - ltc.frames[24].end),
        c.rate, at);
    EXPECT_EQ(scope_take_picture("LTC", at).tc, scope_label_of(ltc.frames[c.kept ? 25 : 24]));
  }
}

TEST_F(ScopeStateTest, LtcReaderCallbackFeedsItsChannelWhileTheScopeIsOn) {
  static constexpr LtcSampleTap kTap{scope_is_on, scope_tap};
  const LtcSampleTap* before = installed_ltc_sample_tap();
  install_ltc_sample_tap(&kTap);
  scope_switch(true, "", "");

  // Stereo: a loud tone on channel 1, timecode at about half scale on channel 2, the reader's.
  const LtcSignal ltc = encode_ltc(48000, 25.0, 12, {2, 0, 0, 0});
  const size_t frames = ltc.frames[10].end + 10;
  std::vector<float> stereo(frames * 2);
  const std::vector<float> tone = scope_tone(frames, 0.9F);
  for (size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = tone[i];
    stereo[2 * i + 1] = 0.5F * ltc.samples[i];
  }
  const ScopeInstant start = ScopeClock::now();
  LtcCaptureContext ctx(std::make_shared<LtcMessageQueue>(), std::make_shared<CaptureStats>(),
                        start, 2, 1, 48000.0F);
  // Buffers longer than one run of the feed, 50 ms apart.
  ScopeInstant at = start;
  for (size_t from = 0; from < frames; from += 2400) {
    const size_t n = std::min<size_t>(2400, frames - from);
    ltc_input_callback(ctx, stereo.data() + 2 * from, 2 * n, at, at, at);
    at += 50ms;
  }
  at -= 50ms;
  const ScopeResult r = scope_take_picture("LTC", at);
  EXPECT_EQ(r.tc, scope_label_of(ltc.frames[10]));
  EXPECT_TRUE(r.looksLtc);
  EXPECT_GT(r.level, 0.3F);
  EXPECT_LT(r.level, 0.6F) << "the reader's channel, not the tone";
  install_ltc_sample_tap(before);
}

// Each scope_set with on starts a thread that opens a stream of its own; on a device that allows
// one capture at a time, a new generation waits for the old stream to close instead of failing.
TEST_F(ScopeStateTest, NewGenerationOpensOnlyAfterThePreviousStreamIsClosed) {
  add_mic();
  scope_set(true, "Mic", "1");
  const auto opened_deadline = std::chrono::steady_clock::now() + 2s;
  while (host->built().empty() && std::chrono::steady_clock::now() < opened_deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(host->built().size(), 1U);
  for (int i = 0; i < 3; ++i) scope_set(true, "Mic", "1");
  const auto watch_until = std::chrono::steady_clock::now() + 600ms;
  while (std::chrono::steady_clock::now() < watch_until) {
    ASSERT_FALSE(scope_get().error) << *scope_get().error;
    std::this_thread::sleep_for(5ms);
  }
  const auto built = host->built();
  ASSERT_GE(built.size(), 2U) << "the newest generation opened its own stream";
  EXPECT_TRUE(built.back()->started());
  EXPECT_FALSE(built.back()->closed());
  for (size_t i = 0; i + 1 < built.size(); ++i) EXPECT_TRUE(built[i]->closed());
  EXPECT_EQ(scope_get().device, "Mic");
  scope_set(false, "", "");
  EXPECT_EQ(scope_get(), ScopeResult{});
}

// The fault: a switch to another input forgot the buffered sound before the previous input's
// stream had closed, so what that stream delivered meanwhile showed under the new input's name.
TEST_F(ScopeStateTest, SwitchedInputShowsNothingThePreviousInputDeliveredWhileClosing) {
  add_mic();
  host->add_device("Line", 2, 0, 48000, SampleFormat::F32);
  const uint64_t first = scope_switch(true, "Mic", "1");
  std::promise<void> mic_open;
  std::promise<void> release_mic;
  std::shared_future<void> mic_released = release_mic.get_future().share();
  ScriptedScopeClock mic_clock;
  mic_clock.on_sleep = [&](size_t pause) {
    if (pause != 1) return;
    mic_open.set_value();
    mic_released.wait();
  };
  std::thread mic_thread([&] { scope_thread_main(first, mic_clock.env()); });
  mic_open.get_future().wait();
  ASSERT_EQ(host->built().size(), 1U);
  const std::shared_ptr<FakeStreamControl> mic = host->built()[0];

  const uint64_t second = scope_switch(true, "Line", "1");
  ScopeResult first_line_picture;
  ScriptedScopeClock line_clock;
  line_clock.on_sleep = [&](size_t pause) {
    if (pause != 1) return;
    first_line_picture = scope_get();
    scope_switch(false, "", "");
  };
  std::thread line_thread([&] { scope_thread_main(second, line_clock.env()); });
  // The new generation is now waiting for the microphone's stream to close, which still
  // delivers a loud tone.
  std::this_thread::sleep_for(50ms);
  const std::vector<float> tone = scope_tone(1920, 0.8F);
  EXPECT_TRUE(mic->deliver(std::span<const float>(tone), ScopeClock::now(), ScopeClock::now()));
  release_mic.set_value();
  mic_thread.join();
  line_thread.join();

  EXPECT_TRUE(mic->closed());
  EXPECT_EQ(first_line_picture.device, "Line");
  EXPECT_EQ(first_line_picture.level, 0.0F) << "the microphone's tone under the line input's name";
}

TEST(ScopeCommands, SetRepliesNullGetRepliesThePictureArgumentsAreChecked) {
  EXPECT_EQ(
      test::call_command("scope_set", {{"on", false}, {"device", "Mic"}, {"channel", "1"}}).data,
      "null");
  const CapturedReply got = test::call_command("scope_get");
  EXPECT_EQ(got.kind, CapturedReply::Kind::Json);
  EXPECT_EQ(got.data, scope_result_json(ScopeResult{}));
  EXPECT_EQ(test::call_command("scope_set", {{"on", true}, {"device", "Mic"}}).kind,
            CapturedReply::Kind::Error);
  EXPECT_EQ(test::call_command("scope_set", {{"on", 1}, {"device", "Mic"}, {"channel", "1"}}).kind,
            CapturedReply::Kind::Error);
}

// Taps on two capture threads, pictures on a third and switches on the test's thread, all at
// once: switching off at the end still leaves the default picture.
TEST(ScopeTapRace, TapsPicturesAndSwitchesTogetherEndWithTheDefault) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> generation{scope_switch(true, "", "")};
  const std::vector<float> tone = scope_tone(480, 0.5F);
  auto tapper = [&] {
    while (!done.load()) scope_tap(tone, 48000, ScopeClock::now());
  };
  std::thread first(tapper);
  std::thread second(tapper);
  std::thread painter([&] {
    while (!done.load()) {
      scope_publish(generation.load(), scope_take_picture("in", ScopeClock::now()));
      (void)scope_get();
    }
  });
  for (int i = 0; i < 200; ++i) {
    generation.store(scope_switch(i % 2 == 0, "", ""));
    std::this_thread::sleep_for(200us);
  }
  scope_switch(false, "", "");
  done.store(true);
  first.join();
  second.join();
  painter.join();
  EXPECT_EQ(scope_get(), ScopeResult{});
}

}  // namespace
}  // namespace orv
