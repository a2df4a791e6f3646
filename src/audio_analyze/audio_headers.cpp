/*
 * Walks the chunks of a WAV or AIFF buffer, collects the format fields and the position of the
 * samples, and maps them to one common description that read_sample can decode. Both parsers
 * follow the same path: check the file ids, visit chunks in file order, then accept only the
 * encodings the decoder handles. The payload is a view into the caller's buffer, cut to what is
 * really there, so a file with a truncated sample chunk can still be used. Every size comes from
 * the file, which is why the offsets are compared with the buffer length before anything is read.
 */
#include "audio_analyze/audio_headers.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/saturating.h"

namespace orv {
namespace {

// The array parameter accepts only four-character literals with their terminator, which matches
// the four bytes compared.
bool id_is(std::span<const uint8_t> bytes, uint64_t at, const char (&id)[5]) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, id, 4) == 0;
}

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The bytes are widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) {
  return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}
uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
uint64_t be64(const uint8_t* p) {
  return (static_cast<uint64_t>(be32(p)) << 32) | static_cast<uint64_t>(be32(p + 4));
}

// The payload [body, body + size) cut at the end of the buffer. Sizes come from the file: a sum
// that would wrap stands for "past the end" instead.
std::span<const uint8_t> clipped(std::span<const uint8_t> bytes, uint64_t body, uint64_t size) {
  const uint64_t end = std::min<uint64_t>(add_saturating(body, size), bytes.size());
  // A body that begins beyond the buffer gives an empty view instead of an invalid subspan. With
  // 100 bytes, body 44 and size 200, the view holds the last 56.
  const uint64_t start = std::min<uint64_t>(body, end);
  return bytes.subspan(start, end - start);
}

// The 80-bit IEEE 754 extended value AIFF stores its sample rate in.
double extended_to_double(const uint8_t* p) {
  const bool negative = (p[0] & 0x80) != 0;
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  const uint64_t mantissa = be64(p + 2);
  if (exponent == 0 && mantissa == 0) return 0.0;
  // The exponent bias is 16383, and the mantissa is an integer with 63 bits below its leading one,
  // hence 16446. For 44100 Hz the exponent is 16398 and the mantissa 44100 * 2^48, so the scaling
  // by 2^-48 gives 44100.
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
  return negative ? -value : value;
}

}  // namespace

std::optional<PcmFormat> parse_wav(std::span<const uint8_t> bytes) {
  // Twelve bytes of file header plus one chunk header of eight is the least that can be parsed.
  if (bytes.size() < 20) return std::nullopt;
  const bool rf64 = id_is(bytes, 0, "RF64");
  if (!rf64 && !id_is(bytes, 0, "RIFF")) return std::nullopt;
  if (!id_is(bytes, 8, "WAVE")) return std::nullopt;

  const uint64_t length = bytes.size();
  bool have_fmt = false;
  uint16_t tag = 0, channels = 0, block_align = 0, bits = 0;
  uint32_t sample_rate = 0;
  std::optional<uint64_t> ds64_data_size;
  std::optional<std::span<const uint8_t>> payload;

  uint64_t offset = 12;
  while (offset + 8 <= length) {
    const uint8_t* header = bytes.data() + offset;
    const uint32_t size_field = le32(header + 4);
    const uint64_t body = offset + 8;
    const bool is_data = std::memcmp(header, "data", 4) == 0;

    uint64_t size = size_field;
    // In RF64 a size field of all ones means the real 64-bit size is in the ds64 chunk, which must
    // have come earlier to be used here. Without it the data is taken to reach the end of the
    // file.
    if (rf64 && is_data && size_field == 0xFFFFFFFFu) {
      size = ds64_data_size ? *ds64_data_size : length - body;
    }

    if (std::memcmp(header, "ds64", 4) == 0) {
      // The data size is the second 64-bit field of the chunk, after the size of the whole file.
      if (body + 16 <= length) ds64_data_size = le64(bytes.data() + body + 8);
    } else if (std::memcmp(header, "fmt ", 4) == 0) {
      if (body + 16 > length) return std::nullopt;
      const uint8_t* fmt = bytes.data() + body;
      tag = le16(fmt);
      channels = le16(fmt + 2);
      sample_rate = le32(fmt + 4);
      block_align = le16(fmt + 12);
      bits = le16(fmt + 14);
      if (tag == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the plain format tag.
        tag = body + 26 <= length ? le16(fmt + 24) : 1;
      }
      have_fmt = true;
    } else if (is_data) {
      payload = clipped(bytes, body, size);
      // Once both parts are known the rest of the file is not needed. If the data came before the
      // format, the walk continues, and a later data chunk would replace this payload.
      if (have_fmt) break;
    }

    // Ends the walk before the addition below could wrap around with a huge 64-bit size. A data
    // chunk that claims too much has already been clipped and stored.
    if (size > length) break;
    // Chunks are padded to an even length: a size of 5 moves the offset by 6 bytes past the body.
    offset = body + size + (size & 1);
  }

  if (!have_fmt || !payload) return std::nullopt;
  if (sample_rate == 0 || channels == 0) return std::nullopt;

  SampleEncoding encoding;
  // Tag 1 is integer PCM and tag 3 is IEEE float. WAV stores 8-bit samples unsigned and the wider
  // integers signed.
  if (tag == 1 && bits == 8) {
    encoding = SampleEncoding::integer(8, false, false);
  } else if (tag == 1 && (bits == 16 || bits == 24 || bits == 32)) {
    encoding = SampleEncoding::integer(bits, true, false);
  } else if (tag == 3 && (bits == 32 || bits == 64)) {
    encoding = SampleEncoding::floating(bits, false);
  } else {
    return std::nullopt;
  }

  PcmFormat format;
  format.data = *payload;
  // A missing block align is derived: 2 channels of 24 bits give 6 bytes. A nonzero one is passed
  // on as stored, and readable_pcm_format rejects it when it is too small.
  format.block_align = block_align != 0 ? block_align : static_cast<uint32_t>(channels) * bits / 8;
  format.sample_rate = sample_rate;
  format.channels = channels;
  format.encoding = encoding;
  return format;
}

std::optional<PcmFormat> parse_aiff(std::span<const uint8_t> bytes) {
  if (bytes.size() < 20) return std::nullopt;
  if (!id_is(bytes, 0, "FORM")) return std::nullopt;
  const bool aifc = id_is(bytes, 8, "AIFC");
  if (!aifc && !id_is(bytes, 8, "AIFF")) return std::nullopt;

  const uint64_t length = bytes.size();
  bool have_comm = false;
  uint16_t channels = 0, bits = 0;
  double rate = 0.0;
  char compression[4] = {'N', 'O', 'N', 'E'};
  std::optional<std::span<const uint8_t>> payload;

  uint64_t offset = 12;
  while (offset + 8 <= length) {
    const uint8_t* header = bytes.data() + offset;
    const uint64_t size = be32(header + 4);
    const uint64_t body = offset + 8;
    // The size is a 32-bit field held in 64 bits, so this sum does not wrap; the end is then
    // limited to the buffer.
    const uint64_t chunk_end = std::min(body + size, length);

    if (std::memcmp(header, "COMM", 4) == 0) {
      // The 18 bytes are channels (2), frame count (4), bits (2) and the extended rate (10). The
      // frame count is not used, since the number of frames follows from the payload size.
      if (body + 18 > length) return std::nullopt;
      const uint8_t* comm = bytes.data() + body;
      channels = be16(comm);
      bits = be16(comm + 6);
      rate = extended_to_double(comm + 8);
      std::memcpy(compression, "NONE", 4);
      // Only AIFF-C has a compression type after the common fields; if it is cut off, the data
      // counts as uncompressed.
      if (aifc && body + 22 <= length) std::memcpy(compression, comm + 18, 4);
      have_comm = true;
    } else if (std::memcmp(header, "SSND", 4) == 0) {
      if (body + 4 > length) return std::nullopt;
      // The chunk body begins with two 32-bit fields, offset and block size, and the samples start
      // offset bytes after them. With a body at 54 and an offset of 0 they start at 62. The limit
      // keeps a large offset from passing the chunk end, which then gives an empty payload.
      const uint64_t start = std::min(body + 8 + be32(bytes.data() + body), chunk_end);
      payload = bytes.subspan(start, chunk_end - start);
    }

    // There is no early exit, because COMM may also come after SSND.
    offset = body + size + (size & 1);
  }

  // A tiny positive rate passes this test and can still round to 0 below.
  if (!have_comm || !payload || channels == 0 || !(rate > 0.0)) return std::nullopt;

  auto compression_is = [&](const char(&id)[5]) { return std::memcmp(compression, id, 4) == 0; };
  // Sizes such as 12 or 20 bits are refused for integer data. The float types do not consult this
  // field: their width follows from the compression type alone.
  const bool whole_bytes = bits == 8 || bits == 16 || bits == 24 || bits == 32;
  SampleEncoding encoding;
  if (compression_is("NONE") && whole_bytes) {
    encoding = SampleEncoding::integer(bits, true, true);
  } else if (compression_is("sowt") && whole_bytes && bits != 8) {
    // "sowt" is the little-endian variant, while "NONE" and "twos" are big-endian.
    encoding = SampleEncoding::integer(bits, true, false);
  } else if (compression_is("twos") && (bits == 8 || bits == 16)) {
    encoding = SampleEncoding::integer(bits, true, true);
  } else if (compression_is("fl32") || compression_is("FL32")) {
    encoding = SampleEncoding::floating(32, true);
  } else if (compression_is("fl64") || compression_is("FL64")) {
    encoding = SampleEncoding::floating(64, true);
  } else {
    return std::nullopt;
  }

  PcmFormat format;
  format.data = *payload;
  format.channels = channels;
  format.encoding = encoding;
  format.block_align = static_cast<uint64_t>(channels) * encoding.width();
  const double rounded = std::round(rate);
  // Converting a double outside the range of uint32_t is undefined, so large rates, including an
  // infinite one from a huge exponent, are capped first.
  format.sample_rate = rounded >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(rounded);
  return format;
}

// Integers are scaled by a power of two that maps the most negative value to -1. The caller must
// have checked that the whole sample lies in the buffer.
float read_sample(const uint8_t* p, const SampleEncoding& encoding) {
  const bool be = encoding.big_endian;
  if (encoding.is_float) {
    if (encoding.bits == 64) {
      const double value = std::bit_cast<double>(be ? be64(p) : le64(p));
      return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
    }
    const float value = std::bit_cast<float>(be ? be32(p) : le32(p));
    return std::isfinite(value) ? value : 0.0f;
  }
  switch (encoding.bits) {
    case 8:
      // Unsigned 8-bit audio has its silence at 128: 0 gives -1, 128 gives 0 and 255 gives
      // 0.9921875.
      if (!encoding.is_signed) return static_cast<float>(static_cast<int>(p[0]) - 128) * 0x1p-7f;
      return static_cast<float>(static_cast<int8_t>(p[0])) * 0x1p-7f;
    case 16:
      return static_cast<float>(static_cast<int16_t>(be ? be16(p) : le16(p))) * 0x1p-15f;
    case 24: {
      // The three bytes fill the low 24 bits. Shifting them to the top and back copies the sign
      // bit down, so 0xFFFFFF becomes -1 and not 16777215.
      const uint32_t raw = be ? (static_cast<uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]
                              : (static_cast<uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
      // Sign-extend from 24 bits.
      const int32_t value = static_cast<int32_t>(raw << 8) >> 8;
      return static_cast<float>(value) * 0x1p-23f;
    }
    default:
      // The parsers let only 32-bit integers reach this case. A double holds them exactly, so
      // rounding happens once, in the final conversion to float.
      return static_cast<float>(static_cast<double>(static_cast<int32_t>(be ? be32(p) : le32(p))) *
                                0x1p-31);
  }
}

}  // namespace orv
