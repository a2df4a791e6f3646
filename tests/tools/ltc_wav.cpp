// Writes linear timecode made by libltc (an independent encoder) as a 16-bit mono WAV file, for
// tests that play it into an audio device: the front end's end-to-end LTC test finds this
// program through ORV_LTC_WAV.
//
//   orv_ltc_wav --fps 25 --start 36250 --seconds 5 [--rate 48000] [--out file.wav]
//
// --start is the first frame's label as a frame count at the whole frame rate (36250 at 25 fps
// is 00:24:10:00); without --out, or with "-", the WAV goes to stdout.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../unit/ltc_test_signal.h"

namespace {

struct Options {
  double fps = 25.0;
  std::uint64_t start = 0;
  double seconds = 5.0;
  std::uint32_t rate = 48000;
  std::string out = "-";
};

int usage(const char* why) {
  std::fprintf(stderr,
               "orv_ltc_wav: %s\nusage: orv_ltc_wav --fps 24|25|29.97|30 --start FRAME "
               "--seconds S [--rate HZ] [--out FILE]\n",
               why);
  return 2;
}

bool parse_number(std::string_view text, double& value) {
  if (text.empty()) return false;
  const std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(value);
}

// The label of a frame count at a whole frame rate.
orv::test::LtcStart label_of(std::uint64_t frame, std::uint64_t whole_fps) {
  const std::uint64_t seconds = frame / whole_fps;
  return {static_cast<unsigned char>(seconds / 3600 % 24),
          static_cast<unsigned char>(seconds / 60 % 60), static_cast<unsigned char>(seconds % 60),
          static_cast<unsigned char>(frame % whole_fps)};
}

void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_u16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

std::vector<unsigned char> wav_of(const std::vector<float>& samples, std::uint32_t rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<unsigned char> out;
  out.reserve(44 + data_bytes);
  for (char c : std::string_view("RIFF")) out.push_back(static_cast<unsigned char>(c));
  put_u32(out, 36 + data_bytes);
  for (char c : std::string_view("WAVEfmt ")) out.push_back(static_cast<unsigned char>(c));
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, rate);
  put_u32(out, rate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  for (char c : std::string_view("data")) out.push_back(static_cast<unsigned char>(c));
  put_u32(out, data_bytes);
  for (float v : samples) {
    const auto sample = static_cast<std::int16_t>(std::lround(v * 32767.0F));
    put_u16(out, static_cast<std::uint16_t>(sample));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return usage("every option takes a value");
    const std::string_view value = argv[++i];
    double number = 0.0;
    if (name == "--out") {
      options.out = std::string(value);
    } else if (!parse_number(value, number)) {
      return usage("option values are numbers");
    } else if (name == "--fps") {
      options.fps = number;
    } else if (name == "--start" && number >= 0 && number == std::floor(number)) {
      options.start = static_cast<std::uint64_t>(number);
    } else if (name == "--seconds" && number > 0 && number <= 600) {
      options.seconds = number;
    } else if (name == "--rate" && number >= 8000 && number <= 192000) {
      options.rate = static_cast<std::uint32_t>(number);
    } else {
      return usage("unknown option or value out of range");
    }
  }
  const bool known_rate = options.fps == 24.0 || options.fps == 25.0 || options.fps == 30.0 ||
                          std::fabs(options.fps - 29.97) < 0.01;
  if (!known_rate) return usage("--fps is one of 24, 25, 29.97, 30");

  const auto whole_fps = static_cast<std::uint64_t>(std::lround(options.fps));
  const int count = static_cast<int>(std::lround(options.seconds * options.fps));
  orv::test::LtcSignal signal =
      orv::test::encode_ltc(options.rate, options.fps, count, label_of(options.start, whole_fps));
  // Cut where the last listed frame ends, so every frame of the file is whole.
  signal.samples.resize(signal.frames.empty() ? 0 : signal.frames.back().end);
  const std::vector<unsigned char> bytes = wav_of(signal.samples, options.rate);

  std::FILE* file = options.out == "-" ? stdout : std::fopen(options.out.c_str(), "wb");
  if (file == nullptr) {
    std::perror(options.out.c_str());
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = (file == stdout ? std::fflush(file) : std::fclose(file)) == 0;
  if (!written || !closed) {
    std::perror(options.out.c_str());
    return 1;
  }
  return 0;
}
