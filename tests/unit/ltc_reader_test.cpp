// The LTC reader end to end inside the process: a scripted audio host delivers libltc audio
// with exact capture instants, and the run's events, the live state and the reader status are
// watched as the front end would see them.
#include "ltc_decode/ltc_reader.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio_devices/fake_audio_host.h"
#include "ltc_test_signal.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(10);

// Every event of the runs started with its emitter, in order.
class EventLog {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  LtcEmit emitter() {
    return [self = shared_](std::string_view name, std::string payload) {
      {
        std::lock_guard lock(self->mutex);
        self->events.push_back(Event{std::string(name), Json::parse(payload)});
      }
      self->cv.notify_all();
    };
  }
  // Waits until an event of that name and session, past the first `skip` of them, satisfies
  // `match`.
  bool wait_for(const std::string& name, uint64_t session,
                const std::function<bool(const Json&)>& match = nullptr, size_t skip = 0) {
    std::unique_lock lock(shared_->mutex);
    return shared_->cv.wait_for(lock, kWait, [&] {
      size_t seen = 0;
      for (const Event& e : shared_->events) {
        if (e.name != name || e.payload["session"] != session) continue;
        if (seen++ >= skip && (!match || match(e.payload))) return true;
      }
      return false;
    });
  }
  std::vector<Event> of(const std::string& name, uint64_t session) const {
    std::lock_guard lock(shared_->mutex);
    std::vector<Event> out;
    for (const Event& e : shared_->events) {
      if (e.name == name && e.payload["session"] == session) out.push_back(e);
    }
    return out;
  }
  size_t count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->events.size();
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

bool final_status(const Json& p) {
  return p["locked"] == false && p["level"] == 0 && p["measuredFps"] == 0 && p["error"].is_null();
}

// Plays libltc audio into a fake stream in 10 ms buffers of two channels, LTC on the first,
// with capture instants that follow the sample clock exactly.
class Player {
 public:
  explicit Player(std::shared_ptr<FakeStreamControl> stream, uint64_t first_frame = 90000,
                  uint64_t frames = 100)
      : stream_(std::move(stream)), mono_(test::ltc_samples(first_frame, frames)) {}

  // Delivers the next `buffers` buffers; false when the stream refused one.
  bool play(size_t buffers) {
    for (size_t b = 0; b < buffers && at_ < mono_.size(); ++b) {
      const size_t n = std::min<size_t>(kBuffer, mono_.size() - at_);
      std::vector<float> stereo(n * 2, 0.0F);
      for (size_t i = 0; i < n; ++i) stereo[i * 2] = mono_[at_ + i];
      const Clock::time_point captured = base_ + sample_time(at_);
      const Clock::time_point called = captured + sample_time(n) + milliseconds(1);
      if (!stream_->deliver(std::span<const float>(stereo), called, captured)) return false;
      at_ += n;
    }
    return true;
  }
  bool done() const { return at_ >= mono_.size(); }

 private:
  static constexpr size_t kBuffer = 480;
  static Clock::duration sample_time(size_t samples) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(samples / 48000.0));
  }
  std::shared_ptr<FakeStreamControl> stream_;
  std::vector<float> mono_;
  size_t at_ = 0;
  Clock::time_point base_ = Clock::now();
};

class LtcReaderTest : public ::testing::Test {
 public:
  void SetUp() override {
    host = std::make_shared<FakeAudioHost>();
    device = host->add_device("Monitor of Null Output", 2);
    host->default_input = device;
    set_audio_host(host);
  }
  void TearDown() override {
    stop_and_wait();
    set_audio_host(nullptr);
  }
  // Stops the reader and waits for the last run's final status, so that no reader outlives
  // the test.
  void stop_and_wait() {
    stop_ltc_reader();
    for (uint64_t session : started) EXPECT_TRUE(log.wait_for("ltc-status", session, final_status));
  }
  Result<LtcStartReport> start(LtcConfig cfg = {}, LtcStartLimits limits = {}) {
    Result<LtcStartReport> r = ltc_start_read(cfg, log.emitter(), limits);
    if (r) started.push_back(r->session);
    return r;
  }

  std::shared_ptr<FakeAudioHost> host;
  std::shared_ptr<FakeAudioDevice> device;
  EventLog log;
  std::vector<uint64_t> started;
};

TEST_F(LtcReaderTest, ReadsTheDefaultInputAndReportsEveryFrame) {
  Result<LtcStartReport> r = start();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ltc_start_report_json(*r),
            "{\"session\":" + std::to_string(r->session) +
                ",\"device\":\"Monitor of Null Output\",\"requestedDevice\":\"\","
                "\"fallbackToDefault\":false,\"channels\":2,\"channel\":1,\"sampleRate\":48000}");
  EXPECT_TRUE(ltc_reader_status().running);
  EXPECT_FALSE(ltc_reader_status().signal);
  const uint64_t session = r->session;

  // One hour in: 01:00:00:00 onwards.
  Player player(host->last_stream(), 90000, 100);
  ASSERT_TRUE(player.play(100));  // one second
  ASSERT_TRUE(log.wait_for("ltc-frame", session,
                           [](const Json& p) { return p["s"] == 0 && p["f"] == 20; }));
  EXPECT_TRUE(
      log.wait_for("ltc-status", session, [](const Json& p) { return p["locked"] == true; }));
  EXPECT_TRUE(ltc_reader_status().signal);
  std::optional<LtcLive> live = ltc_live();
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->running);
  EXPECT_EQ(live->fps, 30U);
  EXPECT_NEAR(static_cast<double>(live->offset) + live->pos, 90000 * 30.0 / 25.0, 40.0);

  const std::vector<EventLog::Event> frames = log.of("ltc-frame", session);
  ASSERT_GE(frames.size(), 10U);
  for (size_t i = 1; i < frames.size(); ++i) {
    const Json& p = frames[i].payload;
    EXPECT_EQ(p["h"], 1);
    EXPECT_EQ(p["frames"], frames[i - 1].payload["frames"].get<uint64_t>() + 1)
        << "no frame skipped";
    EXPECT_EQ(p["jump"], false);
    EXPECT_EQ(p["held"], false);
  }

  // The timecode stops: "ltc-stop" once, then the signal goes.
  ASSERT_TRUE(player.play(100));
  EXPECT_TRUE(log.wait_for("ltc-stop", session));
  EXPECT_TRUE(
      log.wait_for("ltc-status", session, [](const Json& p) { return p["locked"] == false; }));
  EXPECT_EQ(log.of("ltc-stop", session).size(), 1U);
  live = ltc_live();
  ASSERT_TRUE(live);
  EXPECT_FALSE(live->running);

  stop_ltc_reader();
  EXPECT_FALSE(ltc_reader_status().running);
  EXPECT_FALSE(ltc_live()) << "cleared at once, before the thread has ended";
  EXPECT_TRUE(log.wait_for("ltc-status", session, final_status));
}

// The fault: after a failed start the slot kept the failed run's flag, so a reader seemed to
// run and the internal clock stopped firing cues.
TEST_F(LtcReaderTest, FailedStartLeavesNoReaderRegistered) {
  struct Case {
    std::string name;
    std::function<void(LtcReaderTest&, LtcConfig&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no input device", [](LtcReaderTest& t, LtcConfig&) { t.host->default_input.reset(); },
       "no audio input device found"},
      {"capture does not start",
       [](LtcReaderTest& t, LtcConfig&) { t.device->start_error = "device busy"; },
       "Monitor of Null Output: cannot start capture: device busy"},
      {"stream cannot be built",
       [](LtcReaderTest& t, LtcConfig&) { t.device->build_error = "no such port"; },
       "Monitor of Null Output: cannot open the input stream: no such port"},
      {"64-bit samples",
       [](LtcReaderTest& t, LtcConfig&) { t.device->default_input->format = SampleFormat::I64; },
       "Monitor of Null Output: unsupported sample format I64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LtcConfig cfg;
    c.setup(*this, cfg);
    const uint64_t before = newest_ltc_session();
    Result<LtcStartReport> r = start(cfg);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(newest_ltc_session(), before + 1) << "a failed start uses up its session";
    EXPECT_FALSE(ltc_reader_status().running);
  }
  // The next start still works and takes the next number.
  SetUp();
  const uint64_t before = newest_ltc_session();
  Result<LtcStartReport> r = start();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->session, before + 1);
  EXPECT_TRUE(ltc_reader_status().running);
}

// A host whose stream takes as long to build as the test says.
class SlowHost : public FakeAudioHost {
 public:
  Result<std::unique_ptr<AudioInputStream>> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, CaptureDataCallback on_data,
      CaptureErrorCallback on_error) override {
    std::unique_lock lock(gate_mutex);
    gate_cv.wait(lock, [&] { return open; });
    return FakeAudioHost::build_input_stream(device, config, std::move(on_data),
                                             std::move(on_error));
  }
  void release() {
    {
      std::lock_guard lock(gate_mutex);
      open = true;
    }
    gate_cv.notify_all();
  }
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  bool open = false;
};

// The same fault through the time-out: a reader that opens too late must not stay registered,
// and once its input opens it ends without reading.
TEST_F(LtcReaderTest, FailedStartLeavesNoReaderRegisteredAfterATimeOut) {
  auto slow = std::make_shared<SlowHost>();
  auto dev = slow->add_device("Slow Input", 2);
  slow->default_input = dev;
  set_audio_host(slow);
  LtcStartLimits limits;
  limits.open_wait = milliseconds(100);
  const uint64_t session = newest_ltc_session() + 1;
  Result<LtcStartReport> r = ltc_start_read(LtcConfig{}, log.emitter(), limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the audio input did not open within 6 s");
  EXPECT_FALSE(ltc_reader_status().running);

  slow->release();
  EXPECT_TRUE(log.wait_for("ltc-status", session, final_status));
  EXPECT_TRUE(log.of("ltc-frame", session).empty());
  std::shared_ptr<FakeStreamControl> stream = slow->last_stream();
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->closed()) << "the late reader dropped its stream";
}

// The fault: an old reader was not waited for, and its end-of-run steps could clear the live
// state and the signal flag of the newer run, while both ticked engines for a moment.
TEST_F(LtcReaderTest, OldReaderEndDoesNotClearTheNewerRun) {
  Result<LtcStartReport> first = start();
  ASSERT_TRUE(first) << first.error();
  Player old_player(host->last_stream(), 1000, 50);
  ASSERT_TRUE(old_player.play(50));
  ASSERT_TRUE(log.wait_for("ltc-status", first->session,
                           [](const Json& p) { return p["locked"] == true; }));

  Result<LtcStartReport> second = start();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->session, first->session + 1);
  // The old run had finished (its last status out) before the new one was started.
  EXPECT_FALSE(log.of("ltc-status", first->session).empty());
  EXPECT_TRUE(final_status(log.of("ltc-status", first->session).back().payload));
  const size_t old_events =
      log.of("ltc-status", first->session).size() + log.of("ltc-frame", first->session).size();

  Player player(host->last_stream(), 5000, 50);
  ASSERT_TRUE(player.play(40));
  ASSERT_TRUE(log.wait_for("ltc-status", second->session,
                           [](const Json& p) { return p["locked"] == true; }));
  EXPECT_TRUE(ltc_reader_status().signal);
  ASSERT_TRUE(ltc_live());
  EXPECT_EQ(
      log.of("ltc-status", first->session).size() + log.of("ltc-frame", first->session).size(),
      old_events)
      << "nothing of the old run after the new one began";
}

// The fault: when the audio server died during a read, the library's capture loop, started from
// the time-critical reader and so running at real-time priority itself, reported the failed
// read and tried again without a pause: about 95 % of a core until ltc_stop.
TEST_F(LtcReaderTest, AStreamWhoseReadsFailIsReportedAndRetriedWithAPauseAtNormalPriority) {
  device->capture_thread = true;
  Result<LtcStartReport> r = start();
  ASSERT_TRUE(r) << r.error();
  std::shared_ptr<FakeStreamControl> stream = host->last_stream();
  ASSERT_TRUE(stream);
  const auto deadline = Clock::now() + kWait;
  while (!stream->capture_policy() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(stream->capture_policy());
  EXPECT_EQ(*stream->capture_policy(), SCHED_OTHER) << "the library's thread is not real-time";

  const std::string failure = "RtApiPulse::callbackEvent: audio read error, Connection terminated.";
  stream->fail_reads(failure);
  EXPECT_TRUE(
      log.wait_for("ltc-status", r->session, [&](const Json& p) { return p["error"] == failure; }));
  const uint64_t passes_before = stream->failed_passes();
  std::this_thread::sleep_for(milliseconds(1000));
  // A pause of 100 ms per failed read: about ten passes a second, where the bare loop makes
  // hundreds of thousands.
  EXPECT_LT(stream->failed_passes() - passes_before, 50u);
  EXPECT_TRUE(ltc_reader_status().running) << "a failing stream does not end the run by itself";
}

// The input asked for, away and back while the reader runs: the reader's watcher thread looks
// for it and hands its stream to the loop, while the test plugs devices in and out and plays
// timecode on its own thread (run under ThreadSanitizer too).
std::atomic<bool> g_songs_playing{false};
std::optional<std::string> songs_monitor() {
  if (!g_songs_playing.load()) return std::nullopt;
  return "Monitor of Songs";
}

class LtcAskedInputRace : public LtcReaderTest {
 public:
  void SetUp() override {
    LtcReaderTest::SetUp();
    install_ltc_own_output_monitor(songs_monitor);
  }
  void TearDown() override {
    LtcReaderTest::TearDown();
    install_ltc_own_output_monitor(nullptr);
    g_songs_playing.store(false);
  }
  // An input device that is not plugged in yet.
  std::shared_ptr<FakeAudioDevice> unplugged(const std::string& name) {
    std::shared_ptr<FakeAudioDevice> made = host->add_device(name, 2);
    host->unplug(name);
    return made;
  }
  static std::function<bool(const Json&)> reading(const std::optional<std::string>& device) {
    return [device](const Json& p) {
      return device ? p["device"] == *device && p["fallbackToDefault"] == false
                    : p["device"].is_null() && p["fallbackToDefault"] == true;
    };
  }
  // Plays a second of timecode into the stream built last and waits until the run reports
  // frames of it.
  void lock_on_latest(uint64_t session, uint64_t first_frame) {
    std::shared_ptr<FakeStreamControl> stream = host->last_stream();
    ASSERT_TRUE(stream);
    Player player(stream, first_frame, 40);
    ASSERT_TRUE(player.play(100));
    const uint64_t second = first_frame / 25;
    EXPECT_TRUE(log.wait_for("ltc-frame", session, [&](const Json& p) {
      return p["h"] == second / 3600 && p["m"] == second / 60 % 60 && p["s"] == second % 60 &&
             p["f"] >= 10;
    }));
  }
};

// The fault: an input that was not there when the reader started (a Save while its sound card
// was away for a moment) left the reader on the default input for good, reading nothing,
// with nothing on screen; only another Save brought it back.
TEST_F(LtcAskedInputRace, RegressionAnInputAwayAtTheStartWasNeverReadAgain) {
  std::shared_ptr<FakeAudioDevice> box = unplugged("LTC Box");
  LtcConfig cfg;
  cfg.audio_input = "LTC Box";
  Result<LtcStartReport> r = start(cfg);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->fallback);
  EXPECT_EQ(r->device, "Monitor of Null Output");
  std::shared_ptr<FakeStreamControl> fallback_stream = host->last_stream();
  EXPECT_TRUE(log.wait_for("ltc-status", r->session, [](const Json& p) {
    return p["device"] == "Monitor of Null Output" && p["requestedDevice"] == "LTC Box" &&
           p["fallbackToDefault"] == true && p["ownOutput"] == false;
  }));

  host->plug(box);
  ASSERT_TRUE(log.wait_for("ltc-status", r->session, reading("LTC Box")));
  EXPECT_EQ(host->last_stream()->device_name(), "LTC Box");
  EXPECT_TRUE(host->last_stream()->started());
  const Clock::time_point deadline = Clock::now() + kWait;
  while (!fallback_stream->closed() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(fallback_stream->closed()) << "the default input is no longer captured";
  lock_on_latest(r->session, 90000);
  EXPECT_TRUE(ltc_reader_status().signal);
}

// The fault: with the songs playing on the default output, the default input was that output's
// monitor, and the reader settled on it, reading the program's own songs. It reads nothing
// instead and says why, both at the start and when the asked input goes while read; and it
// reads the asked input again each time it is back, in the same run.
TEST_F(LtcAskedInputRace, RegressionTheSongOutputsMonitorWasReadInPlaceOfTheAskedInput) {
  std::shared_ptr<FakeAudioDevice> songs = host->add_device("Monitor of Songs", 2);
  host->set_default_input(songs);
  g_songs_playing.store(true);
  std::shared_ptr<FakeAudioDevice> box = unplugged("LTC Box");
  LtcConfig cfg;
  cfg.audio_input = "LTC Box";
  Result<LtcStartReport> r = start(cfg);
  ASSERT_TRUE(r) << r.error();
  const uint64_t session = r->session;
  EXPECT_TRUE(r->fallback);
  EXPECT_EQ(r->device, "");
  EXPECT_EQ(r->channels, 0);
  EXPECT_FALSE(host->last_stream()) << "no stream on the songs' monitor";
  EXPECT_TRUE(log.wait_for("ltc-status", session, [](const Json& p) {
    return p["device"].is_null() && p["fallbackToDefault"] == true && p["ownOutput"] == true;
  }));

  host->plug(box);
  ASSERT_TRUE(log.wait_for("ltc-status", session, reading("LTC Box")));
  lock_on_latest(session, 90000);

  // Gone while read: the sound server would move the capture to its default, the songs'
  // monitor. The reader lets it go, the signal with it.
  const size_t stops = log.of("ltc-stop", session).size();
  const size_t before_gone = log.of("ltc-status", session).size();
  host->unplug("LTC Box");
  ASSERT_TRUE(log.wait_for(
      "ltc-status", session,
      [](const Json& p) {
        return p["device"].is_null() && p["ownOutput"] == true && p["locked"] == false;
      },
      before_gone));
  EXPECT_EQ(log.of("ltc-stop", session).size(), stops + 1);
  EXPECT_FALSE(ltc_reader_status().signal);
  for (const EventLog::Event& e : log.of("ltc-status", session)) {
    EXPECT_NE(e.payload["device"], "Monitor of Songs");
  }

  const size_t statuses = log.of("ltc-status", session).size();
  host->plug(box);
  ASSERT_TRUE(log.wait_for(
      "ltc-status", session, [](const Json& p) { return p["device"] == "LTC Box"; }, statuses));
  lock_on_latest(session, 100000);
  EXPECT_TRUE(ltc_reader_status().running);
  EXPECT_EQ(host->last_stream()->device_name(), "LTC Box");
}

TEST(LtcLiveSessions, ARunWritesOnlyWhileNewestAndClearsOnlyItsOwn) {
  const uint64_t old_run = next_ltc_session();
  LtcLive value;
  value.pos = 10;
  value.running = true;
  publish_ltc_live(old_run, value);
  set_ltc_signal(old_run, true);
  ASSERT_TRUE(ltc_live());
  EXPECT_TRUE(ltc_signal_present());

  const uint64_t new_run = next_ltc_session();
  value.pos = 20;
  publish_ltc_live(old_run, value);
  EXPECT_DOUBLE_EQ(ltc_live()->pos, 10.0) << "a superseded run writes nothing";
  publish_ltc_live(new_run, value);
  set_ltc_signal(new_run, true);
  publish_ltc_live(old_run, std::nullopt);
  set_ltc_signal(old_run, false);
  EXPECT_FALSE(update_ltc_live(old_run, [](LtcLive& live) { live.running = false; }));
  ASSERT_TRUE(ltc_live());
  EXPECT_DOUBLE_EQ(ltc_live()->pos, 20.0);
  EXPECT_TRUE(ltc_live()->running);
  EXPECT_TRUE(ltc_signal_present());

  publish_ltc_live(new_run, std::nullopt);
  set_ltc_signal(new_run, false);
  EXPECT_FALSE(ltc_live());
  EXPECT_FALSE(ltc_signal_present());
}

TEST(LtcLiveSessions, RegressionAReaderStoppedAsItLockedLeftASignalReportedWithoutAReader) {
  const uint64_t run = next_ltc_session();
  ltc_reader_slot().store(std::make_shared<LtcStopFlag>());
  set_ltc_signal(run, true);
  EXPECT_TRUE(ltc_reader_status().signal);

  stop_ltc_reader();
  // The stopped reader ends the frame it was decoding before it sees its flag.
  set_ltc_signal(run, true);
  EXPECT_FALSE(ltc_reader_status().running);
  EXPECT_FALSE(ltc_reader_status().signal);
  set_ltc_signal(run, false);
}

TEST(LtcLiveSessions, CompensationAndPositionNow) {
  struct Case {
    double ms;
    int64_t us;
  };
  for (const Case& c : std::vector<Case>{{12.3456, 12346},
                                         {-7000, -5000000},
                                         {0.0004, 0},
                                         {5000.7, 5000000},
                                         {-2.5, -2500},
                                         {std::numeric_limits<double>::infinity(), 0}}) {
    ltc_set_comp(c.ms);
    EXPECT_EQ(ltc_compensation_us(), c.us) << c.ms;
  }
  ltc_set_comp(0);

  const uint64_t run = next_ltc_session();
  const Clock::time_point at = Clock::now();
  LtcLive value;
  value.updated_at = at;
  value.offset = 100;
  value.pos = 50;
  value.comp = 2;
  value.fps = 25;
  value.running = true;
  publish_ltc_live(run, value);
  std::optional<LtcPositionNow> now = ltc_position_now(at + milliseconds(400));
  ASSERT_TRUE(now);
  EXPECT_NEAR(now->position, 158.0, 1e-9);  // 100 + 50 - 2 + 25 x 0.4
  now = ltc_position_now(at - milliseconds(200));
  ASSERT_TRUE(now);
  EXPECT_NEAR(now->position, 143.0, 1e-9);
  update_ltc_live(run, [](LtcLive& live) { live.running = false; });
  EXPECT_FALSE(ltc_position_now(at));
  publish_ltc_live(run, std::nullopt);
}

// Start and stop against a reader that is receiving timecode, with the status and the live
// state read from other threads all along.
TEST_F(LtcReaderTest, StartStopRaceAgainstARunningReader) {
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    std::shared_ptr<FakeStreamControl> current;
    std::unique_ptr<Player> player;
    while (!done.load()) {
      std::shared_ptr<FakeStreamControl> latest = host->last_stream();
      if (latest && latest != current) {
        current = latest;
        player = std::make_unique<Player>(current, 2000, 40);
      }
      if (!player || player->done() || !player->play(2))
        std::this_thread::sleep_for(milliseconds(1));
    }
  });
  std::thread watcher([&] {
    while (!done.load()) {
      (void)ltc_reader_status();
      (void)ltc_live();
      (void)ltc_position_now(Clock::now());
      std::this_thread::sleep_for(milliseconds(1));
    }
  });
  for (int i = 0; i < 8; ++i) {
    Result<LtcStartReport> r = start();
    ASSERT_TRUE(r) << r.error();
    std::this_thread::sleep_for(milliseconds(30));
    if (i % 2 == 0) stop_ltc_reader();
  }
  stop_ltc_reader();
  for (uint64_t session : started) EXPECT_TRUE(log.wait_for("ltc-status", session, final_status));
  done.store(true);
  feeder.join();
  watcher.join();
  EXPECT_FALSE(ltc_reader_status().running);
  EXPECT_FALSE(ltc_reader_status().signal);
  // A status without lock or level also comes while a reader starts, so the waits above can end
  // before the last reader has; until its end it may publish one more frame, which its end
  // clears (nothing reads the live state once the slot is empty).
  const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
  while (ltc_live() && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_FALSE(ltc_live());
}

}  // namespace
}  // namespace orv
