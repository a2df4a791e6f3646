// A song's way from the stored file to the player: decoding with GStreamer into 48 kHz stereo,
// the file-backed cache it is kept in, and the choice of the sound server's sink by the name the
// device lists show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_test_files.h"
#include "music_play/pulse_out.h"
#include "music_play/song_decode.h"
#include "music_play/song_pcm.h"

namespace orv {
namespace {

using test::Bytes;
using test::TempDir;

AudioBytes song_bytes(const Bytes& bytes) {
  return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

// Decodes into one vector of interleaved stereo samples.
Result<std::vector<int16_t>> decode_all(const AudioBytes& bytes) {
  std::vector<int16_t> out;
  std::atomic<bool> stop{false};
  const Status status = decode_song(
      bytes,
      [&](std::span<const int16_t> samples) -> Status {
        out.insert(out.end(), samples.begin(), samples.end());
        return {};
      },
      stop);
  if (!status) return Error{status.error()};
  return out;
}

TEST(MusicSongDecode, AWavAtThePlayersRateComesOutSampleForSample) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 48'000; ++i) {
    samples.push_back(static_cast<int16_t>(i % 30'000));
    samples.push_back(static_cast<int16_t>(-(i % 20'000)));
  }
  auto got = decode_all(song_bytes(test::wav16(2, 48'000, samples)));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, samples);
}

// The decoder's source once waited forever for an answer the queue behind it had dropped, when
// the parser took its last bytes as the decoder relinked its pads: the song never ended. It
// happened to one decode in several hundred, so many short songs are decoded at once, each of
// a length that ends in another part of the source's last read; a decode still running after a
// minute (for at most a tenth of a second of sound, even on a loaded machine) has stalled.
TEST(MusicSongDecode, RegressionShortSongsDecodedTogetherAllReachTheirEnd) {
  // The first decode starts GStreamer, which in a fresh home scans every plugin first: half a
  // minute on a loaded machine, and no stall of the decoder.
  {
    const auto warm = decode_all(song_bytes(test::wav16(2, 48'000, std::vector<int16_t>(400, 1))));
    ASSERT_TRUE(warm.ok()) << warm.error();
  }
  constexpr int kThreads = 4;
  constexpr int kSongsEach = 150;
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int n = 0; n < kSongsEach; ++n) {
        // From under one read of the source (4096 bytes) to a little over four.
        const int frames = 200 + ((t * kSongsEach + n) * 37) % 4300;
        std::vector<int16_t> samples(static_cast<size_t>(2 * frames), 1000);
        const AudioBytes bytes = song_bytes(test::wav16(2, 48'000, samples));
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
        std::thread watchdog([&] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!ended.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          if (!ended.load()) stop.store(true);
        });
        size_t got = 0;
        const Status status = decode_song(
            bytes,
            [&](std::span<const int16_t> part) -> Status {
              got += part.size();
              return {};
            },
            stop);
        ended.store(true);
        watchdog.join();
        if (!status || got != samples.size()) {
          failures[t].push_back(std::to_string(frames) + " frames: " +
                                (status ? std::to_string(got / 2) + " decoded" : status.error()));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& list : failures) {
    for (const auto& failure : list) ADD_FAILURE() << failure;
  }
}

TEST(MusicSongDecode, EveryFormatTheLibraryImportsDecodesToItsLength) {
  TempDir dir("orv-music-decode");
  struct Case {
    const char* file;
    const char* sox;
  };
  // Two seconds each, at rates and channel counts other than the player's.
  const Case cases[] = {
      {"mono.wav", "-n -r 44100 -c 1 -b 16 mono.wav synth 2 sine 440"},
      {"song.flac", "-n -r 44100 -c 2 song.flac synth 2 sine 440"},
      {"song.ogg", "-n -r 44100 -c 2 song.ogg synth 2 sine 440"},
      {"song.aiff", "-n -r 22050 -c 2 -b 24 song.aiff synth 2 sine 440"},
  };
  for (const Case& c : cases) {
    const Bytes file = test::sox_file(dir, c.sox, c.file);
    if (file.empty()) GTEST_SKIP() << "sox could not write " << c.file;
    auto got = decode_all(song_bytes(file));
    ASSERT_TRUE(got.ok()) << c.file << ": " << got.error();
    const double seconds = static_cast<double>(got->size() / 2) / 48'000;
    EXPECT_NEAR(seconds, 2.0, 0.03) << c.file;
  }
}

TEST(MusicSongDecode, WhatIsNoSongFailsWithAReason) {
  const std::string text = "these are the notes of the song, not its sound\n";
  const auto not_audio = decode_all(std::make_shared<const std::string>(text));
  ASSERT_FALSE(not_audio.ok());
  EXPECT_FALSE(not_audio.error().empty());
  const auto empty = decode_all(std::make_shared<const std::string>());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the song has no audio data");
}

TEST(MusicSongDecode, AStopEndsTheDecoding) {
  std::vector<int16_t> samples(2 * 48'000 * 4, 100);
  std::atomic<bool> stop{false};
  int64_t frames = 0;
  const Status status = decode_song(
      song_bytes(test::wav16(2, 48'000, samples)),
      [&](std::span<const int16_t> part) -> Status {
        frames += static_cast<int64_t>(part.size() / 2);
        stop.store(true);
        return {};
      },
      stop);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "stopped");
  EXPECT_LT(frames, 48'000 * 4);
}

TEST(MusicSongPcm, AppendedFramesReadBackFromANamelessFile) {
  TempDir dir("orv-music-pcm");
  auto made = SongPcm::create(dir.path(), 1000);
  ASSERT_TRUE(made.ok()) << made.error();
  SongPcm& pcm = **made;
  EXPECT_EQ(pcm.ready(), 0);
  std::vector<int16_t> first(2 * 600), second(2 * 400);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<int16_t>(i);
  for (size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<int16_t>(-1 - static_cast<int>(i));
  ASSERT_TRUE(pcm.append(first).ok());
  ASSERT_TRUE(pcm.append(second).ok());
  EXPECT_EQ(pcm.ready(), 1000);
  EXPECT_EQ(pcm.frames()[0], 0);
  EXPECT_EQ(pcm.frames()[2 * 600 - 1], 2 * 600 - 1);
  EXPECT_EQ(pcm.frames()[2 * 600], -1);
  EXPECT_EQ(pcm.frames()[2 * 1000 - 1], -800);
  pcm.read_ahead(0, 1000);

  // A song longer than its room fails and publishes nothing more.
  const std::vector<int16_t> more(2);
  EXPECT_FALSE(pcm.append(more).ok());
  EXPECT_EQ(pcm.ready(), 1000);
  // The cache has no name in the folder: nothing is left when the program ends.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(MusicSinkChoice, ByDescriptionOrNameElseThePartBeforeTheBracket) {
  const std::vector<MusicSink> sinks = {
      {"alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo", true},
      {"stage_b", "Stage B", false},
      {"usb_card", "Scarlett 2i2 (USB)", false},
  };
  struct Case {
    const char* chosen;
    std::optional<std::string> sink;
  };
  const Case cases[] = {
      {"Stage B", "stage_b"},
      {"stage_b", "stage_b"},
      {"Scarlett 2i2 USB Audio", "usb_card"},
      {"Speakers (Realtek(R) Audio)", std::nullopt},
      {"", std::nullopt},
      {"Stage", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_music_sink(c.chosen, sinks), c.sink) << c.chosen;
}

}  // namespace
}  // namespace orv
