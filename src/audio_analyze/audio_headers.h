// Reading the headers of uncompressed WAV (RIFF and RF64) and AIFF/AIFF-C files held in memory,
// and turning one stored sample into a number. Pure functions: no I/O, no lock, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orv {

// How one sample is stored. `is_float` picks the kind: integer samples (8, 16, 24 or 32 bits,
// signed except for 8-bit WAV) or IEEE float samples (32 or 64 bits).
struct SampleEncoding {
  bool is_float = false;
  uint16_t bits = 16;
  bool is_signed = true;  // integer kind only
  bool big_endian = false;

  static constexpr SampleEncoding integer(uint16_t bits, bool is_signed, bool big_endian) {
    return SampleEncoding{false, bits, is_signed, big_endian};
  }
  static constexpr SampleEncoding floating(uint16_t bits, bool big_endian) {
    return SampleEncoding{true, bits, true, big_endian};
  }
  // Bytes one sample occupies.
  constexpr size_t width() const { return (static_cast<size_t>(bits) + 7) / 8; }

  friend bool operator==(const SampleEncoding&, const SampleEncoding&) = default;
};

// Where the samples of a parsed file lie and how they are laid out. `data` points into the
// buffer given to the parser and must not outlive it.
struct PcmFormat {
  std::span<const uint8_t> data;
  uint64_t block_align = 0;  // bytes from one frame (one sample per channel) to the next
  uint32_t sample_rate = 0;  // may be 0 for an AIFF file whose rate rounds to 0
  uint16_t channels = 0;     // never 0
  SampleEncoding encoding;
};

// The format of a WAV or RF64 file, or nothing for anything else, truncated or unsupported.
std::optional<PcmFormat> parse_wav(std::span<const uint8_t> bytes);

// The format of an AIFF or AIFF-C file, or nothing for anything else, truncated or unsupported.
std::optional<PcmFormat> parse_aiff(std::span<const uint8_t> bytes);

// One sample as a number: integers land in [-1, 1), floats pass unchanged except that an
// infinity or NaN gives 0. `sample_bytes` must hold at least `encoding.width()` bytes.
float read_sample(const uint8_t* sample_bytes, const SampleEncoding& encoding);

}  // namespace orv
