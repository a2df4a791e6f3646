// LTC test signals made at test time: libltc's encoder (an independent implementation)
// for realistic audio, and a plain biphase-mark writer for exact, hand-made bit streams.
#pragma once

#include <ltc.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace orv::test {

struct EncodedFrame {
  std::uint32_t h = 0, m = 0, s = 0, f = 0;
  bool drop = false;
  std::uint64_t start = 0;  // first sample of the frame
  std::uint64_t end = 0;    // one past its last sample: where its final cell ends
};

struct LtcSignal {
  std::vector<float> samples;        // -1..1
  std::vector<EncodedFrame> frames;  // every frame whose end edge is in `samples`
};

struct LtcStart {
  unsigned char h = 0, m = 0, s = 0, f = 0;
};

// `count` frames from `start`, plus one trailing frame so that the last listed frame's
// closing edge is present. 29.97 encodes drop-frame labels.
inline LtcSignal encode_ltc(std::uint32_t rate, double fps, int count, LtcStart start = {}) {
  const bool drop = std::fabs(fps - 29.97) < 0.01;
  const LTC_TV_STANDARD tv = fps == 25.0   ? LTC_TV_625_50
                             : fps == 24.0 ? LTC_TV_FILM_24
                                           : LTC_TV_525_60;
  LTCEncoder* encoder = ltc_encoder_create(rate, fps, tv, LTC_USE_DATE);
  SMPTETimecode tc{};
  tc.years = 26;
  tc.months = 1;
  tc.days = 1;
  tc.hours = start.h;
  tc.mins = start.m;
  tc.secs = start.s;
  tc.frame = start.f;
  ltc_encoder_set_timecode(encoder, &tc);
  if (drop) {
    LTCFrame frame;
    ltc_encoder_get_frame(encoder, &frame);
    frame.dfbit = 1;
    ltc_encoder_set_frame(encoder, &frame);
  }
  LtcSignal signal;
  for (int i = 0; i <= count; ++i) {
    SMPTETimecode now{};
    ltc_encoder_get_timecode(encoder, &now);
    ltc_encoder_encode_frame(encoder);
    ltcsnd_sample_t* buffer = nullptr;
    const int length = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
    EncodedFrame frame{now.hours, now.mins, now.secs, now.frame, drop, signal.samples.size(), 0};
    for (int k = 0; k < length; ++k) {
      signal.samples.push_back((static_cast<float>(buffer[k]) - 128.0F) / 128.0F);
    }
    frame.end = signal.samples.size();
    if (i < count) signal.frames.push_back(frame);
    ltc_encoder_inc_timecode(encoder);
  }
  ltc_encoder_free(encoder);
  return signal;
}

// `count` frames of 25 fps LTC at `rate` Hz from frame number `first` (non-drop), cut where
// the last of them ends: the plain feed of the reader's tests.
inline std::vector<float> ltc_samples(std::uint64_t first, std::uint64_t count,
                                      std::uint32_t rate = 48000) {
  const LtcStart start{
      static_cast<unsigned char>(first / 90000), static_cast<unsigned char>(first / 1500 % 60),
      static_cast<unsigned char>(first / 25 % 60), static_cast<unsigned char>(first % 25)};
  LtcSignal signal = encode_ltc(rate, 25.0, static_cast<int>(count), start);
  signal.samples.resize(signal.frames.empty() ? 0 : signal.frames.back().end);
  return std::move(signal.samples);
}

struct ReferenceFrame {
  std::uint32_t h = 0, m = 0, s = 0, f = 0;
  std::int64_t off_end = 0;
  bool reverse = false;
};

// What libltc's own decoder reads from the same samples.
inline std::vector<ReferenceFrame> reference_decode(const std::vector<float>& samples,
                                                    double samples_per_frame) {
  LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(samples_per_frame), 64);
  std::vector<ReferenceFrame> out;
  std::vector<float> chunk;
  constexpr std::size_t kChunk = 1024;
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, samples.size() - at);
    chunk.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                 samples.begin() + static_cast<std::ptrdiff_t>(at + n));
    ltc_decoder_write_float(decoder, chunk.data(), n, static_cast<ltc_off_t>(at));
    LTCFrameExt ext;
    while (ltc_decoder_read(decoder, &ext) != 0) {
      SMPTETimecode tc{};
      ltc_frame_to_time(&tc, &ext.ltc, 0);
      out.push_back({tc.hours, tc.mins, tc.secs, tc.frame, ext.off_end, ext.reverse != 0});
    }
  }
  ltc_decoder_free(decoder);
  return out;
}

// Writes biphase-mark audio (+-amplitude square wave): a transition at every cell
// boundary, and one more in the middle of a 1. Cells may have any length in samples.
class BiphaseWriter {
 public:
  explicit BiphaseWriter(float amplitude = 0.5F) : amplitude_(amplitude) {}

  // Holds the current level for `length` samples (fractional lengths carry over).
  void hold(double length) {
    end_ += length;
    while (static_cast<double>(samples_.size()) < end_) samples_.push_back(level_ * amplitude_);
    level_ = -level_;
  }
  void bit(int value, double cell) {
    if (value != 0) {
      hold(cell / 2);
      hold(cell / 2);
    } else {
      hold(cell);
    }
  }
  // One 80-bit frame, bit 0 first.
  void frame(const std::array<int, 80>& bits, double cell) {
    for (int b : bits) bit(b, cell);
  }
  void silence(std::size_t count) {
    samples_.insert(samples_.end(), count, 0.0F);
    end_ = static_cast<double>(samples_.size());
  }
  std::vector<float>& samples() { return samples_; }
  std::size_t size() const { return samples_.size(); }

 private:
  std::vector<float> samples_;
  double end_ = 0.0;
  float level_ = 1.0F;
  float amplitude_;
};

// The 80 bits of a frame label, with BCD digits as given (so invalid digits can be made).
inline std::array<int, 80> ltc_bits(unsigned h, unsigned m, unsigned s, unsigned f,
                                    bool drop = false) {
  std::array<int, 80> bits{};
  auto put = [&](int first, int width, unsigned value) {
    for (int k = 0; k < width; ++k) bits[static_cast<std::size_t>(first + k)] = (value >> k) & 1U;
  };
  put(0, 4, f % 10);
  put(8, 2, f / 10);
  bits[10] = drop ? 1 : 0;
  put(16, 4, s % 10);
  put(24, 3, s / 10);
  put(32, 4, m % 10);
  put(40, 3, m / 10);
  put(48, 4, h % 10);
  put(56, 2, h / 10);
  put(64, 16, 0xBFFC);  // the sync word, bit 64 least significant
  return bits;
}

// The same label with a units digit forced above 9 (field: 0 frames, 1 seconds, 2 minutes,
// 3 hours).
inline std::array<int, 80> ltc_bits_bad_units(int field, unsigned units) {
  std::array<int, 80> bits = ltc_bits(1, 2, 3, 4);
  const int first = field * 16;
  for (int k = 0; k < 4; ++k) bits[static_cast<std::size_t>(first + k)] = (units >> k) & 1U;
  return bits;
}

// Linear-interpolation resampling: `speed` > 1 plays faster (fewer samples).
inline std::vector<float> change_speed(const std::vector<float>& in, double speed) {
  std::vector<float> out;
  for (double pos = 0.0; pos + 1.0 < static_cast<double>(in.size()); pos += speed) {
    const auto i = static_cast<std::size_t>(pos);
    const double t = pos - static_cast<double>(i);
    out.push_back(static_cast<float>(in[i] * (1.0 - t) + in[i + 1] * t));
  }
  return out;
}

}  // namespace orv::test
