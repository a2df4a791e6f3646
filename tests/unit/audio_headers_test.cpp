// Reading WAV, RF64, AIFF and AIFF-C headers in memory, and single samples.
#include "audio_analyze/audio_headers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio_test_files.h"

namespace orv {
namespace {

using test::aiff_file;
using test::Bytes;
using test::comm_body;
using test::fmt_body;
using test::pcm16;
using test::ssnd_body;
using test::TempDir;
using test::wav_file;

// Values every sample width holds exactly, so any conversion sox makes without dither keeps them.
const std::vector<float> kExactSamples = {0.0f, 0.5f, -0.25f, -1.0f, 0.75f, -0.5078125f};

// The format the callers would read: WAV first, AIFF only when that yields nothing.
std::optional<PcmFormat> parse_any(std::span<const uint8_t> bytes) {
  // An AIFF parse is tried only after the WAV parse returned nothing, so a file that both accepted
  // would count as WAV.
  auto format = parse_wav(bytes);
  return format ? format : parse_aiff(bytes);
}

// Decodes the payload in file order, channel by channel within each frame. The steps between
// frames come from block_align and those between channels from the sample width: in 16-bit stereo,
// frame 1 channel 1 starts at byte 1 * 4 + 1 * 2 = 6. The format must have a non-zero block_align,
// since it is the divisor.
std::vector<float> all_samples(const PcmFormat& format) {
  std::vector<float> out;
  const size_t width = format.encoding.width();
  // The integer division drops an incomplete last frame, so no sample is read across the end of
  // the payload.
  for (uint64_t f = 0; f < format.data.size() / format.block_align; ++f) {
    for (uint16_t c = 0; c < format.channels; ++c) {
      out.push_back(
          read_sample(format.data.data() + f * format.block_align + c * width, format.encoding));
    }
  }
  return out;
}

// sox writes the exact samples (stereo, 8000 Hz) in each format it supports.
class SoxFixtures : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The six values become 24 bytes of little-endian 32-bit floats,
  // three stereo frames, which the tests then convert as they need.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    Bytes raw;
    for (float v : kExactSamples) test::put_le(raw, std::bit_cast<uint32_t>(v), 4);
    test::write_file(dir_->path() / "in.raw", std::string(raw.begin(), raw.end()));
  }
  // The directory is held by a plain static pointer, so it has to be deleted here; no destructor
  // would do it.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Converts in.raw to one output format and returns the bytes of the file. Raw input has no
  // header, so its type, rate, channels and encoding must be spelled out before its name. The
  // options for the output go between the two file names. "-D" turns dither off, without which low
  // bits would be changed at random and the exact comparisons would fail.
  static Bytes make(const std::string& out_args, const std::string& out_name) {
    return test::sox_file(
        *dir_, "-D -t raw -r 8000 -c 2 -e floating-point -b 32 in.raw " + out_args + " " + out_name,
        out_name);
  }
  static TempDir* dir_;
};
TempDir* SoxFixtures::dir_ = nullptr;

TEST_F(SoxFixtures, EveryFormatGivesItsEncodingAndExactSamples) {
  struct Case {
    std::string args, name;
    // Says which parser must accept the file; the other one has to refuse it.
    bool is_wav;
    SampleEncoding encoding;
  };
  // The arguments of `integer` are bits, signedness and big-endian order; `floating` takes bits
  // and big-endian order. WAV rows are little-endian and AIFF rows big-endian, and 8-bit samples
  // are unsigned in WAV but signed in AIFF.
  const std::vector<Case> cases = {
      {"-b 8 -e unsigned-integer", "u8.wav", true, SampleEncoding::integer(8, false, false)},
      {"-b 16 -e signed-integer", "s16.wav", true, SampleEncoding::integer(16, true, false)},
      // sox writes 24- and 32-bit PCM as WAVE_FORMAT_EXTENSIBLE.
      {"-b 24 -e signed-integer", "s24.wav", true, SampleEncoding::integer(24, true, false)},
      {"-b 32 -e signed-integer", "s32.wav", true, SampleEncoding::integer(32, true, false)},
      {"-b 32 -e floating-point", "f32.wav", true, SampleEncoding::floating(32, false)},
      {"-b 64 -e floating-point", "f64.wav", true, SampleEncoding::floating(64, false)},
      {"-b 8 -e signed-integer", "s8.aiff", false, SampleEncoding::integer(8, true, true)},
      {"-b 16 -e signed-integer", "s16.aiff", false, SampleEncoding::integer(16, true, true)},
      {"-b 24 -e signed-integer", "s24.aiff", false, SampleEncoding::integer(24, true, true)},
      {"-b 32 -e signed-integer", "s32.aiff", false, SampleEncoding::integer(32, true, true)},
      {"-b 16 -e signed-integer -t aifc", "none16.aifc", false,
       SampleEncoding::integer(16, true, true)},
      {"-b 32 -e floating-point -t aifc", "fl32.aifc", false, SampleEncoding::floating(32, true)},
      {"-b 64 -e floating-point -t aifc", "fl64.aifc", false, SampleEncoding::floating(64, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = make(c.args, c.name);
    ASSERT_FALSE(file.empty());
    // Checked apart from parse_any, which would hide a WAV parser that accepts AIFF files.
    EXPECT_EQ(parse_wav(file).has_value(), c.is_wav);
    if (c.is_wav) {
      EXPECT_FALSE(parse_aiff(file).has_value());
    }
    const auto format = parse_any(file);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->encoding, c.encoding);
    EXPECT_EQ(format->sample_rate, 8000u);
    EXPECT_EQ(format->channels, 2);
    // Two channels, so 24-bit audio gives 2 * 3 = 6 bytes per frame.
    EXPECT_EQ(format->block_align, 2 * c.encoding.width());
    // Six samples times the width, 18 bytes for 24-bit. A larger size would mean that padding or a
    // following chunk was taken for sound.
    EXPECT_EQ(format->data.size(), kExactSamples.size() * c.encoding.width());
    // The payload is a view into the file's own bytes, not a copy, so `file` has to outlive
    // `format`.
    EXPECT_GE(format->data.data(), file.data());
    EXPECT_LE(format->data.data() + format->data.size(), file.data() + file.size());
    // Floats are compared exactly. Even the last value fits 8 bits: -0.5078125 is -65 / 128.
    EXPECT_EQ(all_samples(*format), kExactSamples);
  }
}

// sox does not write RF64: the 16-bit WAV is turned into one, with or without a "ds64" chunk.
TEST_F(SoxFixtures, Rf64DataSizeComesFromDs64OrRunsToTheEnd) {
  const Bytes wav = make("-b 16 -e signed-integer", "rf.wav");
  // The offsets below depend on this layout: 12 bytes of RIFF header, 24 of "fmt " chunk and 8 of
  // "data" header make 44. Six 16-bit samples make the other 12.
  ASSERT_EQ(wav.size(), 44u + 12);  // header, then "data" and 12 sample bytes
  const Bytes fmt_chunk(wav.begin() + 12, wav.begin() + 36);
  const Bytes samples(wav.begin() + 44, wav.end());
  // A complete chunk of 10 bytes after the sound. It is swallowed when the payload runs to the end
  // of the file, which makes that case visible in the size.
  const Bytes trailer = {'L', 'I', 'S', 'T', 2, 0, 0, 0, 'x', 'y'};

  // Puts the file together again with the given magic. Both 32-bit size fields, in the file header
  // and in the "data" chunk, are set to all ones, so the real size has to come from somewhere
  // else.
  auto build = [&](const std::string& magic, bool with_ds64) {
    Bytes out = test::to_bytes(magic);
    test::put_le(out, 0xFFFFFFFF, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    if (with_ds64) {
      // The chunk body is 8 + 8 + 8 + 4 = 28 bytes, matching the four fields written next.
      out.insert(out.end(), {'d', 's', '6', '4', 28, 0, 0, 0});
      test::put_le(out, 0xFFFFFFFF, 8);  // RIFF size
      // Deliberately less than the 12 bytes present: a payload of 8 proves that this field was
      // used.
      test::put_le(out, 8, 8);           // data size: two frames
      test::put_le(out, 0, 8);           // sample count
      test::put_le(out, 0, 4);           // table length
    }
    out.insert(out.end(), fmt_chunk.begin(), fmt_chunk.end());
    out.insert(out.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF});
    out.insert(out.end(), samples.begin(), samples.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
  };
  struct Case {
    std::string magic;
    bool with_ds64;
    // Either 8 from the "ds64" chunk or 12 + 10 = 22 for everything up to the end. The last row
    // has a "ds64" chunk too, but under the RIFF magic it must be ignored.
    size_t payload;
  };
  // RF64 takes the "ds64" size; without one, and in any RIFF file, the payload runs to the end.
  for (const auto& c : std::vector<Case>{{"RF64", true, 8},
                                         {"RF64", false, samples.size() + trailer.size()},
                                         {"RIFF", true, samples.size() + trailer.size()}}) {
    SCOPED_TRACE(c.magic + (c.with_ds64 ? " with ds64" : " without ds64"));
    const Bytes file = build(c.magic, c.with_ds64);
    const auto format = parse_wav(file);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->data.size(), c.payload);
    EXPECT_EQ(format->encoding, SampleEncoding::integer(16, true, false));
    // The shortest payload, 8 bytes, holds exactly four 16-bit samples, so index 3 exists in all
    // rows.
    EXPECT_EQ(all_samples(*format)[3], -1.0f);
  }
}

// sox writes AIFF-C only as "NONE" or float: "sowt" and "twos" are patched in.
TEST_F(SoxFixtures, AifcByteOrderCompressionsReadTheSameSamples) {
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    const std::string name = "none" + std::to_string(bits) + ".aifc";
    Bytes file = make("-b " + std::to_string(bits) + " -e signed-integer -t aifc", name);
    const auto none = parse_aiff(file);
    ASSERT_TRUE(none.has_value());
    const size_t width = none->encoding.width();
    // Turned into an offset because the view points into `file`; the patched copies have the same
    // layout, so the offset holds for them as well.
    const auto payload_at = static_cast<size_t>(none->data.data() - file.data());
    const size_t payload_size = none->data.size();
    // The "- 1" leaves out the literal's terminating zero, which need not follow the tag in the
    // file. If nothing is found the result is file.size(), which the next check catches.
    const auto compression_at = static_cast<size_t>(
        std::search(file.begin(), file.end(), std::begin("NONE"), std::end("NONE") - 1) -
        file.begin());
    ASSERT_LT(compression_at, file.size());

    Bytes twos = file;
    // Replaces the four-byte tag alone. "twos" is big-endian like "NONE", so the sample bytes can
    // stay as they are.
    std::memcpy(twos.data() + compression_at, "twos", 4);
    const auto twos_format = parse_aiff(twos);
    EXPECT_EQ(twos_format.has_value(), bits == 16);  // "twos" is 8 or 16 bits only
    if (twos_format) {
      EXPECT_EQ(all_samples(*twos_format), kExactSamples);
    }

    Bytes sowt = file;
    std::memcpy(sowt.data() + compression_at, "sowt", 4);
    // "sowt" is little-endian, so the bytes of each sample are turned round to keep its value: 0.5
    // in 16 bits goes from 40 00 to 00 40. The loop condition admits whole samples only and leaves
    // the bytes after the payload alone.
    for (size_t at = payload_at; at + width <= payload_at + payload_size; at += width) {
      std::reverse(sowt.begin() + static_cast<std::ptrdiff_t>(at),
                   sowt.begin() + static_cast<std::ptrdiff_t>(at + width));
    }
    const auto sowt_format = parse_aiff(sowt);
    ASSERT_TRUE(sowt_format.has_value());
    // The tag alone changes the byte order in the result; the container is still AIFF-C.
    EXPECT_EQ(sowt_format->encoding, SampleEncoding::integer(bits, true, false));
    EXPECT_EQ(all_samples(*sowt_format), kExactSamples);
  }
}

// Every prefix of every kind of file parses without reading outside the buffer (the sanitizer
// build catches a stray read: each prefix is copied into a buffer of exactly its size), and any
// payload found lies inside it.
TEST_F(SoxFixtures, TruncatedFilesNeverReadPastTheEnd) {
  // One plain and one float file of each family, so the cuts fall in different header layouts.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"-b 24 -e signed-integer", "t24.wav"},
      {"-b 64 -e floating-point", "t64.wav"},
      {"-b 16 -e signed-integer", "t16.aiff"},
      {"-b 32 -e floating-point -t aifc", "tf32.aifc"}};
  for (const auto& [args, name] : files) {
    const Bytes whole = make(args, name);
    ASSERT_FALSE(whole.empty());
    // Starts with the empty buffer and stops one byte short of the whole file.
    for (size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE(name + " cut to " + std::to_string(size));
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      const auto format = parse_any(cut);
      // Finding no format is a correct answer for a prefix; the checks below apply to those that
      // do yield one.
      if (!format) continue;
      EXPECT_LE(format->data.data() + format->data.size(), cut.data() + cut.size());
      EXPECT_NE(format->channels, 0);
    }
  }
}

TEST(WavHeader, ChunkWalkEdgeCases) {
  // In order: format tag, channels, sample rate, block align and bits, so this is 16-bit mono PCM
  // at 8000 Hz.
  const Bytes fmt16 = fmt_body(1, 1, 8000, 2, 16);
  const Bytes two_frames = pcm16({1000, -1000});
  // Differs from `two_frames` in both length and content, so the comparison at the end tells which
  // "data" chunk was taken.
  const Bytes other = pcm16({5, 6, 7});
  struct Case {
    std::string name;
    Bytes file;
    std::optional<Bytes> payload;  // nothing: no format
  };
  // The body has 15 bytes, an odd number, so the chunk is followed by a pad byte. With that still
  // in place a reader could find 16 bytes there.
  Bytes fmt_cut = wav_file({{"data", two_frames}, {"fmt ", Bytes(fmt16.begin(), fmt16.end() - 1)}});
  fmt_cut.pop_back();  // the pad byte: the "fmt " body now ends one byte short of 16
  // A third value in a chunk is the size it declares, here 1000 over 4 real bytes. After "fmt "
  // such a chunk is cut to what the file holds. Before "fmt " the walk steps over the declared
  // size, lands beyond the file and never reaches the format. Of several "data" chunks the last
  // before "fmt " counts, but after it the first one does.
  const std::vector<Case> cases = {
      {"plain", wav_file({{"fmt ", fmt16}, {"data", two_frames}}), two_frames},
      {"data before fmt, the last one wins",
       wav_file({{"data", other}, {"data", two_frames}, {"fmt ", fmt16}}), two_frames},
      {"the first data after fmt ends the walk",
       wav_file({{"fmt ", fmt16}, {"data", two_frames}, {"data", other}}), two_frames},
      {"odd chunk then pad byte",
       wav_file({{"JUNK", {1, 2, 3}}, {"fmt ", fmt16}, {"data", two_frames}}), two_frames},
      {"data size past the end is cut", wav_file({{"fmt ", fmt16}, {"data", two_frames, 1000}}),
       two_frames},
      {"data before fmt larger than the file ends the walk",
       wav_file({{"data", two_frames, 1000}, {"fmt ", fmt16}}), std::nullopt},
      {"fmt cut short, even after a payload", fmt_cut, std::nullopt},
      {"no data", wav_file({{"fmt ", fmt16}}), std::nullopt},
      {"no fmt", wav_file({{"data", two_frames}}), std::nullopt},
      {"not WAVE",
       test::chunked_file("RIFF", "AVI ", {{"fmt ", fmt16}, {"data", two_frames}}, false),
       std::nullopt},
      {"shorter than 20 bytes", test::to_bytes("RIFF\0\0\0\0WAVEfmt "), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto format = parse_wav(c.file);
    ASSERT_EQ(format.has_value(), c.payload.has_value());
    if (format) {
      EXPECT_EQ(Bytes(format->data.begin(), format->data.end()), *c.payload);
    }
  }
}

TEST(WavHeader, FormatFieldsDecideTheEncoding) {
  struct Case {
    std::string name;
    Bytes fmt;
    std::optional<SampleEncoding> encoding;
    // Stays 0 in rows that expect no format, where it is not compared.
    uint64_t block_align = 0;
  };
  // Builds an extensible body for two channels whose real format tag sits in the sub-format field.
  // Block align is written as 0, so the expected 8 is computed as 2 channels times 4 bytes.
  auto extensible = [](uint16_t sub_tag, uint16_t bits, bool cut_before_subformat) {
    Bytes body = fmt_body(0xFFFE, 2, 8000, 0, bits);
    test::put_le(body, 22, 2);    // extension size
    test::put_le(body, bits, 2);  // valid bits
    test::put_le(body, 3, 4);     // channel mask
    // Left out, the body ends right after the channel mask, at 16 + 2 + 2 + 4 = 24 bytes. The
    // parser then has no sub-tag to read and takes plain PCM, although the row asks for tag 3.
    if (!cut_before_subformat) test::put_le(body, sub_tag, 2);
    return body;
  };
  // A block align of 0 is replaced by channels times width, 3 * 3 = 9. Any other value is kept: 3
  // stays 3 even though two 16-bit channels fill 4 bytes.
  const std::vector<Case> cases = {
      {"12-bit PCM", fmt_body(1, 1, 8000, 2, 12), std::nullopt},
      {"20-bit PCM", fmt_body(1, 1, 8000, 3, 20), std::nullopt},
      {"16-bit float", fmt_body(3, 1, 8000, 2, 16), std::nullopt},
      {"ADPCM", fmt_body(2, 1, 8000, 2, 16), std::nullopt},
      {"no channels", fmt_body(1, 0, 8000, 2, 16), std::nullopt},
      {"rate 0", fmt_body(1, 1, 0, 2, 16), std::nullopt},
      {"block align 0 is computed", fmt_body(1, 3, 8000, 0, 24),
       SampleEncoding::integer(24, true, false), 9},
      {"block align kept as written", fmt_body(1, 2, 8000, 3, 16),
       SampleEncoding::integer(16, true, false), 3},
      {"extensible float", extensible(3, 32, false), SampleEncoding::floating(32, false), 8},
      {"extensible cut before the sub-format is PCM", extensible(3, 32, true),
       SampleEncoding::integer(32, true, false), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "fmt " chunk is last so that a short extensible body really ends the buffer.
    const auto format = parse_wav(wav_file({{"data", pcm16({1, 2, 3, 4})}, {"fmt ", c.fmt}}));
    ASSERT_EQ(format.has_value(), c.encoding.has_value());
    if (!format) continue;
    EXPECT_EQ(format->encoding, *c.encoding);
    EXPECT_EQ(format->block_align, c.block_align);
  }
}

TEST(AiffHeader, ChunksAndRates) {
  // Two 16-bit mono samples. Their values are not checked here, just how many bytes remain in the
  // payload.
  const Bytes sound = {0x12, 0x34, 0x56, 0x78};
  struct Case {
    std::string name;
    Bytes file;
    std::optional<uint32_t> sample_rate;  // nothing: no format
    size_t payload = 0;
  };
  // Rates are 80-bit extended floats: a sign and 15-bit exponent, then a 64-bit mantissa. 0x3FFD
  // is 16381, less the bias of 16383 is -2, and the mantissa is 1.0, so the value is 2^-2.
  const Bytes quarter = {0x3F, 0xFD, 0x80, 0, 0, 0, 0, 0, 0, 0};  // 0.25
  // The top bit is the sign. The exponent 0x400E gives 2^15, and with the mantissa 0xAC44 the
  // value is -44100.
  const Bytes negative = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  // The largest exponent a finite value can have, far beyond what 32 bits can hold.
  const Bytes huge = {0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0};
  const Bytes comm8000 = comm_body(1, 16, test::kRate8000);
  Bytes offset_cut = aiff_file({{"COMM", comm_body(1, 16, test::kRate44100)}});
  // The chunk declares 8 bytes but the file ends after 2, in the middle of the 4-byte offset
  // field.
  offset_cut.insert(offset_cut.end(), {'S', 'S', 'N', 'D', 0, 0, 0, 8, 0, 0});
  // The rate is judged before it is rounded: 0.25 is positive and accepted although it ends up as
  // 0, while a true zero or a negative rate gives no format. An offset of 2 leaves 4 - 2 = 2
  // bytes; one of 99 lies past the chunk and gives an empty payload, which is still a valid
  // format. The two chunks may come in either order.
  const std::vector<Case> cases = {
      {"44100",
       aiff_file({{"COMM", comm_body(1, 16, test::kRate44100)}, {"SSND", ssnd_body(sound)}}), 44100,
       4},
      {"SSND before COMM",
       aiff_file({{"SSND", ssnd_body(sound)}, {"COMM", comm_body(1, 16, test::kRate8000)}}), 8000,
       4},
      {"offset skips sound bytes",
       aiff_file({{"COMM", comm_body(1, 16, test::kRate8000)}, {"SSND", ssnd_body(sound, 2)}}),
       8000, 2},
      {"offset past the chunk gives an empty payload",
       aiff_file({{"COMM", comm_body(1, 16, test::kRate8000)}, {"SSND", ssnd_body(sound, 99)}}),
       8000, 0},
      {"rate 0.25 rounds to 0",
       aiff_file({{"COMM", comm_body(1, 16, quarter)}, {"SSND", ssnd_body(sound)}}), 0, 4},
      {"rate beyond 32 bits is clamped",
       aiff_file({{"COMM", comm_body(1, 16, huge)}, {"SSND", ssnd_body(sound)}}), UINT32_MAX, 4},
      {"negative rate",
       aiff_file({{"COMM", comm_body(1, 16, negative)}, {"SSND", ssnd_body(sound)}}), std::nullopt},
      {"zero rate",
       aiff_file({{"COMM", comm_body(1, 16, Bytes(10, 0))}, {"SSND", ssnd_body(sound)}}),
       std::nullopt},
      {"no channels",
       aiff_file({{"COMM", comm_body(0, 16, test::kRate8000)}, {"SSND", ssnd_body(sound)}}),
       std::nullopt},
      {"12 bits",
       aiff_file({{"COMM", comm_body(1, 12, test::kRate8000)}, {"SSND", ssnd_body(sound)}}),
       std::nullopt},
      {"no SSND", aiff_file({{"COMM", comm_body(1, 16, test::kRate8000)}}), std::nullopt},
      {"no COMM", aiff_file({{"SSND", ssnd_body(sound)}}), std::nullopt},
      {"COMM cut short",
       aiff_file(
           {{"SSND", ssnd_body(sound)}, {"COMM", Bytes(comm8000.begin(), comm8000.end() - 2)}}),
       std::nullopt},
      {"SSND offset field cut short", offset_cut, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto format = parse_aiff(c.file);
    ASSERT_EQ(format.has_value(), c.sample_rate.has_value());
    if (!format) continue;
    EXPECT_EQ(format->sample_rate, *c.sample_rate);
    EXPECT_EQ(format->data.size(), c.payload);
    EXPECT_EQ(format->encoding, SampleEncoding::integer(16, true, true));
  }
}

TEST(AiffHeader, CompressionAndBitsDecideTheEncoding) {
  struct Case {
    std::string form, compression;
    uint16_t bits;
    std::optional<SampleEncoding> encoding;
  };
  // The tag is compared with case, so "none" is refused where "NONE" would pass. For the float
  // tags the width comes from the tag itself and the bits field is ignored, as the rows with 7 and
  // 0 bits show. For "sowt" and "twos" the bits decide whether the pair is allowed at all.
  const std::vector<Case> cases = {
      {"AIFF", "sowt", 16, SampleEncoding::integer(16, true, true)},  // AIFF has no compression
      {"AIFC", "", 24, SampleEncoding::integer(24, true, true)},      // absent: "NONE"
      {"AIFC", "sowt", 8, std::nullopt},
      {"AIFC", "twos", 8, SampleEncoding::integer(8, true, true)},
      {"AIFC", "twos", 24, std::nullopt},
      {"AIFC", "FL32", 7, SampleEncoding::floating(32, true)},
      {"AIFC", "FL64", 0, SampleEncoding::floating(64, true)},
      {"AIFC", "ulaw", 16, std::nullopt},
      {"AIFC", "none", 16, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form + " '" + c.compression + "' " + std::to_string(c.bits));
    const auto format =
        parse_aiff(aiff_file({{"SSND", ssnd_body(Bytes(16, 0))},
                              {"COMM", comm_body(2, c.bits, test::kRate8000, c.compression)}},
                             c.form));
    ASSERT_EQ(format.has_value(), c.encoding.has_value());
    if (!format) continue;
    EXPECT_EQ(format->encoding, *c.encoding);
    // Follows the encoding, not the bits field: "FL32" with 7 bits still gives 2 * 4 = 8.
    EXPECT_EQ(format->block_align, 2 * c.encoding->width());
  }
}

TEST(ReadSample, EveryEncodingScalesToUnitRange) {
  const float inf = std::numeric_limits<float>::infinity();
  // Writes the bit pattern of the float, so NaN and infinity reach the reader unchanged.
  const auto f32_le = [](float v) {
    Bytes out;
    test::put_le(out, std::bit_cast<uint32_t>(v), 4);
    return out;
  };
  const auto f64_be = [](double v) {
    Bytes out;
    test::put_be(out, std::bit_cast<uint64_t>(v), 8);
    return out;
  };
  struct Case {
    std::string name;
    Bytes bytes;
    SampleEncoding encoding;
    float value;
  };
  // Integers are divided by 2^(bits - 1) after unsigned ones are centred: 0xFF in 8 bits is (255 -
  // 128) / 128 = 0.9921875, and 24-bit FF FF FF is -1 / 2^23. The top code therefore stays just
  // below 1. Floats are not clamped, so 1.5 passes through. NaN and infinity in the file read as
  // 0, yet 1e300 is finite as a double and becomes infinite on narrowing to float, which is what
  // that row expects.
  const std::vector<Case> cases = {
      {"u8 0x00", {0x00}, SampleEncoding::integer(8, false, false), -1.0f},
      {"u8 0x80", {0x80}, SampleEncoding::integer(8, false, false), 0.0f},
      {"u8 0xFF", {0xFF}, SampleEncoding::integer(8, false, false), 0.9921875f},
      {"s8 0x80", {0x80}, SampleEncoding::integer(8, true, true), -1.0f},
      {"s16 0x8000", {0x00, 0x80}, SampleEncoding::integer(16, true, false), -1.0f},
      {"s16 0x7FFF", {0xFF, 0x7F}, SampleEncoding::integer(16, true, false), 0.999969482421875f},
      {"s16 big-endian", {0x40, 0x00}, SampleEncoding::integer(16, true, true), 0.5f},
      {"s24 little-endian min",
       {0x00, 0x00, 0x80},
       SampleEncoding::integer(24, true, false),
       -1.0f},
      {"s24 big-endian -1 code",
       {0xFF, 0xFF, 0xFF},
       SampleEncoding::integer(24, true, true),
       -0x1p-23f},
      {"s24 big-endian max",
       {0x7F, 0xFF, 0xFF},
       SampleEncoding::integer(24, true, true),
       1.0f - 0x1p-23f},
      {"s32 min", {0, 0, 0, 0x80}, SampleEncoding::integer(32, true, false), -1.0f},
      {"s32 big-endian", {0xC0, 0, 0, 0}, SampleEncoding::integer(32, true, true), -0.5f},
      {"f32 beyond full scale", f32_le(1.5f), SampleEncoding::floating(32, false), 1.5f},
      {"f32 NaN", f32_le(std::nanf("")), SampleEncoding::floating(32, false), 0.0f},
      {"f32 infinity", f32_le(-inf), SampleEncoding::floating(32, false), 0.0f},
      {"f64", f64_be(-0.125), SampleEncoding::floating(64, true), -0.125f},
      {"f64 infinity", f64_be(std::numeric_limits<double>::infinity()),
       SampleEncoding::floating(64, true), 0.0f},
      {"f64 beyond single range", f64_be(1e300), SampleEncoding::floating(64, true), inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact equality also works for the NaN row because the reader returns 0 there; a NaN result
    // would compare unequal to anything.
    EXPECT_EQ(read_sample(c.bytes.data(), c.encoding), c.value);
  }
}

}  // namespace
}  // namespace orv
