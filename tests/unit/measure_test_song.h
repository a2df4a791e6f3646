// A song for the offset measurement's tests, made by sox: plucked notes starting at irregular
// moments (a fixed seed picks the gaps and pitches), so that its onsets line up with a copy of
// itself at one lag only. sox runs in its repeatable mode: the same call gives the same bytes.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "audio_analyze/audio_headers.h"

extern char** environ;

namespace orv::test {

// Runs a program found on PATH and waits; its exit status, or -1.
inline int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have_sox() {
  return std::filesystem::exists("/usr/bin/sox");
}

// Writes at least `seconds` of the song as a 16-bit mono WAV at `rate` Hz; true when sox
// succeeded. Gaps between notes are 90..520 ms.
inline bool make_sox_song(const std::filesystem::path& path, uint32_t rate, double seconds,
                          uint32_t seed = 17) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> gap_ms(90, 520);
  std::uniform_int_distribution<int> pitch(0, 11);
  static const char* const kNotes[] = {"C3", "D3", "E3", "G3", "A3", "C4",
                                       "D4", "E4", "G4", "A4", "C5", "E5"};
  std::vector<std::string> args = {"sox", "-R", "-V1", "-n", "-r",         std::to_string(rate),
                                   "-c",  "1",  "-b",  "16", path.string()};
  double total = 0.0;
  bool first = true;
  while (total < seconds) {
    const double gap = gap_ms(random) / 1000.0;
    if (!first) args.emplace_back(":");
    first = false;
    args.insert(args.end(), {"synth", std::to_string(gap), "pluck", kNotes[pitch(random)]});
    total += gap;
  }
  return run_program(args) == 0;
}

// The samples of a mono or multi-channel WAV/AIFF file's `channel`, full scale -1..1.
inline std::vector<float> file_channel(std::span<const uint8_t> bytes, uint16_t channel = 0) {
  std::optional<PcmFormat> format = parse_wav(bytes);
  if (!format) format = parse_aiff(bytes);
  std::vector<float> out;
  if (!format || format->block_align == 0) return out;
  const size_t width = format->encoding.width();
  const size_t frames = format->data.size() / format->block_align;
  out.reserve(frames);
  for (size_t f = 0; f < frames; ++f) {
    out.push_back(read_sample(format->data.data() + f * format->block_align + channel * width,
                              format->encoding));
  }
  return out;
}

}  // namespace orv::test
