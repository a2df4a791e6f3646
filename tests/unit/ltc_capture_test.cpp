// The capture callback of the LTC reader: frames and their age from the buffer's instants, the
// one-time loss report, the input level, the sample formats, and the bounded queue.
#include "ltc_decode/ltc_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ltc_test_signal.h"

namespace orv {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Drives the capture callback with synthetic timecode and a hand-run clock, so no sound device and
// no real waiting are involved. Samples go in buffer by buffer; decoded frames and loss reports
// come out through the message queue, while the level and the last callback time are kept in the
// shared stats. The context remembers the signal between buffers, so one that is to start afresh
// needs a new context. The last test uses the queue alone.
constexpr size_t kBuffer = 480;  // 10 ms at 48 kHz

struct CaptureRig {
  CaptureRig()
      : queue(std::make_shared<LtcMessageQueue>()),
        stats(std::make_shared<CaptureStats>()),
        ctx(queue, stats, start, 1, 0, 48000.0F) {}

  // Feeds mono samples in 10 ms buffers; the callback comes `delay` after each buffer's
  // capture (a negative delay: an untrusted timestamp).
  void feed(const std::vector<float>& samples, microseconds delay) {
    // The last buffer may be shorter. The clock moves on by what each buffer holds, 480 samples
    // being 480 * 1000000 / 48000 = 10000 microseconds, and carries on into the next call, so
    // silence fed later follows the signal without a gap.
    for (size_t at = 0; at < samples.size(); at += kBuffer) {
      const size_t n = std::min(kBuffer, samples.size() - at);
      const LtcInstant captured = clock;
      ltc_input_callback(ctx, samples.data() + at, n, captured + delay, captured, clock + delay);
      clock += microseconds(n * 1000000 / 48000);
    }
  }
  std::vector<LtcMessage> drain() {
    std::vector<LtcMessage> out;
    while (std::optional<LtcMessage> m = queue->try_pop()) out.push_back(*m);
    return out;
  }

  LtcInstant start = LtcInstant{} + std::chrono::hours(1);
  LtcInstant clock = start;
  std::shared_ptr<LtcMessageQueue> queue;
  std::shared_ptr<CaptureStats> stats;
  // Must stay the last member: members are built in declaration order, and this one is given the
  // queue, the stats and the start instant.
  LtcCaptureContext ctx;
};

TEST(LtcCapture, FramesCarryTheirAgeFromTheBufferInstants) {
  struct Case {
    const char* name;
    microseconds delay;
    bool trusted;
  };
  for (const Case& c : {Case{"trusted: 12 ms after the capture", microseconds(12000), true},
                        Case{"callback before the capture: untrusted", microseconds(-5000), false},
                        Case{"a whole second late: untrusted", microseconds(1200000), false}}) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    rig.feed(test::ltc_samples(250, 30), c.delay);
    const std::vector<LtcMessage> frames = rig.drain();
    // Fewer than the 30 encoded frames are required, as the decoder needs the opening ones to
    // lock.
    ASSERT_GE(frames.size(), 25U);
    for (const LtcMessage& m : frames) {
      EXPECT_FALSE(m.lost);
      const double offset = static_cast<double>(m.sample_pos % kBuffer);
      // A trusted delay counts from the buffer's first sample: a frame ending 40 samples in, 12 ms
      // after the capture, is 12 - 0.83 = 11.17 ms old. Otherwise the buffer is taken to end at
      // the callback, which gives (480 - 40) / 48000, or 9.17 ms, whatever the delay was.
      const double expected = c.trusted ? std::max(c.delay.count() / 1e6 - offset / 48000.0, 0.0)
                                        : (static_cast<double>(kBuffer) - offset) / 48000.0;
      EXPECT_NEAR(m.age, expected, 1e-9);
    }
    // Labels follow each other from 00:00:10:xx.
    EXPECT_EQ(frames.back().s * 25 + frames.back().f,
              frames.front().s * 25 + frames.front().f + frames.size() - 1);
    EXPECT_GT(rig.stats->level(), 0.1F);
    EXPECT_GT(rig.stats->last_callback_us.load(), 0U);
  }
}

TEST(LtcCapture, ALostSignalIsReportedOnceAndReArmedByTheNextFrame) {
  CaptureRig rig;
  const std::vector<float> silence(48000 / 2, 0.0F);
  rig.feed(test::ltc_samples(100, 20), microseconds(11000));
  std::vector<LtcMessage> first = rig.drain();
  ASSERT_FALSE(first.empty());
  const LtcMessage last_frame = first.back();

  rig.feed(silence, microseconds(11000));
  // Another half second of silence, in which a repeated report would show up.
  rig.feed(silence, microseconds(11000));
  std::vector<LtcMessage> lost = rig.drain();
  ASSERT_EQ(lost.size(), 1U) << "reported once";
  EXPECT_TRUE(lost[0].lost);
  // The loss report carries the position and label of the last frame read, not the place where the
  // loss was noticed.
  EXPECT_EQ(lost[0].sample_pos, last_frame.sample_pos);
  EXPECT_EQ(lost[0].f, last_frame.f);
  EXPECT_EQ(lost[0].s, last_frame.s);

  rig.feed(test::ltc_samples(400, 20), microseconds(11000));
  rig.feed(silence, microseconds(11000));
  std::vector<LtcMessage> again = rig.drain();
  ASSERT_GE(again.size(), 2U);
  EXPECT_FALSE(again.front().lost);
  EXPECT_TRUE(again.back().lost) << "the next frame re-armed the report";
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const LtcMessage& m) { return m.lost; }),
            1);
}

TEST(LtcCapture, UnsignedMidScaleIsSilenceAndOtherFormatsDecode) {
  struct Shared {
    std::shared_ptr<LtcMessageQueue> queue = std::make_shared<LtcMessageQueue>();
    std::shared_ptr<CaptureStats> stats = std::make_shared<CaptureStats>();
  };
  const std::vector<float> ltc = test::ltc_samples(250, 30);
  // Runs raw samples of any format through a new context with its own queue and stats, reading the
  // last channel, and returns the number of frames and the final level.
  auto run = [&](SampleFormat format, const void* data, size_t count, uint64_t channels) {
    Shared s;
    LtcCaptureContext ctx(s.queue, s.stats, LtcInstant{}, channels, channels - 1, 48000.0F);
    for (size_t at = 0; at < count; at += kBuffer * channels) {
      CaptureBuffer buffer;
      buffer.format = format;
      buffer.sample_count = std::min(kBuffer * channels, count - at);
      // The offset is in bytes while the position counts samples over all channels: the second
      // buffer of 16-bit stereo starts at 960 * 2 = 1920.
      buffer.data = static_cast<const char*>(data) + at * sample_format_size(format);
      buffer.capture_instant = LtcInstant{};
      buffer.callback_instant = LtcInstant{} + milliseconds(11);
      ltc_input_buffer(ctx, buffer);
    }
    size_t frames = 0;
    while (s.queue->try_pop()) ++frames;
    return std::make_pair(frames, s.stats->level());
  };

  // Unsigned samples have their zero in the middle of the range, 128 or 32768. Taken as they are,
  // they would give a level above the exact 0 expected below.
  const std::vector<uint8_t> u8_mid(48000, 128);
  const std::vector<uint16_t> u16_mid(48000, 32768);
  EXPECT_EQ(run(SampleFormat::U8, u8_mid.data(), u8_mid.size(), 1),
            std::make_pair(size_t{0}, 0.0F));
  EXPECT_EQ(run(SampleFormat::U16, u16_mid.data(), u16_mid.size(), 1),
            std::make_pair(size_t{0}, 0.0F));

  // LTC on the second of two channels, in 16-bit and 64-bit float samples.
  std::vector<int16_t> i16(ltc.size() * 2, 0);
  std::vector<double> f64(ltc.size() * 2, 0.0);
  for (size_t i = 0; i < ltc.size(); ++i) {
    // The first channel stays at zero, so reading the wrong channel would yield no frames.
    i16[i * 2 + 1] = static_cast<int16_t>(ltc[i] * 32767.0F);
    f64[i * 2 + 1] = ltc[i];
  }
  EXPECT_GE(run(SampleFormat::I16, i16.data(), i16.size(), 2).first, 25U);
  EXPECT_GE(run(SampleFormat::F64, f64.data(), f64.size(), 2).first, 25U);
  EXPECT_FALSE(ltc_format_supported(SampleFormat::I64));
  EXPECT_FALSE(ltc_format_supported(SampleFormat::U32));
  EXPECT_FALSE(ltc_format_supported(SampleFormat::U64));
}

TEST(LtcCapture, AFullQueueDropsNewMessagesInsteadOfWaiting) {
  LtcMessageQueue queue;
  size_t taken = 0;
  for (uint32_t i = 0; i < 300; ++i) {
    LtcMessage m;
    m.f = i;
    // A full queue has to refuse at once, since this loop has no reader that could make room.
    if (queue.try_push(m)) ++taken;
  }
  EXPECT_EQ(taken, LtcMessageQueue::kCapacity);
  for (uint32_t i = 0; i < LtcMessageQueue::kCapacity; ++i) {
    std::optional<LtcMessage> m = queue.try_pop();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->f, i) << "the first 256 wait, in order";
  }
  EXPECT_FALSE(queue.try_pop());
  queue.close_receiver();
  // The queue is empty by now, so the refusal comes from the closed receiver and not from a lack
  // of room.
  EXPECT_FALSE(queue.try_push(LtcMessage{})) << "nobody reads any more";
}

}  // namespace
}  // namespace orv
