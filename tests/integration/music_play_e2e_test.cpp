// Songs through the real orvtime-headless into a private PulseAudio server with two null sinks,
// recorded from a sink's monitor with parec. The song numbers its own samples (left channel:
// the sample's place modulo 32768; right channel: a constant mark), so every recorded sample
// says which song sample was heard, and the recording's place in monotonic time says where the
// clock was then: the heard offset is read sample-exact, with no tone analysis.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../unit/pulse_test_server.h"
#include "base/base64.h"
#include "headless.h"

namespace music_play_e2e {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::PulseTestServer;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr int64_t kFps = 25;
constexpr int16_t kMark = 20000;
// What the recording itself may lag: parec's fragments and the monitor's own latency.
constexpr double kRecordingSlackMs = 30;
// Two frames at 25 fps.
constexpr double kInStepMs = 80;

bool have_tools() {
  return std::filesystem::exists("/usr/bin/pulseaudio") &&
         std::filesystem::exists("/usr/bin/parec");
}

// A 16-bit stereo WAV of `seconds` of numbered samples.
std::string numbered_wav(int seconds) {
  const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
  std::string out;
  auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  out += "RIFF";
  put(36 + frames * 4, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(kRate, 4);
  put(kRate * 4, 4);
  put(4, 2);
  put(16, 2);
  out += "data";
  put(frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    put(static_cast<uint16_t>(static_cast<int16_t>(static_cast<int>(i % 32768) - 16384)), 2);
    put(static_cast<uint16_t>(kMark), 2);
  }
  return out;
}

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// parec on a sink's monitor; each arriving piece is kept with its monotonic arrival time.
class Recording {
 public:
  explicit Recording(const std::string& sink) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {
        "parec",          "-d",           sink + ".monitor", "--raw",
        "--format=s16le", "--rate=48000", "--channels=2",    "--latency-msec=10"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    from_ = out[0];
    reader_ = std::thread([this] {
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(from_, chunk, sizeof chunk);
        if (n <= 0) break;
        const int64_t at = monotonic_ns();
        std::lock_guard lock(mutex_);
        bytes_.append(chunk, static_cast<size_t>(n));
        arrivals_.push_back({static_cast<int64_t>(bytes_.size() / 4), at});
      }
    });
  }
  ~Recording() { stop(); }

  void stop() {
    if (from_ < 0) return;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    reader_.join();
    ::close(from_);
    from_ = -1;
  }

  // The monotonic time of sample n: the earliest arrival less the samples it carried, as the
  // least delayed piece shows when the samples were there.
  struct Heard {
    std::vector<int16_t> left, right;
    int64_t first_ns = 0;
    int64_t at_ns(size_t n) const {
      return first_ns + static_cast<int64_t>(n) * 1'000'000'000 / kRate;
    }
  };
  Heard heard() {
    std::lock_guard lock(mutex_);
    Heard out;
    out.first_ns = INT64_MAX;
    for (const auto& [frames, at] : arrivals_) {
      out.first_ns = std::min(out.first_ns, at - frames * 1'000'000'000 / kRate);
    }
    const size_t frames = bytes_.size() / 4;
    for (size_t i = 0; i < frames; ++i) {
      int16_t l, r;
      std::memcpy(&l, bytes_.data() + 4 * i, 2);
      std::memcpy(&r, bytes_.data() + 4 * i + 2, 2);
      out.left.push_back(l);
      out.right.push_back(r);
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string bytes_;
  std::vector<std::pair<int64_t, int64_t>> arrivals_;  // frames so far, arrival
};

class MusicPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "pulseaudio or parec is not installed";
    server_.emplace(
        std::vector<PulseTestServer::Sink>{{"stage_a", "Stage_A"}, {"stage_b", "Stage_B"}});
    if (!server_->ready()) GTEST_SKIP() << "the PulseAudio server did not start";
    pulse_ = std::string("PULSE_SERVER=") + std::getenv("PULSE_SERVER");
    host_.emplace(std::vector<std::string>{}, std::vector<std::string>{pulse_});
  }

  Json call(const std::string& cmd, Json args = Json::object()) {
    Json reply = host_->call(next_id_++, cmd, std::move(args));
    EXPECT_FALSE(reply.contains("err")) << cmd << ": " << reply.dump();
    return reply["ok"];
  }

  std::string upload(const std::string& bytes) {
    const std::string upload = call("audio_begin", {{"mime", "audio/wav"}, {"size", bytes.size()}});
    const int id = next_id_++;
    host_->send({{"id", id},
                 {"cmd", "audio_chunk"},
                 {"body_b64", orv::base64_encode(bytes)},
                 {"headers", {{"x-upload", upload}}}});
    EXPECT_FALSE(host_->reply(id).contains("err"));
    return call("audio_end", {{"upload", upload}, {"size", bytes.size()}});
  }

  // Polls the status until `ready` holds of it.
  template <class Ready>
  Json status_when(const char* what, Ready ready, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      Json status = call("music_status");
      if (ready(status)) return status;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out waiting for " << what << ": " << status.dump();
        return status;
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  // The monotonic instant the running clock stood at frame 0, from a status reading.
  int64_t clock_zero_ns() {
    const Json status = call("music_status");
    return status["now_ns"].get<int64_t>() -
           static_cast<int64_t>(status["clock"]["pos"].get<double>() * 1e9 / kFps);
  }

  std::optional<PulseTestServer> server_;
  std::string pulse_;
  std::optional<Headless> host_;
  int next_id_ = 1;
};

Json clip(const std::string& audio, int64_t start, int64_t dur, double offset) {
  return {{"id", "c1"}, {"folder", "f1"},   {"audio", audio},    {"start", start},
          {"dur", dur}, {"offset", offset}, {"name", "Numbered"}};
}

// How far (ms) each 10 ms window of the recording was from the song sample the clock named,
// for the windows that carry the song's mark; the folder positions of marked windows outside
// the clip are collected apart.
struct Placement {
  std::vector<double> offsets_ms;
  std::vector<double> outside_s;
};

// `clock_at(ns)`: the folder sample the clock was at, or nothing while it stood; `settling(ns)`:
// the instant is too close after a stop to judge.
template <class ClockAt, class Settling>
Placement placement(const Recording::Heard& heard, ClockAt clock_at, Settling settling,
                    int64_t clip_begin, int64_t clip_end, int64_t song_at_begin) {
  Placement out;
  constexpr size_t kWindow = kRate / 100;
  for (size_t w = 0; (w + 1) * kWindow <= heard.left.size(); ++w) {
    const size_t n = w * kWindow;
    if (std::abs(heard.right[n] - kMark) > 4 || settling(heard.at_ns(n))) continue;
    const std::optional<int64_t> folder = clock_at(heard.at_ns(n));
    // The edges of the clip are judged within what the recording may lag.
    const int64_t slack = static_cast<int64_t>(kRecordingSlackMs * kRate / 1000);
    if (!folder || *folder < clip_begin - slack || *folder >= clip_end + slack) {
      out.outside_s.push_back(folder ? static_cast<double>(*folder) / kRate : -1);
      continue;
    }
    if (*folder < clip_begin + slack || *folder >= clip_end - slack) continue;
    const int64_t due = *folder - clip_begin + song_at_begin;
    const int64_t got = heard.left[n] + 16384;
    int64_t diff = ((got - due) % 32768 + 32768) % 32768;
    if (diff >= 16384) diff -= 32768;
    out.offsets_ms.push_back(static_cast<double>(diff) * 1000 / kRate);
  }
  return out;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
}

TEST_F(MusicPlay, HeardInStepFromAStartAndAJumpOnTheChosenSinkAndNowhereElse) {
  const std::string audio = upload(numbered_wav(12));
  call("tc_set_fps", {{"fps", kFps}});
  call("tc_seek", {{"frame", 0}, {"scrub", false}});
  call("music_set_output", {{"name", "Stage_B"}});
  // The clip: from 1 s to 9 s of the folder, the song from 0.5 s on.
  call("music_set_clips",
       {{"folder_id", "f1"}, {"clips", Json::array({clip(audio, 25, 200, 0.5)})}});
  status_when("the song decoded and the stream on Stage_B", [](const Json& s) {
    return s["songs"].size() == 1 && s["songs"][0]["state"] == "ready" &&
           s["output"]["sink"] == "stage_b";
  });

  Recording on_b("stage_b");
  Recording on_a("stage_a");
  std::this_thread::sleep_for(500ms);
  call("tc_start");
  const int64_t zero = clock_zero_ns();
  std::this_thread::sleep_for(4s);
  // A jump while playing: to 6 s of the folder.
  call("tc_seek", {{"frame", 150}, {"scrub", false}});
  const int64_t jumped = monotonic_ns();
  std::this_thread::sleep_for(100ms);
  const int64_t zero_after = clock_zero_ns();
  std::this_thread::sleep_for(2s);
  call("tc_stop");
  const int64_t stopped = monotonic_ns();
  std::this_thread::sleep_for(700ms);
  on_b.stop();
  on_a.stop();

  // What the sink still holds at a stop (its own latency, and the output's next request, when
  // the queue is dropped) is heard this long after it.
  constexpr int64_t kStopSlackNs = 100'000'000;
  auto clock_at = [&](int64_t ns) -> std::optional<int64_t> {
    if (ns < zero || ns >= stopped) return std::nullopt;
    const int64_t from = ns < jumped ? zero : zero_after;
    return (ns - from) * kRate / 1'000'000'000;
  };
  auto settling = [&](int64_t ns) { return ns >= stopped && ns < stopped + kStopSlackNs; };
  const Placement b = placement(on_b.heard(), clock_at, settling, kRate, 9 * kRate, kRate / 2);
  ASSERT_GE(b.offsets_ms.size(), 400u) << "too little of the song was heard on Stage_B";
  const double p50 = quantile(b.offsets_ms, 0.5);
  const double p01 = quantile(b.offsets_ms, 0.01);
  const double p99 = quantile(b.offsets_ms, 0.99);
  RecordProperty("heard_offset_ms",
                 std::to_string(p01) + " / " + std::to_string(p50) + " / " + std::to_string(p99));
  EXPECT_LT(std::abs(p50), kInStepMs) << "heard offset p50 " << p50 << " ms";
  EXPECT_LT(std::max(std::abs(p01), std::abs(p99)), kInStepMs + kRecordingSlackMs)
      << "heard offsets from " << p01 << " to " << p99 << " ms";
  std::string outside;
  for (double s : b.outside_s) outside += " " + std::to_string(s);
  EXPECT_TRUE(b.outside_s.empty())
      << b.outside_s.size() << " windows of song heard outside the clip, at folder s:" << outside;
  const Placement a = placement(on_a.heard(), clock_at, settling, kRate, 9 * kRate, kRate / 2);
  EXPECT_TRUE(a.offsets_ms.empty() && a.outside_s.empty()) << "the song was heard on Stage_A too";
}

// A start, a stop or a late output drops what the stream had queued. The output once wrote
// nothing in the request that dropped it, and a server that had run dry, still waiting for those
// bytes, asked for no more: the songs fell silent for good. Each run here is frozen for a moment
// (as a busy machine does) so that the stream runs dry and the output must jump.
TEST_F(MusicPlay, SongsAreHeardAgainAfterTheStreamRanDryAndItsQueueWasDropped) {
  const std::string audio = upload(numbered_wav(12));
  call("tc_set_fps", {{"fps", kFps}});
  call("tc_seek", {{"frame", 0}, {"scrub", false}});
  call("music_set_output", {{"name", "Stage_B"}});
  call("music_set_clips", {{"folder_id", "f1"}, {"clips", Json::array({clip(audio, 0, 250, 0)})}});
  status_when("the song decoded and the stream on Stage_B", [](const Json& s) {
    return s["songs"].size() == 1 && s["songs"][0]["state"] == "ready" &&
           s["output"]["sink"] == "stage_b";
  });

  Recording on_b("stage_b");
  std::this_thread::sleep_for(500ms);
  struct Run {
    int64_t began = 0;
    int64_t zero = 0;
    int64_t thawed = 0;
    int64_t stopped = 0;
  };
  std::vector<Run> runs;
  for (int64_t frame : {0, 75, 25}) {
    call("tc_seek", {{"frame", frame}, {"scrub", false}});
    Run run;
    run.began = monotonic_ns();
    call("tc_start");
    run.zero = clock_zero_ns();
    std::this_thread::sleep_for(500ms);
    host_->signal(SIGSTOP);
    std::this_thread::sleep_for(400ms);
    host_->signal(SIGCONT);
    run.thawed = monotonic_ns();
    std::this_thread::sleep_for(1500ms);
    call("tc_stop");
    run.stopped = monotonic_ns();
    runs.push_back(run);
    std::this_thread::sleep_for(600ms);
  }
  on_b.stop();

  constexpr int64_t kSettleNs = 150'000'000;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    auto clock_at = [&](int64_t ns) -> std::optional<int64_t> {
      return (ns - run.zero) * kRate / 1'000'000'000;
    };
    // This run after its freeze only, less what may still sound of the time before it.
    auto elsewhere = [&](int64_t ns) { return ns < run.thawed + kSettleNs || ns >= run.stopped; };
    const Placement heard = placement(on_b.heard(), clock_at, elsewhere, 0, 10 * kRate, 0);
    ASSERT_GE(heard.offsets_ms.size(), 100u) << "run " << i << " was not heard after its freeze";
    EXPECT_LT(std::abs(quantile(heard.offsets_ms, 0.5)), kInStepMs) << "run " << i;
  }
}

// A busy machine holds the output's writer back, longer than its queue lasts. The stream once
// waited after every dry spell and every flush until its queue was full again, while the latency
// it read back counted only what was queued: the next buffer was placed too early, the player
// jumped, flushed, and the stream waited again, a storm of jumps with nothing heard that could
// last as long as the writer was slow (a seek landed up to 0.7 s late for half a second). Here
// the program is frozen for longer than the stream's queue, four times from just after a seek:
// each time it runs again, the song must soon be heard, and only where the clock is.
TEST_F(MusicPlay, ASeekWhileTheWriterIsHeldBackIsHeardWhereTheClockIsSoonAfter) {
  const std::string audio = upload(numbered_wav(12));
  call("tc_set_fps", {{"fps", kFps}});
  call("tc_seek", {{"frame", 0}, {"scrub", false}});
  call("music_set_output", {{"name", "Stage_B"}});
  call("music_set_clips", {{"folder_id", "f1"}, {"clips", Json::array({clip(audio, 0, 275, 0)})}});
  status_when("the song decoded and the stream on Stage_B", [](const Json& s) {
    return s["songs"].size() == 1 && s["songs"][0]["state"] == "ready" &&
           s["output"]["sink"] == "stage_b";
  });

  Recording on_b("stage_b");
  std::this_thread::sleep_for(500ms);
  call("tc_start");
  std::this_thread::sleep_for(1s);
  call("tc_seek", {{"frame", 150}, {"scrub", false}});
  const int64_t jumped = monotonic_ns();
  std::this_thread::sleep_for(30ms);
  std::vector<int64_t> thawed;
  for (int i = 0; i < 4; ++i) {
    host_->signal(SIGSTOP);
    std::this_thread::sleep_for(300ms);
    host_->signal(SIGCONT);
    thawed.push_back(monotonic_ns());
    std::this_thread::sleep_for(500ms);
  }
  const int64_t zero = clock_zero_ns();
  call("tc_stop");
  const int64_t stopped = monotonic_ns();
  on_b.stop();
  const Recording::Heard heard = on_b.heard();

  auto clock_at = [&](int64_t ns) -> std::optional<int64_t> {
    return (ns - zero) * kRate / 1'000'000'000;
  };
  // The sound of the time before the seek may still be in the sink just after it.
  constexpr int64_t kSettleNs = 150'000'000;
  auto elsewhere = [&](int64_t ns) { return ns < jumped + kSettleNs || ns >= stopped; };
  const Placement all = placement(heard, clock_at, elsewhere, 0, 11 * kRate, 0);
  std::string off;
  for (double ms : all.offsets_ms) {
    if (std::abs(ms) >= kInStepMs + kRecordingSlackMs) off += " " + std::to_string(ms);
  }
  EXPECT_TRUE(off.empty()) << "heard out of place after the seek (ms):" << off;
  EXPECT_TRUE(all.outside_s.empty()) << all.outside_s.size() << " windows outside the clip";
  // From 0.1 s after each thaw until the next freeze (40 windows of 10 ms): most of it heard.
  for (size_t i = 0; i < thawed.size(); ++i) {
    const int64_t from = thawed[i] + 100'000'000;
    const int64_t to = thawed[i] + 500'000'000;
    auto outside = [&](int64_t ns) { return ns < from || ns >= to; };
    const Placement run = placement(heard, clock_at, outside, 0, 11 * kRate, 0);
    EXPECT_GE(run.offsets_ms.size(), 30u) << "little heard after thaw " << i;
  }
}

TEST_F(MusicPlay, AMissingSongIsTriedAgainThenReportedAndTheOutputFallsBackWhenItsSinkGoes) {
  const std::string audio = upload(numbered_wav(2));
  call("music_set_output", {{"name", "Stage_B"}});
  Json clips = Json::array({clip(audio, 0, 50, 0)});
  Json lost = clip("a999", 60, 50, 0);
  lost["id"] = "c2";
  lost["name"] = "Lost";
  clips.push_back(lost);
  call("music_set_clips", {{"folder_id", "f1"}, {"clips", clips}});
  const Json status = status_when("the missing song reported", [](const Json& s) {
    return !s["faults"].empty() && s["output"]["sink"] == "stage_b";
  });
  ASSERT_EQ(status["faults"].size(), 1u) << status.dump();
  EXPECT_EQ(status["faults"][0]["id"], "c2");
  EXPECT_EQ(status["faults"][0]["error"], "the song's audio is not in the show");
  for (const Json& song : status["songs"]) {
    if (song["audio"] == "a999") {
      EXPECT_EQ(song["attempt"], 2) << "reported before its retry";
    }
  }

  // Stage_B goes while the stream plays on it: the songs move to the default, said once.
  ASSERT_EQ(std::system("pactl unload-module "
                        "$(pactl list short modules | grep 'sink_name=stage_b' | cut -f1)"),
            0);
  const Json gone = host_->next_where(
      [](const Json& line) {
        return line.value("event", "") == "music-output" && line["payload"].value("gone", false);
      },
      20s);
  ASSERT_FALSE(gone.is_null()) << "no report of the chosen output going";
  EXPECT_EQ(gone["payload"]["chosen"], "Stage_B");
  EXPECT_EQ(gone["payload"]["fallback"], true);
}

}  // namespace music_play_e2e
