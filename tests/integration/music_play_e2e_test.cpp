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
// How far apart two blocks of one recording may place its first sample when the recorder kept
// every sample: its pieces' arrival jitter.
constexpr int64_t kRecordingStepNs = 5'000'000;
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

// Where a recording's samples sounded, block by block of kRecordingBlock samples (none: the block
// is not placed), and what the recording itself got wrong, in words.
constexpr size_t kRecordingBlock = kRate / 4;
struct RecordingTimes {
  std::vector<std::optional<int64_t>> block_at;
  std::vector<std::string> faults;
};

// Places a recording of `frames` samples by its pieces' arrivals (samples recorded up to the end
// of the piece, monotonic arrival). A piece's arrival less the samples recorded up to its end is
// an instant at or after the recording's first sample sounded (a later arrival only adds the
// recorder's own delay), so the earliest of a block's pieces places that block. A recorder that
// kept every sample places every block alike; one that lost or gained samples shows it as a
// step that lasts. The blocks that touch a step are not placed, nor a lone block whose pieces
// all came late, so that the recorder's own fault is never taken for the player's.
RecordingTimes place_recording(size_t frames,
                               const std::vector<std::pair<int64_t, int64_t>>& arrivals) {
  const size_t blocks = (frames + kRecordingBlock - 1) / kRecordingBlock;
  std::vector<int64_t> begun(blocks, INT64_MAX);
  for (const auto& [upto, at] : arrivals) {
    if (upto <= 0 || static_cast<size_t>(upto) > frames) continue;
    int64_t& b = begun[static_cast<size_t>(upto - 1) / kRecordingBlock];
    b = std::min(b, at - upto * 1'000'000'000 / kRate);
  }
  // Stretches over which the blocks agree: the recorder kept time within each. A lone block
  // that disagrees with its neighbours (its pieces all came late) neither starts a stretch nor
  // ends one.
  struct Stretch {
    size_t from, to;  // blocks [from, to)
    int64_t begun;
  };
  std::vector<Stretch> stretches;
  for (size_t b = 0; b < blocks; ++b) {
    if (begun[b] == INT64_MAX) continue;
    const bool agrees =
        !stretches.empty() && std::abs(begun[b] - stretches.back().begun) <= kRecordingStepNs;
    // A block that agrees with neither the stretch before it nor the block after it is left
    // out; one that agrees with the next block starts a stretch of its own.
    const bool next_agrees = b + 1 < blocks && begun[b + 1] != INT64_MAX &&
                             std::abs(begun[b] - begun[b + 1]) <= kRecordingStepNs;
    if (agrees) {
      stretches.back().to = b + 1;
      stretches.back().begun = std::min(stretches.back().begun, begun[b]);
    } else if (next_agrees) {
      stretches.push_back({b, b + 1, begun[b]});
    }
  }
  RecordingTimes out;
  out.block_at.assign(blocks, std::nullopt);
  for (size_t i = 0; i < stretches.size(); ++i) {
    const Stretch& stretch = stretches[i];
    // The blocks that touch a step may hold samples of either side of it.
    const size_t from = stretch.from + (i > 0 ? 1 : 0);
    const size_t to = stretch.to - (i + 1 < stretches.size() ? 1 : 0);
    for (size_t b = from; b < to; ++b) {
      if (begun[b] != INT64_MAX && std::abs(begun[b] - stretch.begun) > kRecordingStepNs) continue;
      out.block_at[b] =
          stretch.begun + static_cast<int64_t>(b * kRecordingBlock) * 1'000'000'000 / kRate;
    }
    if (i > 0) {
      const double step_ms = static_cast<double>(stretch.begun - stretches[i - 1].begun) / 1e6;
      out.faults.push_back(
          "the recording " + std::string(step_ms > 0 ? "lost" : "gained") + " " +
          std::to_string(std::abs(step_ms)) + " ms of samples near " +
          std::to_string(static_cast<double>(stretch.from * kRecordingBlock) * 1000 / kRate) +
          " ms into it");
    }
  }
  return out;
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

  // What was recorded, each sample placed in monotonic time (see place_recording).
  struct Heard {
    std::vector<int16_t> left, right;
    RecordingTimes times;
    const std::vector<std::string>& faults() const { return times.faults; }
    std::optional<int64_t> at_ns(size_t n) const {
      const size_t block = n / kRecordingBlock;
      if (block >= times.block_at.size() || !times.block_at[block]) return std::nullopt;
      return *times.block_at[block] +
             static_cast<int64_t>(n % kRecordingBlock) * 1'000'000'000 / kRate;
    }
  };

  Heard heard() {
    std::lock_guard lock(mutex_);
    Heard out;
    const size_t frames = bytes_.size() / 4;
    for (size_t i = 0; i < frames; ++i) {
      int16_t l, r;
      std::memcpy(&l, bytes_.data() + 4 * i, 2);
      std::memcpy(&r, bytes_.data() + 4 * i + 2, 2);
      out.left.push_back(l);
      out.right.push_back(r);
    }
    out.times = place_recording(frames, arrivals_);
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

// Where the output placed one of its buffers: the folder sample it began with and the instant the
// output expected that sample to be heard.
struct Placed {
  int64_t sample = 0;
  int64_t at_ns = 0;
};

// Which side a song heard off the clock comes from, in words: what the recording got wrong
// itself, and how far from the output's own expectation its buffers were heard (for each
// placement read while playing, where the recording heard its sample less where the output
// expected it). Off by as much as the song, the output misjudged its stream; near zero, the
// output followed a clock other than the one read back.
std::string who_is_off(const Recording::Heard& heard, const std::vector<Placed>& placements,
                       int64_t clip_begin, int64_t song_at_begin) {
  std::string out;
  for (const std::string& fault : heard.faults()) out += fault + "; ";
  if (heard.faults().empty()) out += "the recording kept every sample; ";
  std::vector<double> errors_ms;
  for (const Placed& placed : placements) {
    const int64_t song = placed.sample - clip_begin + song_at_begin;
    if (song < 0) continue;
    // Song samples are numbered modulo 32768 (0.68 s): the one heard within 0.3 s of the
    // expectation is this one.
    for (size_t n = 0; n < heard.left.size(); ++n) {
      const std::optional<int64_t> at = heard.at_ns(n);
      if (!at || std::abs(*at - placed.at_ns) > 300'000'000) continue;
      if (std::abs(heard.right[n] - kMark) > 4 || heard.left[n] + 16384 != song % 32768) continue;
      errors_ms.push_back(static_cast<double>(*at - placed.at_ns) / 1e6);
      break;
    }
  }
  if (errors_ms.empty()) return out + "no placement of the output was found in the recording";
  std::sort(errors_ms.begin(), errors_ms.end());
  return out + "the output's buffers were heard " +
         std::to_string(errors_ms[errors_ms.size() / 2]) +
         " ms after it expected them (median of " + std::to_string(errors_ms.size()) +
         " placements, from " + std::to_string(errors_ms.front()) + " to " +
         std::to_string(errors_ms.back()) + ")";
}

// The recording is checked before it judges the player: its placement of samples in time, from
// the arrivals of a recorder that kept time, that lost or gained samples, or that was late for
// a whole block.
TEST(MusicRecording, PlacesWhatItKeptAndNamesWhatItLostInsteadOfBlamingThePlayer) {
  constexpr int64_t kStart = 1'000'000'000'000;
  constexpr int64_t kPiece = kRate / 100;  // 10 ms pieces, as parec delivers them
  constexpr int64_t kSamples = 4 * kRate;
  const auto ms = [](int64_t n) { return n * 1'000'000; };
  // Arrivals of 10 ms pieces: `skew(n)` is how many samples were lost (or, negative, gained)
  // before sample n; `late(n)` how long after its end the piece ending at n arrived.
  auto arrivals = [&](auto skew, auto late) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (int64_t upto = kPiece; upto <= kSamples; upto += kPiece) {
      const int64_t kept = upto - skew(upto);
      out.push_back({kept, kStart + upto * 1'000'000'000 / kRate + late(upto)});
    }
    return out;
  };
  // Pieces arrive 1-3 ms late, and every fifth on time.
  const auto jitter = [&](int64_t upto) { return (upto / kPiece) % 5 == 0 ? 0 : ms(1 + upto % 3); };
  const auto placed_at = [](const RecordingTimes& t, size_t block) -> std::optional<double> {
    if (block >= t.block_at.size() || !t.block_at[block]) return std::nullopt;
    return static_cast<double>(*t.block_at[block] - kStart) / 1e6;
  };

  {
    const auto times = place_recording(kSamples, arrivals([](int64_t) { return 0; }, jitter));
    EXPECT_TRUE(times.faults.empty());
    for (size_t b = 0; b < 16; ++b) EXPECT_EQ(placed_at(times, b), b * 250.0) << "block " << b;
  }
  {
    // 100 ms of samples lost 2.1 s into the recording.
    const auto lost = [](int64_t upto) { return upto > 2100 * kRate / 1000 ? kRate / 10 : 0; };
    const auto times = place_recording(kSamples - kRate / 10, arrivals(lost, jitter));
    ASSERT_EQ(times.faults.size(), 1u);
    EXPECT_NE(times.faults[0].find("lost 100.0"), std::string::npos) << times.faults[0];
    EXPECT_EQ(placed_at(times, 6), 1500.0);
    EXPECT_EQ(placed_at(times, 8), std::nullopt) << "a block next to the step was placed";
    // After the loss a sample sounded 100 ms later than its place in the recording says.
    EXPECT_EQ(placed_at(times, 11), 2850.0);
  }
  {
    // 50 ms of samples twice over, 1 s in.
    const auto gained = [](int64_t upto) { return upto > kRate ? -kRate / 20 : 0; };
    const auto times = place_recording(kSamples + kRate / 20, arrivals(gained, jitter));
    ASSERT_EQ(times.faults.size(), 1u);
    EXPECT_NE(times.faults[0].find("gained 50.0"), std::string::npos) << times.faults[0];
    EXPECT_EQ(placed_at(times, 10), 2450.0);
  }
  {
    // Every piece of the sixth block (1.25-1.5 s) came 40 ms late: a slow recorder, no loss.
    const auto slow = [&](int64_t upto) {
      constexpr auto kBlock = static_cast<int64_t>(kRecordingBlock);
      return upto > 5 * kBlock && upto <= 6 * kBlock ? ms(40) : jitter(upto);
    };
    const auto times = place_recording(kSamples, arrivals([](int64_t) { return 0; }, slow));
    EXPECT_TRUE(times.faults.empty()) << times.faults[0];
    EXPECT_EQ(placed_at(times, 5), std::nullopt) << "the late block was placed by its own pieces";
    EXPECT_EQ(placed_at(times, 4), 1000.0);
    EXPECT_EQ(placed_at(times, 6), 1500.0);
  }
}

class MusicPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "pulseaudio or parec is not installed";
    server_.emplace(
        std::vector<PulseTestServer::Sink>{{"stage_a", "Stage_A"}, {"stage_b", "Stage_B"}});
    if (!server_->ready()) GTEST_SKIP() << "the PulseAudio server did not start";
    pulse_ = std::string("PULSE_SERVER=") + std::getenv("PULSE_SERVER");
    // The host's home is new for each test, and with it GStreamer's plugin registry: the first
    // decode would scan every plugin first, many seconds on a loaded machine. The tests of one
    // run share a registry instead, as an operator's machine keeps one.
    const std::string registry =
        (std::filesystem::temp_directory_path() / "orv-music-play-gst-registry.bin").string();
    host_.emplace(std::vector<std::string>{},
                  std::vector<std::string>{pulse_, "GST_REGISTRY=" + registry});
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

  // Until the song is decoded and its stream plays on Stage_B: a decode that a loaded machine
  // makes slow is not what these tests judge.
  void ready_on_stage_b() {
    status_when(
        "the song decoded and the stream on Stage_B",
        [](const Json& s) {
          return s["songs"].size() == 1 && s["songs"][0]["state"] == "ready" &&
                 s["output"]["sink"] == "stage_b";
        },
        90s);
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

  // Reads the status every 40 ms for `span` instead of sleeping through it, keeping where the
  // output placed its buffers.
  void watch(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
      const Json status = call("music_status");
      if (status["placed"].is_object()) {
        placements_.push_back(
            {status["placed"]["sample"].get<int64_t>(), status["placed"]["at_ns"].get<int64_t>()});
      }
      std::this_thread::sleep_for(
          std::min<std::chrono::nanoseconds>(40ms, until - std::chrono::steady_clock::now()));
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
  std::vector<Placed> placements_;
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
  std::vector<int64_t> offsets_at_ns;  // where each offset was heard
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
    const std::optional<int64_t> at = heard.at_ns(n);
    if (!at || std::abs(heard.right[n] - kMark) > 4 || settling(*at)) continue;
    const std::optional<int64_t> folder = clock_at(*at);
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
    out.offsets_at_ns.push_back(*at);
  }
  return out;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
}

// In step from a start and a jump, on the chosen sink only, and silent within a frame of the stop:
// a stop drops what the stream queued at once, not at the output's next request.
TEST_F(MusicPlay, HeardInStepFromAStartAndAJumpOnTheChosenSinkOnlyAndSilentAFrameAfterTheStop) {
  const std::string audio = upload(numbered_wav(12));
  call("tc_set_fps", {{"fps", kFps}});
  call("tc_seek", {{"frame", 0}, {"scrub", false}});
  call("music_set_output", {{"name", "Stage_B"}});
  // The clip: from 1 s to 9 s of the folder, the song from 0.5 s on.
  call("music_set_clips",
       {{"folder_id", "f1"}, {"clips", Json::array({clip(audio, 25, 200, 0.5)})}});
  ready_on_stage_b();

  Recording on_b("stage_b");
  Recording on_a("stage_a");
  std::this_thread::sleep_for(500ms);
  call("tc_start");
  const int64_t zero = clock_zero_ns();
  watch(4s);
  // A jump while playing: to 6 s of the folder.
  call("tc_seek", {{"frame", 150}, {"scrub", false}});
  const int64_t jumped = monotonic_ns();
  std::this_thread::sleep_for(100ms);
  const int64_t zero_after = clock_zero_ns();
  watch(2s);
  call("tc_stop");
  const int64_t stopped = monotonic_ns();
  std::this_thread::sleep_for(700ms);
  on_b.stop();
  on_a.stop();

  // The stop has taken effect when its answer comes: from a frame after that, nothing sounds.
  constexpr int64_t kStopTailNs = 1'000'000'000 / kFps;
  auto clock_at = [&](int64_t ns) -> std::optional<int64_t> {
    if (ns < zero || ns >= stopped) return std::nullopt;
    const int64_t from = ns < jumped ? zero : zero_after;
    return (ns - from) * kRate / 1'000'000'000;
  };
  auto settling = [&](int64_t ns) { return ns >= stopped && ns < stopped + kStopTailNs; };
  const Recording::Heard heard_b = on_b.heard();
  const std::string side = who_is_off(heard_b, placements_, kRate, kRate / 2);
  const Placement b = placement(heard_b, clock_at, settling, kRate, 9 * kRate, kRate / 2);
  ASSERT_GE(b.offsets_ms.size(), 400u) << "too little of the song was heard on Stage_B; " << side;
  const double p50 = quantile(b.offsets_ms, 0.5);
  const double p01 = quantile(b.offsets_ms, 0.01);
  const double p99 = quantile(b.offsets_ms, 0.99);
  RecordProperty("heard_offset_ms",
                 std::to_string(p01) + " / " + std::to_string(p50) + " / " + std::to_string(p99));
  EXPECT_LT(std::abs(p50), kInStepMs) << "heard offset p50 " << p50 << " ms; " << side;
  EXPECT_LT(std::max(std::abs(p01), std::abs(p99)), kInStepMs + kRecordingSlackMs)
      << "heard offsets from " << p01 << " to " << p99 << " ms; " << side;
  std::string outside;
  for (double s : b.outside_s) outside += " " + std::to_string(s);
  EXPECT_TRUE(b.outside_s.empty())
      << b.outside_s.size()
      << " windows of song heard outside the clip or after the stop (-1), at folder s:" << outside
      << "; " << side;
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
  ready_on_stage_b();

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
    watch(1500ms);
    call("tc_stop");
    run.stopped = monotonic_ns();
    runs.push_back(run);
    std::this_thread::sleep_for(600ms);
  }
  on_b.stop();
  const Recording::Heard heard_b = on_b.heard();
  const std::string side = who_is_off(heard_b, placements_, 0, 0);

  constexpr int64_t kSettleNs = 150'000'000;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    auto clock_at = [&](int64_t ns) -> std::optional<int64_t> {
      return (ns - run.zero) * kRate / 1'000'000'000;
    };
    // This run after its freeze only, less what may still sound of the time before it.
    auto elsewhere = [&](int64_t ns) { return ns < run.thawed + kSettleNs || ns >= run.stopped; };
    const Placement heard = placement(heard_b, clock_at, elsewhere, 0, 10 * kRate, 0);
    ASSERT_GE(heard.offsets_ms.size(), 100u)
        << "run " << i << " was not heard after its freeze; " << side;
    EXPECT_LT(std::abs(quantile(heard.offsets_ms, 0.5)), kInStepMs) << "run " << i << "; " << side;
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
  ready_on_stage_b();

  Recording on_b("stage_b");
  std::this_thread::sleep_for(500ms);
  call("tc_start");
  watch(1s);
  call("tc_seek", {{"frame", 150}, {"scrub", false}});
  const int64_t jumped = monotonic_ns();
  std::this_thread::sleep_for(30ms);
  std::vector<int64_t> thawed;
  // When the program answered again after each thaw: on a loaded machine the kernel may run it
  // a while after SIGCONT, which is the machine's delay, not the player's.
  std::vector<int64_t> answered;
  for (int i = 0; i < 4; ++i) {
    host_->signal(SIGSTOP);
    std::this_thread::sleep_for(300ms);
    host_->signal(SIGCONT);
    thawed.push_back(monotonic_ns());
    call("music_status");
    answered.push_back(monotonic_ns());
    watch(500ms);
  }
  const int64_t zero = clock_zero_ns();
  call("tc_stop");
  const int64_t stopped = monotonic_ns();
  on_b.stop();
  const Recording::Heard heard = on_b.heard();
  const std::string side = who_is_off(heard, placements_, 0, 0);

  auto clock_at = [&](int64_t ns) -> std::optional<int64_t> {
    return (ns - zero) * kRate / 1'000'000'000;
  };
  // The sound of the time before the seek may still be in the sink just after it. Around each
  // thaw, as in the test above, what the frozen program had already handed to the sound library
  // goes out as it wakes, before the player can look at the clock: from just before the stamp
  // of the thaw until 0.1 s after the program answers again, the sound is not judged here.
  constexpr int64_t kSettleNs = 150'000'000;
  auto waking = [&](int64_t ns) {
    for (size_t i = 0; i < thawed.size(); ++i) {
      if (ns >= thawed[i] - 20'000'000 && ns < answered[i] + 100'000'000) return true;
    }
    return false;
  };
  auto elsewhere = [&](int64_t ns) {
    return ns < jumped + kSettleNs || ns >= stopped || waking(ns);
  };
  const Placement all = placement(heard, clock_at, elsewhere, 0, 11 * kRate, 0);
  std::string off;
  for (size_t i = 0; i < all.offsets_ms.size(); ++i) {
    if (std::abs(all.offsets_ms[i]) < kInStepMs + kRecordingSlackMs) continue;
    off += " " + std::to_string(all.offsets_ms[i]) + " at " +
           std::to_string(static_cast<double>(all.offsets_at_ns[i] - jumped) / 1e9) + " s";
  }
  std::string thaws;
  for (int64_t at : thawed) thaws += " " + std::to_string(static_cast<double>(at - jumped) / 1e9);
  EXPECT_TRUE(off.empty()) << "heard out of place after the seek (ms, s after it):" << off
                           << "; thawed at (s after the seek):" << thaws << "; " << side;
  EXPECT_TRUE(all.outside_s.empty())
      << all.outside_s.size() << " windows outside the clip; " << side;
  // From 0.1 s after the program answers again until the next freeze (40 windows of 10 ms):
  // most of it heard.
  for (size_t i = 0; i < thawed.size(); ++i) {
    const int64_t from = answered[i] + 100'000'000;
    const int64_t to = answered[i] + 500'000'000;
    auto outside = [&](int64_t ns) { return ns < from || ns >= to; };
    const Placement run = placement(heard, clock_at, outside, 0, 11 * kRate, 0);
    EXPECT_GE(run.offsets_ms.size(), 30u)
        << "little heard after thaw " << i << " (the program answered "
        << static_cast<double>(answered[i] - thawed[i]) / 1e6 << " ms after it); " << side;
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
