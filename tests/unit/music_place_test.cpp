// Where the songs are placed: the clock's anchor turned into samples, a clip into its span of
// samples, the output's steering, and the mixer that renders buffer after buffer by a clock the
// test moves by hand (no sound server, no sleeping).
#include "music_play/music_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "music_play/music_mix.h"
#include "music_play/pulse_out.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

const ClockInstant kAnchorAt = ClockInstant{} + 1000s;

TEST(MusicPlace, FolderSampleFollowsTheClocksAnchor) {
  struct Case {
    const char* what;
    int64_t frame;
    uint64_t fps;
    nanoseconds elapsed;
    int64_t sample;
  };
  const Case cases[] = {
      {"the anchor's own frame", 25, 25, 0ns, 48'000},
      {"one second on", 0, 25, 1s, 48'000},
      {"a sample's worth on", 0, 30, nanoseconds(20'834), 1},
      {"just short of a sample", 0, 30, nanoseconds(20'833), 0},
      {"a rate that does not divide the sample rate", 10, 7, 0ns, 68'571},
      {"before the anchor, floored", 0, 25, -1ns, -1},
      {"ten hours at 120 fps, without overflow", 0, 120, 36'000s, int64_t{36'000} * 48'000},
      {"a late frame of a long show", 4'320'000, 120, 500ms, int64_t{36'000} * 48'000 + 24'000},
  };
  for (const Case& c : cases) {
    const ClockLine line{c.frame, kAnchorAt, c.fps};
    EXPECT_EQ(folder_sample_at(line, kAnchorAt + c.elapsed, kMusicRate), c.sample) << c.what;
  }
}

TEST(MusicPlace, ClipSpanStartsOnItsFrameAndSkipsTheOffset) {
  MusicClip clip;
  clip.start = 25;
  clip.dur = 50;
  clip.offset = 1.5;
  const ClipSpan span = clip_span(clip, 25, kMusicRate);
  EXPECT_EQ(span.begin, 48'000);
  EXPECT_EQ(span.end, 144'000);
  EXPECT_EQ(span.song_at_begin, 72'000);
  EXPECT_EQ(song_sample(span, 47'999), std::nullopt);
  EXPECT_EQ(song_sample(span, 48'000), 72'000);
  EXPECT_EQ(song_sample(span, 143'999), 72'000 + 95'999);
  EXPECT_EQ(song_sample(span, 144'000), std::nullopt);

  // Offsets that are no number or below zero skip nothing.
  for (double offset : {-2.0, std::numeric_limits<double>::quiet_NaN()}) {
    clip.offset = offset;
    EXPECT_EQ(clip_span(clip, 25, kMusicRate).song_at_begin, 0) << offset;
  }
}

TEST(MusicPlace, SteeringFollowsNudgesOrJumps) {
  struct Case {
    const char* what;
    std::optional<int64_t> cursor;
    int64_t target;
    Steer expected;
  };
  constexpr int64_t kFrames = 960;
  const Case cases[] = {
      {"nothing before: placed on the clock", std::nullopt, 5'000, {5'000, kFrames, true}},
      {"on time", 10'000, 10'000, {10'000, kFrames, false}},
      {"inside the dead band", 10'000, 10'000 + kSteerDeadBand, {10'000, kFrames, false}},
      {"behind: covers more", 10'000, 10'480, {10'000, kFrames + 1, false}},
      {"ahead: covers less", 10'000, 9'520, {10'000, kFrames - 1, false}},
      {"at the jump limit, still steered",
       10'000,
       10'000 + kSteerJump,
       {10'000, kFrames + 1, false}},
      {"past the jump limit: jumped",
       10'000,
       10'001 + kSteerJump,
       {10'001 + kSteerJump, kFrames, true}},
      {"far back (a seek): jumped", 900'000, 0, {0, kFrames, true}},
  };
  for (const Case& c : cases) {
    const Steer got = steer(c.cursor, c.target, kFrames);
    EXPECT_EQ(got.from, c.expected.from) << c.what;
    EXPECT_EQ(got.covers, c.expected.covers) << c.what;
    EXPECT_EQ(got.jumped, c.expected.jumped) << c.what;
  }
}

// A song whose left sample is its frame number (modulo 32768) and whose right is the negative:
// any output sample tells which song sample it came from.
std::vector<int16_t> numbered_song(int64_t frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (int64_t i = 0; i < frames; ++i) {
    pcm[static_cast<size_t>(2 * i)] = static_cast<int16_t>(i % 32768);
    pcm[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(-(i % 32768));
  }
  return pcm;
}

TEST(MusicMix, PlacesTheSongInsideItsClipOnly) {
  const std::vector<int16_t> song = numbered_song(1000);
  // The clip covers folder samples 100..300 and starts 50 samples into the song; 120 are decoded.
  const VoiceView voice{{100, 300, 50}, song.data(), 120};
  std::vector<int16_t> out(2 * 400, 7);
  mix_music(out, 0, 400, std::span(&voice, 1));
  for (int64_t i = 0; i < 400; ++i) {
    const bool decoded = i >= 100 && i < 100 + 70;  // song samples 50..119
    EXPECT_EQ(out[2 * i], decoded ? 50 + (i - 100) : 0) << i;
    EXPECT_EQ(out[2 * i + 1], decoded ? -(50 + (i - 100)) : 0) << i;
  }
}

TEST(MusicMix, AStretchedBufferSkipsOrRepeatsEvenly) {
  const std::vector<int16_t> song = numbered_song(2000);
  const VoiceView voice{{0, 2000, 0}, song.data(), 2000};
  std::vector<int16_t> out(2 * 100);
  // 100 output frames covering 101 song frames: one is skipped, none repeated, in order.
  mix_music(out, 500, 101, std::span(&voice, 1));
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[2 * 99], 500 + 99 * 101 / 100);
  for (int i = 1; i < 100; ++i) EXPECT_GE(out[2 * i] - out[2 * (i - 1)], 1) << i;
  // 100 output frames covering 99: one frame repeats.
  mix_music(out, 500, 99, std::span(&voice, 1));
  int repeats = 0;
  for (int i = 1; i < 100; ++i) repeats += out[2 * i] == out[2 * (i - 1)] ? 1 : 0;
  EXPECT_EQ(repeats, 1);
}

TEST(MusicMix, OverlappingClipsAddAndSaturate) {
  std::vector<int16_t> loud(2 * 10, 30'000);
  const VoiceView voices[] = {{{0, 10, 0}, loud.data(), 10}, {{5, 10, 0}, loud.data(), 10}};
  std::vector<int16_t> out(2 * 10);
  mix_music(out, 0, 10, voices);
  EXPECT_EQ(out[0], 30'000);
  EXPECT_EQ(out[2 * 6], INT16_MAX);
}

// A decoded song held by the test.
class HeldSong : public DecodedSong {
 public:
  explicit HeldSong(std::vector<int16_t> pcm) : pcm_(std::move(pcm)) {}
  const int16_t* pcm() const override { return pcm_.data(); }
  int64_t ready() const override { return static_cast<int64_t>(pcm_.size() / 2); }

 private:
  std::vector<int16_t> pcm_;
};

// The mixer over a clock the test sets, rendering 20 ms buffers that the output would play back
// to back: each heard where the one before it ended.
class MixerRun {
 public:
  static constexpr int64_t kFrames = 960;

  explicit MixerRun(MusicClip clip) : mixer_([this] { return clock_; }) {
    auto plan = std::make_shared<MixPlan>();
    plan->voices.push_back({clip, std::make_shared<HeldSong>(numbered_song(20 * kMusicRate))});
    mixer_.publish(plan);
  }

  void run_clock(int64_t frame, uint64_t fps, ClockInstant at) {
    clock_ = ClockLine{frame, at, fps};
  }
  void stop_clock() { clock_.reset(); }

  // A look at the clock alone, as a stop command makes: true when the mixer cut.
  bool look(ClockInstant now) { return mixer_.render({}, now); }
  std::optional<MusicPlacement> placed() const { return mixer_.last_placement(); }

  // Renders the buffer heard from `heard_at`; nothing when the mixer cut.
  std::optional<std::vector<int16_t>> render(ClockInstant heard_at) {
    std::vector<int16_t> out(2 * kFrames);
    if (mixer_.render(out, heard_at)) return std::nullopt;
    return out;
  }

 private:
  std::optional<ClockLine> clock_;
  MusicMixer mixer_;
};

// How far apart two numbered samples are, their numbers taken modulo 32768.
int64_t numbered_distance(int64_t a, int64_t b) {
  const int64_t d = ((a - b) % 32768 + 32768) % 32768;
  return std::min(d, 32768 - d);
}

nanoseconds sample_time(int64_t count) {
  return nanoseconds(count * 1'000'000'000 / kMusicRate);
}

MusicClip whole_song_clip() {
  MusicClip clip;
  clip.start = 25;  // one second into the folder at 25 fps
  clip.dur = 25 * 15;
  return clip;
}

TEST(MusicMixer, AStartCutsWhatWasQueuedThenLandsOnTheClocksSample) {
  MixerRun run(whole_song_clip());
  ClockInstant heard = kAnchorAt;
  ASSERT_TRUE(run.render(heard).has_value());  // the clock stands: silence, nothing to cut
  // The clock starts at frame 50 (two seconds into the folder, one into the song).
  run.run_clock(50, 25, kAnchorAt + 10ms);
  EXPECT_EQ(run.render(kAnchorAt + 40ms), std::nullopt) << "the queued silence is not dropped";
  heard = kAnchorAt + 40ms;
  const auto first = run.render(heard);
  ASSERT_TRUE(first.has_value());
  // 30 ms after the clock's start: song sample 48000 + 1440.
  EXPECT_EQ((*first)[0], (48'000 + 1'440) % 32768);
  EXPECT_EQ((*first)[2 * 959], (48'000 + 1'440 + 959) % 32768);
}

TEST(MusicMixer, SeekAndStopCutAtOnce) {
  MusicClip clip = whole_song_clip();
  MixerRun run(clip);
  run.run_clock(25, 25, kAnchorAt);
  ClockInstant heard = kAnchorAt;
  (void)run.render(heard);  // the start's cut
  for (int i = 0; i < 5; ++i, heard += sample_time(MixerRun::kFrames)) {
    ASSERT_TRUE(run.render(heard).has_value()) << i;
  }
  // A seek to frame 200 (7 s into the song) while playing.
  run.run_clock(200, 25, heard);
  EXPECT_EQ(run.render(heard), std::nullopt) << "the old place is still queued after a seek";
  const auto after = run.render(heard);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ((*after)[0], (7 * 48'000) % 32768);
  heard += sample_time(MixerRun::kFrames);
  // A stop cuts once, then silence follows without more cuts.
  run.stop_clock();
  EXPECT_EQ(run.render(heard), std::nullopt);
  const auto silent = run.render(heard);
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(*std::max_element(silent->begin(), silent->end()), 0);
}

// A stop command looks at the clock at once instead of waiting for the output's next request: the
// look cuts what sounded, exactly once, and a look at a running clock changes nothing.
TEST(MusicMixer, ALookAtTheClockCutsAStoppedSongOnceAndLeavesARunningOneAlone) {
  MixerRun run(whole_song_clip());
  run.run_clock(25, 25, kAnchorAt);
  ClockInstant heard = kAnchorAt;
  (void)run.render(heard);  // the start's cut
  ASSERT_TRUE(run.render(heard).has_value());
  ASSERT_TRUE(run.placed().has_value());
  EXPECT_EQ(run.placed()->folder_sample, 48'000);
  EXPECT_EQ(run.placed()->heard_at, heard);
  heard += sample_time(MixerRun::kFrames);

  EXPECT_FALSE(run.look(heard)) << "a look at a running clock cut the song";
  const auto next = run.render(heard);
  ASSERT_TRUE(next.has_value()) << "a look at a running clock left a cut behind";
  EXPECT_EQ((*next)[0], MixerRun::kFrames);
  heard += sample_time(MixerRun::kFrames);

  run.stop_clock();
  EXPECT_TRUE(run.look(heard)) << "the stop was not cut at once";
  EXPECT_EQ(run.placed(), std::nullopt);
  EXPECT_FALSE(run.look(heard)) << "a second look cut again";
  const auto silent = run.render(heard);
  ASSERT_TRUE(silent.has_value()) << "the output's next request cut again after the look";
  EXPECT_EQ(*std::max_element(silent->begin(), silent->end()), 0);
}

// Where the output expects the next sample it writes to be heard, from the server's timing
// report. The stream's own latency reading stops at zero for a writer that fell behind, so the
// first buffer after a stall was placed as if heard at once, a stall's length later than it
// sounded; the report says how far behind the writer is.
TEST(MusicOutput, AWriterThatFellBehindPlacesItsNextSampleInThePastNotAsHeardAtOnce) {
  const ClockInstant now = kAnchorAt;
  constexpr int64_t kBytesPerSecond = 48'000 * 4;
  struct Case {
    const char* what;
    int64_t write_index, read_index;
    std::chrono::microseconds sink;
    nanoseconds age;
    nanoseconds heard_after_now;
  };
  const Case cases[] = {
      {"a tenth of a second queued", 33'600 * 4, 28'800 * 4, 20ms, 0ns, 120ms},
      {"a report taken 80 ms ago", 33'600 * 4, 28'800 * 4, 20ms, 80ms, 40ms},
      {"nothing queued: the sink's latency alone", 9'600, 9'600, 35ms, 0ns, 35ms},
      {"a writer held back 300 ms with 130 ms queued", 0, 170 * 192, 10ms, 0ns, -160ms},
      {"indexes of a stream ten hours old", int64_t{36'000} * kBytesPerSecond + 19'200,
       int64_t{36'000} * kBytesPerSecond, 0ms, 0ns, 100ms},
      {"a part of a sample's worth", 2, 0, 0ms, 0ns, nanoseconds(10'416)},
  };
  for (const Case& c : cases) {
    const StreamTiming report{c.write_index, c.read_index, c.sink, c.age};
    EXPECT_EQ(next_sample_heard_at(report, now, kBytesPerSecond) - now, c.heard_after_now)
        << c.what;
  }
}

// A report that would place the songs off by as much as the server was late is not used: a sink
// that fell behind its own time reports a latency of zero, and a report answered long after it
// was asked for may have been taken anywhere in between.
TEST(MusicOutput, AReportFromAStarvedServerCannotPlaceTheSongs) {
  using std::chrono::microseconds;
  struct Case {
    const char* what;
    microseconds sink, transport;
    nanoseconds age;
    bool places;
  };
  const Case cases[] = {
      {"a sink with 20 ms to play, answered at once", 20ms, microseconds(300), 30ms, true},
      {"a sink behind its time, which reports zero", 0ms, microseconds(300), 30ms, false},
      {"an answer 10 ms after the question", 20ms, 10ms, 30ms, true},
      {"an answer 200 ms after the question", 20ms, 200ms, 30ms, false},
      {"a report from before the wall clock was set back", 20ms, microseconds(300), 6s, false},
      {"a report from after it was set forward", 20ms, microseconds(300), -6s, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report_can_place(c.sink, c.transport, c.age), c.places) << c.what;
}

// An output whose sample clock runs 0.1 % fast against the monotonic clock (a sound card's
// crystal) would put the song 6 s off the show in an hour; the mixer steers it back instead,
// without a cut.
TEST(MusicMixer, AFastOutputIsSteeredBackWithoutJumps) {
  MixerRun run(whole_song_clip());
  run.run_clock(25, 25, kAnchorAt);
  ClockInstant heard = kAnchorAt;
  (void)run.render(heard);
  int64_t worst = 0;
  for (int i = 0; i < 700; ++i) {
    const auto out = run.render(heard);
    ASSERT_TRUE(out.has_value()) << "cut at buffer " << i;
    const int64_t played = (*out)[0];
    const int64_t due = folder_sample_at(ClockLine{25, kAnchorAt, 25}, heard, kMusicRate) - 48'000;
    if (i > 400) worst = std::max(worst, numbered_distance(played, due));
    heard += sample_time(MixerRun::kFrames * 1000 / 1001);
  }
  EXPECT_LE(worst, kSteerDeadBand + 2) << "the song drifted away from the clock";
}

}  // namespace
}  // namespace orv
