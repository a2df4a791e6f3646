// The LTC offset measurement through a real audio device: a stereo WAV made at test time (a
// sox-made song on channel 1, libltc timecode on channel 2) is played with paplay into a
// PulseAudio null sink of the test's own; the real program reads the LTC from the sink's monitor
// and measures how far the song runs ahead of it. Needs the PulseAudio server named by
// PULSE_SERVER (scripts/test.sh starts one); skips itself without one.
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "../unit/ltc_test_signal.h"
#include "../unit/measure_test_song.h"
#include "base/base64.h"
#include "headless.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kMeasureRate = 48000;
constexpr int kMeasureFirstFrame =
    250;  // the WAV starts at 00:00:10:00, where the song's clip starts

// The output of a shell command, or nothing when it failed.
std::optional<std::string> shell_output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char chunk[256];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// A stereo null sink of this test alone on the test script's server, so that parallel tests
// playing into their own sinks never mix; unloaded when the test ends.
class MeasureSink {
 public:
  MeasureSink() : name_("orv_measure_" + std::to_string(::getpid())) {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server) {
      missing_ = "PULSE_SERVER is not set (scripts/test.sh starts a server)";
      return;
    }
    const std::string description = "OrvMeasure" + std::to_string(::getpid());
    auto module =
        shell_output_of("pactl load-module module-null-sink sink_name=" + name_ +
                        " rate=48000 channels=2 sink_properties=device.description=" + description +
                        " 2>/dev/null");
    if (!module) {
      missing_ = std::string("no PulseAudio server answers at ") + server;
      return;
    }
    module_ = module->substr(0, module->find_first_of("\r\n"));
    monitor_ = "Monitor of " + description;
  }
  ~MeasureSink() {
    if (!module_.empty()) (void)shell_output_of("pactl unload-module " + module_ + " 2>/dev/null");
  }
  MeasureSink(const MeasureSink&) = delete;
  MeasureSink& operator=(const MeasureSink&) = delete;

  const std::optional<std::string>& missing() const { return missing_; }
  const std::string& name() const { return name_; }
  const std::string& monitor() const { return monitor_; }

 private:
  std::string name_;
  std::string monitor_;
  std::string module_;
  std::optional<std::string> missing_;
};

// The song's clip starts on the timeline where the WAV starts (00:00:10:00), this far into the
// song's file: the measurements look well inside the song, never across its silent start.
constexpr double kMeasureClipOffsetS = 5.0;

// A 16-bit stereo WAV of `seconds`: channel 1 the song from kMeasureClipOffsetS plus `lead_ms`
// (the sound runs that far ahead of the LTC), or silence when `song` is empty; channel 2 libltc
// LTC at 25 fps from 00:00:10:00.
void write_show_wav(const std::filesystem::path& path, const std::vector<float>& song,
                    double lead_ms, double seconds) {
  const auto frames = static_cast<size_t>(seconds * kMeasureRate);
  const std::vector<float> ltc = orv::test::ltc_samples(
      kMeasureFirstFrame, static_cast<uint64_t>(seconds * 25) + 1, kMeasureRate);
  const auto lead =
      static_cast<int64_t>(std::llround((kMeasureClipOffsetS + lead_ms / 1000.0) * kMeasureRate));
  std::string data;
  auto put16 = [&data](float v) {
    const auto s = static_cast<int16_t>(std::clamp(v, -1.0F, 1.0F) * 32767.0F);
    data.push_back(static_cast<char>(s & 0xff));
    data.push_back(static_cast<char>((s >> 8) & 0xff));
  };
  for (size_t i = 0; i < frames; ++i) {
    const int64_t at = static_cast<int64_t>(i) + lead;
    put16(at >= 0 && static_cast<size_t>(at) < song.size() ? song[static_cast<size_t>(at)] : 0.0F);
    put16(i < ltc.size() ? ltc[i] * 0.5F : 0.0F);
  }
  std::string out = "RIFF";
  auto put32 = [&out](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
  };
  auto put16h = [&out](uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  put32(static_cast<uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  put32(16);
  put16h(1);
  put16h(2);
  put32(kMeasureRate);
  put32(kMeasureRate * 4);
  put16h(4);
  put16h(16);
  out += "data";
  put32(static_cast<uint32_t>(data.size()));
  out += data;
  orv::test::write_file(path, out);
}

// The program, pointed at the test script's PulseAudio server through its client settings.
void point_at_test_pulse(Headless& h) {
  std::filesystem::create_directories(h.data() / ".config" / "pulse");
  std::ofstream(h.data() / ".config" / "pulse" / "client.conf")
      << "default-server = " << std::getenv("PULSE_SERVER") << "\nautospawn = no\n";
}

// Uploads bytes with the audio commands; the audio id.
std::string upload_audio(Headless& h, int& id, const std::string& mime, const std::string& bytes) {
  const Json begun = h.call(id++, "audio_begin", {{"mime", mime}, {"size", bytes.size()}});
  EXPECT_TRUE(begun["ok"].is_string()) << begun;
  const std::string upload_id = begun.value("ok", "");
  h.send({{"id", id},
          {"cmd", "audio_chunk"},
          {"body_b64", orv::base64_encode(bytes)},
          {"headers", {{"x-upload", upload_id}}}});
  EXPECT_EQ(h.reply(id++)["ok"], bytes.size());
  const Json ended = h.call(id++, "audio_end", {{"upload", upload_id}, {"size", bytes.size()}});
  EXPECT_TRUE(ended["ok"].is_string()) << ended;
  return ended.value("ok", "");
}

// Starts the reader on channel 2 of the monitor and the playback; returns once LTC frames come.
std::thread start_measured_show(Headless& h, int& id, const MeasureSink& sink,
                                const std::filesystem::path& wav) {
  const Json started =
      h.call(id++, "ltc_start_read",
             {{"cfg", {{"audio_input", sink.monitor()}, {"channel", "2"}, {"frames", 25}}}});
  EXPECT_TRUE(started.contains("ok")) << started;
  EXPECT_EQ(started["ok"].value("device", ""), sink.monitor());
  std::thread player([name = sink.name(), wav] {
    EXPECT_EQ(orv::test::run_program({"paplay", "-d", name, wav.string()}), 0);
  });
  int frames = 0;
  const Clock::time_point deadline = Clock::now() + 10s;
  while (frames < 10 && Clock::now() < deadline) {
    const Json line = h.next(1s);
    if (is_event(line, "ltc-frame")) ++frames;
  }
  EXPECT_EQ(frames, 10) << "the LTC did not arrive";
  return player;
}

Json run_measure(Headless& h, int& id, const MeasureSink& sink, const std::string& audio_id,
                 Json ltc_channel) {
  return h.call(id++, "ltc_measure",
                {{"req",
                  {{"device", sink.monitor()},
                   {"channel", "1"},
                   {"secs", 3},
                   {"audioId", audio_id},
                   {"clipAbsStart", kMeasureFirstFrame},
                   {"audioOffset", kMeasureClipOffsetS},
                   {"fps", 25},
                   {"ltcChannel", std::move(ltc_channel)}}}});
}

struct MeasureSongFiles {
  orv::test::TempDir dir{"orv-measure-e2e"};
  std::vector<float> song;
  std::string song_bytes;
  bool made = false;
  MeasureSongFiles() {
    made = orv::test::make_sox_song(dir.path() / "song.wav", kMeasureRate, 26.0);
    if (!made) return;
    song_bytes = orv::test::read_file(dir.path() / "song.wav");
    const std::vector<uint8_t> bytes(song_bytes.begin(), song_bytes.end());
    song = orv::test::file_channel(bytes);
  }
};

void expect_song_found(const Json& reply, double lead_ms) {
  ASSERT_TRUE(reply.contains("ok")) << reply;
  const Json& ok = reply["ok"];
  std::printf("measured from the same stream: %s\n", ok.dump().c_str());
  EXPECT_EQ(ok["method"], "same-stream") << ok;
  EXPECT_NEAR(ok["advanceMs"].get<double>(), lead_ms, 2.0) << ok;
  EXPECT_GE(ok["score"].get<double>(), 0.3) << ok;
  EXPECT_GE(ok["ratio"].get<double>(), 1.15) << ok;
}

TEST(MeasureEndToEnd, SongAheadOfTheLtcIsFoundFromTheSameStream) {
  MeasureSink sink;
  if (sink.missing()) GTEST_SKIP() << *sink.missing();
  MeasureSongFiles files;
  ASSERT_TRUE(files.made) << "sox could not make the song";
  const auto wav = files.dir.path() / "show.wav";
  write_show_wav(wav, files.song, 40.0, 18.0);

  Headless h;
  point_at_test_pulse(h);
  int id = 1;
  const std::string song_id = upload_audio(h, id, "audio/wav", files.song_bytes);
  const std::string mp3_id =
      upload_audio(h, id, "audio/mpeg",
                   std::string("ID3\x03\x00\x00\x00\x00\x00\x21", 10) + std::string(20000, '\xFB'));
  std::thread player = start_measured_show(h, id, sink, wav);

  expect_song_found(run_measure(h, id, sink, song_id, "2"), 40.0);

  const Json by_clock = run_measure(h, id, sink, song_id, nullptr);
  ASSERT_TRUE(by_clock.contains("ok")) << by_clock;
  EXPECT_EQ(by_clock["ok"]["method"], "clock");
  // Through the capture latency the clock's estimate is only near the placed offset.
  std::printf("measured by the clock: %s\n", by_clock["ok"].dump().c_str());

  EXPECT_EQ(run_measure(h, id, sink, "a999", "2")["err"], "the song is not loaded");
  EXPECT_EQ(run_measure(h, id, sink, mp3_id, "2")["err"],
            "the song is not a WAV / AIFF file (convert it to WAV to measure)");

  player.join();
  EXPECT_EQ(h.call(id++, "ltc_stop")["ok"], nullptr);
}

TEST(MeasureEndToEnd, SongBehindTheLtcGivesANegativeAdvance) {
  MeasureSink sink;
  if (sink.missing()) GTEST_SKIP() << *sink.missing();
  MeasureSongFiles files;
  ASSERT_TRUE(files.made) << "sox could not make the song";
  const auto wav = files.dir.path() / "show.wav";
  write_show_wav(wav, files.song, -25.0, 7.0);

  Headless h;
  point_at_test_pulse(h);
  int id = 1;
  const std::string song_id = upload_audio(h, id, "audio/wav", files.song_bytes);
  std::thread player = start_measured_show(h, id, sink, wav);
  expect_song_found(run_measure(h, id, sink, song_id, "2"), -25.0);
  player.join();
  EXPECT_EQ(h.call(id++, "ltc_stop")["ok"], nullptr);
}

TEST(MeasureEndToEnd, RefusedWithoutLtcOnSilenceAndWhenTheLtcStops) {
  MeasureSink sink;
  if (sink.missing()) GTEST_SKIP() << *sink.missing();
  MeasureSongFiles files;
  ASSERT_TRUE(files.made) << "sox could not make the song";
  const auto wav = files.dir.path() / "silent.wav";
  write_show_wav(wav, {}, 0.0, 6.5);

  Headless h;
  point_at_test_pulse(h);
  int id = 1;
  const std::string song_id = upload_audio(h, id, "audio/wav", files.song_bytes);

  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(run_measure(h, id, sink, song_id, "2")["err"],
            "LTC is not running \xE2\x80\x94 start the show (LTC ON, timecode playing) first");
  EXPECT_LT(Clock::now() - asked, 1s) << "refused at once, without recording";

  std::thread player = start_measured_show(h, id, sink, wav);
  EXPECT_EQ(run_measure(h, id, sink, song_id, "2")["err"],
            sink.monitor() + " \xC2\xB7 1: no sound on this channel");
  // The playback ends about two seconds into this recording.
  EXPECT_EQ(run_measure(h, id, sink, song_id, "2")["err"],
            "the LTC stopped during the measurement");
  player.join();
  EXPECT_EQ(h.call(id++, "ltc_stop")["ok"], nullptr);
}

}  // namespace
