// Audio files for the header and analysis tests: made by sox into a temporary folder, or built
// chunk by chunk where sox cannot write the variant (RF64, sowt, broken headers).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace orv::test {

using Bytes = std::vector<uint8_t>;

inline Bytes to_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Runs sox with `args` (inputs and outputs named relative to `dir`); the file it wrote.
inline Bytes sox_file(const TempDir& dir, const std::string& args, const std::string& out_name) {
  const std::string command = "cd '" + dir.path().string() + "' && sox " + args + " 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return to_bytes(read_file(dir.path() / out_name));
}

inline void put_le(Bytes& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void put_be(Bytes& out, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Chunk {
  std::string id;
  Bytes body;
  std::optional<uint32_t> size;  // the size field when it should not match the body
};

// A RIFF/RF64 ("WAVE") or FORM ("AIFF"/"AIFC") file of the given chunks; odd bodies are padded.
inline Bytes chunked_file(const std::string& magic, const std::string& form,
                          const std::vector<Chunk>& chunks, bool big_endian) {
  Bytes out = to_bytes(magic);
  const auto put = [&](uint64_t v) { big_endian ? put_be(out, v, 4) : put_le(out, v, 4); };
  put(0);  // the form size is never read
  out.insert(out.end(), form.begin(), form.end());
  for (const auto& chunk : chunks) {
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    put(chunk.size.value_or(static_cast<uint32_t>(chunk.body.size())));
    out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.body.size() % 2 == 1) out.push_back(0);
  }
  return out;
}

inline Bytes wav_file(const std::vector<Chunk>& chunks, const std::string& magic = "RIFF") {
  return chunked_file(magic, "WAVE", chunks, false);
}
inline Bytes aiff_file(const std::vector<Chunk>& chunks, const std::string& form = "AIFF") {
  return chunked_file("FORM", form, chunks, true);
}

// The 16 bytes every "fmt " chunk starts with.
inline Bytes fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t block_align,
                      uint16_t bits) {
  Bytes out;
  put_le(out, tag, 2);
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, uint64_t{rate} * block_align, 4);
  put_le(out, block_align, 2);
  put_le(out, bits, 2);
  return out;
}

// A "COMM" body; `rate_bytes` is the 80-bit extended sample rate.
inline Bytes comm_body(uint16_t channels, uint16_t bits, const Bytes& rate_bytes,
                       const std::string& compression = "") {
  Bytes out;
  put_be(out, channels, 2);
  put_be(out, 0, 4);  // frame count, not read
  put_be(out, bits, 2);
  out.insert(out.end(), rate_bytes.begin(), rate_bytes.end());
  out.insert(out.end(), compression.begin(), compression.end());
  return out;
}

inline const Bytes kRate44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
inline const Bytes kRate8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};

// An "SSND" body: offset, block size, then the sound bytes.
inline Bytes ssnd_body(const Bytes& sound, uint32_t offset = 0) {
  Bytes out;
  put_be(out, offset, 4);
  put_be(out, 0, 4);
  out.insert(out.end(), sound.begin(), sound.end());
  return out;
}

// 16-bit little-endian samples, frames of `channels` interleaved values.
inline Bytes pcm16(const std::vector<int16_t>& samples) {
  Bytes out;
  for (int16_t s : samples) put_le(out, static_cast<uint16_t>(s), 2);
  return out;
}

// A plain 16-bit PCM WAV file.
inline Bytes wav16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  return wav_file({{"fmt ", fmt_body(1, channels, rate, static_cast<uint16_t>(channels * 2), 16)},
                   {"data", pcm16(samples)}});
}

}  // namespace orv::test
