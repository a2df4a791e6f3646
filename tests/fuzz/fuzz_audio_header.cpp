// libFuzzer target: the WAV and AIFF header readers on arbitrary bytes. Besides running clean
// under the sanitizers, every format they yield must keep its payload inside the buffer, have
// channels, and have samples that read without touching anything past the payload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audio_analyze/audio_headers.h"

namespace {

void check(std::span<const uint8_t> bytes, const std::optional<orv::PcmFormat>& format) {
  if (!format) return;
  const uint8_t* end = bytes.data() + bytes.size();
  if (format->data.data() < bytes.data() || format->data.data() + format->data.size() > end) {
    __builtin_trap();
  }
  if (format->channels == 0) __builtin_trap();
  const size_t width = format->encoding.width();
  if (width != 1 && width != 2 && width != 3 && width != 4 && width != 8) __builtin_trap();
  // Read the first samples that lie wholly inside the payload.
  size_t visited = 0;
  for (size_t at = 0; at + width <= format->data.size() && visited < 64; at += width, ++visited) {
    (void)orv::read_sample(format->data.data() + at, format->encoding);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  check(bytes, orv::parse_wav(bytes));
  check(bytes, orv::parse_aiff(bytes));
  return 0;
}
