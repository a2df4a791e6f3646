// The scope's picture as a pure function of the buffer, the rate and the ages it is given: no
// clock, no thread, no sleeping.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "audio_probe/scope.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// The 10 ms age lies well inside the 400 ms limit, so a picture is shown unless a test sets
// `tap_age` otherwise. No time text is set, so `tc` stays empty until a test supplies one.
ScopeView fresh_view(const std::vector<float>& samples, uint64_t rate = 48000) {
  ScopeView view;
  view.samples = samples;
  view.sample_rate = rate;
  view.tap_age = 10ms;
  return view;
}

// The peak is 0.8, and tests below depend on it: one expects that level, another divides by it to
// reach its own amplitude. The phase is in radians; at 1 kHz and 48 kHz one sample is 2 pi / 48.
std::vector<float> sine(size_t count, double hz, double rate, double phase) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(
        0.8 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
  }
  return out;
}

TEST(ScopeAnalyse, TapOlderThan400MsShowsNoDataAndKeepsTheLabel) {
  const std::vector<float> signal = sine(6000, 1000.0, 48000.0, 0.0);
  struct Case {
    const char* name;
    std::optional<std::chrono::nanoseconds> tap_age;
    bool shown;
  };
  // The limit is inclusive: 400 ms still shows, 401 ms does not. A negative age, from a stamp
  // ahead of the clock, counts as fresh, while a missing age counts as stale.
  const Case cases[] = {
      {"never tapped", std::nullopt, false},
      {"401 ms ago", 401ms, false},
      {"400 ms ago", 400ms, true},
      {"tap stamped in the future", -5ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeView view = fresh_view(signal);
    view.tap_age = c.tap_age;
    const ScopeResult r = scope_analyse(view, "Monitor of Null Output");
    EXPECT_EQ(r.device, "Monitor of Null Output");
    EXPECT_FALSE(r.error);
    if (c.shown) {
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.wave.size(), 96U);
      EXPECT_GT(r.edges, 0.0F);
      // With 48 samples a period, sample 12 falls on the sine's top, so the sampled peak really
      // reaches 0.8.
      EXPECT_NEAR(r.level, 0.8F, 0.01F);
    } else {
      // A stale tap clears every measured value but raises no error; the device label checked
      // above is all that remains.
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.level, 0.0F);
      EXPECT_TRUE(r.wave.empty());
      EXPECT_EQ(r.edges, 0.0F);
    }
  }
}

TEST(ScopeAnalyse, Exactly96PairsEvenFromFewerSamples) {
  // The sizes sit around the places where the arithmetic changes: fewer samples than columns, one
  // either side of 96, exactly one 480-sample window, and one sample more than two windows.
  for (size_t h : {1U, 5U, 95U, 96U, 97U, 480U, 961U, 5000U}) {
    SCOPED_TRACE(h);
    std::vector<float> ramp(h);
    // The ramp starts at 0 and stays below 1, so it has no rise from negative to positive and
    // nothing to limit. For h = 1 it is a single zero, which must still give a full picture with
    // `ok` set.
    for (size_t i = 0; i < h; ++i) ramp[i] = static_cast<float>(i) / static_cast<float>(h + 1);
    const ScopeResult r = scope_analyse(fresh_view(ramp), "in");
    ASSERT_EQ(r.wave.size(), 96U);
    EXPECT_TRUE(r.ok);
  }
  // Five samples over 96 columns: column i shows sample floor(i * 5 / 96) alone.
  const std::vector<float> five = {-0.5F, -0.25F, 0.0F, 0.25F, 0.5F};
  const ScopeResult r = scope_analyse(fresh_view(five), "in");
  for (size_t i = 0; i < 96; ++i) {
    // Integer division picks the sample: column 19 gives 95 / 96 = 0, column 20 gives 100 / 96 =
    // 1, column 95 gives 475 / 96 = 4. Lowest and highest are equal because each column covers one
    // sample.
    const float x = five[i * 5 / 96];
    EXPECT_EQ(r.wave[i], std::make_pair(x, x)) << "column " << i;
  }
  EXPECT_EQ(r.level, 0.5F);
}

TEST(ScopeAnalyse, SteadySineKeepsItsPhaseFromPictureToPicture) {
  // Buffers of 6000 samples (more than two 480-sample windows) of a 1 kHz sine, 48 samples a
  // period, cut at different samples of the period: each picture starts at the rising zero
  // crossing, so all look the same.
  // Half a sample off, so that no sample lies on a zero.
  const double half = std::numbers::pi / 48.0;
  const ScopeResult first = scope_analyse(fresh_view(sine(6000, 1000.0, 48000.0, half)), "in");
  ASSERT_EQ(first.wave.size(), 96U);
  EXPECT_GT(first.wave.front().first, 0.0F) << "starts just after the crossing";
  // The first sample after the crossing is 0.8 * sin(pi / 48), about 0.052. A window starting one
  // sample late would begin at about 0.156 and break this bound; one sample early would begin
  // below zero.
  EXPECT_LT(first.wave.front().first, 0.11F);
  for (int shift : {7, 13, 30, 41}) {
    SCOPED_TRACE(shift);
    // The shift is a whole number of samples, so the same sample values recur in each buffer and
    // only rounding separates the pictures.
    const double phase = half + 2.0 * std::numbers::pi * shift / 48.0;
    const ScopeResult r = scope_analyse(fresh_view(sine(6000, 1000.0, 48000.0, phase)), "in");
    ASSERT_EQ(r.wave.size(), 96U);
    for (size_t i = 0; i < 96; ++i) {
      EXPECT_NEAR(r.wave[i].first, first.wave[i].first, 1e-4F) << "column " << i;
      EXPECT_NEAR(r.wave[i].second, first.wave[i].second, 1e-4F) << "column " << i;
    }
  }
}

TEST(ScopeAnalyse, NoRisingCrossingInTheSearchedRangeShowsFromHMinusW) {
  // 48 kHz: windows of 480. The only rising crossings lie outside the searched starts (h - w - 1
  // down to h - 2w + 1), or behind a NaN, which fails both tests.
  const size_t h = 3000;
  // With these sizes the searched starts run from 2519 down to 2041, and the fallback start h - w
  // is 2520.
  const size_t w = 480;
  struct Case {
    const char* name;
    std::vector<float> samples;
  };
  std::vector<float> falling(h);
  for (size_t i = 0; i < h; ++i) falling[i] = 0.9F - 1.8F * static_cast<float>(i) / h;
  std::vector<float> early_crossing(h, 0.5F);
  for (size_t i = 0; i < 100; ++i) early_crossing[i] = -0.5F;  // rises at 100: too old
  std::vector<float> crossing_in_last_window(h, -0.5F);
  // The rise is at 2530, past the last searched start. The fallback window therefore opens with
  // ten samples of -0.5.
  for (size_t i = h - w + 10; i < h; ++i) crossing_in_last_window[i] = 0.5F;  // too late
  std::vector<float> nan_before_rise(h, 0.5F);
  for (size_t i = 0; i < h - w - 200; ++i) nan_before_rise[i] = -0.5F;
  // The rise to 0.5 is at 2320, inside the range, but the sample before it (2319) is NaN.
  // Comparisons with NaN are false, so neither 2319 nor 2320 qualifies as a crossing.
  nan_before_rise[h - w - 201] = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{"falling", falling},
                        {"crossing too old", early_crossing},
                        {"crossing too late", crossing_in_last_window},
                        {"NaN before the rise", nan_before_rise}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopeResult r = scope_analyse(fresh_view(c.samples), "in");
    ASSERT_EQ(r.wave.size(), 96U);
    // 480 samples in 96 columns: five each, the first from h - w.
    const float first = c.samples[h - w];
    EXPECT_EQ(r.wave.front().second,
              std::max({c.samples[h - w], c.samples[h - w + 1], c.samples[h - w + 2],
                        c.samples[h - w + 3], c.samples[h - w + 4]}));
    EXPECT_LE(r.wave.front().first, first);
  }
  // With a rising crossing at h - w - 200 inside the range, the window starts there instead.
  std::vector<float> found(h);
  for (size_t i = 0; i < h; ++i) {
    // The slow fall after the rise tells the two starts apart: a window from 2320 peaks at exactly
    // 0.5, while one from h - w, 200 samples later, would peak near 0.48.
    found[i] = i < h - w - 200 ? -0.5F : 0.5F - 0.0001F * static_cast<float>(i - (h - w - 200));
  }
  const ScopeResult r = scope_analyse(fresh_view(found), "in");
  EXPECT_EQ(r.wave.front().second, 0.5F);
}

TEST(ScopeAnalyse, TimeTextNeedsFreshnessAndLooksLtcNeedsLevel) {
  struct Case {
    const char* name;
    float amplitude;
    std::optional<std::string_view> text;
    std::chrono::nanoseconds age;
    bool tc_shown;
    bool looks_ltc;
  };
  // The text's limit is exclusive, unlike the tap's: 399 ms shows and 400 ms does not. The two
  // quiet cases lie either side of the level needed for `looksLtc`, which does not affect whether
  // the text is shown.
  const Case cases[] = {
      {"peak 0.004, fresh text", 0.004F, "01:02:03:04", 10ms, true, false},
      {"peak 0.006, fresh text", 0.006F, "01:02:03:04", 10ms, true, true},
      {"loud, text 399 ms old", 0.5F, "01:02:03:04", 399ms, true, true},
      {"loud, text 400 ms old", 0.5F, "01:02:03:04", 400ms, false, false},
      {"loud, text stamped in the future", 0.5F, "01:02:03:04", -3ms, true, true},
      {"loud, no text", 0.5F, std::nullopt, 0ms, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> signal = sine(2400, 1000.0, 48000.0, 0.0);
    for (float& x : signal) x *= c.amplitude / 0.8F;
    ScopeView view = fresh_view(signal);
    view.time_text = c.text;
    view.time_text_age = c.age;
    const ScopeResult r = scope_analyse(view, "LTC");
    EXPECT_EQ(r.tc.has_value(), c.tc_shown);
    // Dereferencing an empty optional is undefined, so the text is compared only where one is
    // expected.
    if (c.tc_shown) {
      EXPECT_EQ(*r.tc, "01:02:03:04");
    }
    EXPECT_EQ(r.looksLtc, c.looks_ltc);
  }
}

TEST(ScopeAnalyse, EdgesCountSchmittTransitionsPerSecondOverTheWholeBuffer) {
  // 100 Hz square wave at 48 kHz for 0.1 s: 20 half periods, 19 changes after the first swing.
  std::vector<float> square(4800);
  // A half period is 48000 / 100 / 2 = 240 samples. The 19 changes over 0.1 s give 190 a second.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 240) % 2 == 0 ? 0.5F : -0.5F;
  EXPECT_FLOAT_EQ(scope_analyse(fresh_view(square), "in").edges, 190.0F);
  // Below the floor of 0.01 nothing counts; a sample rate of 0 counts as 1 Hz.
  std::vector<float> hum(4800);
  for (size_t i = 0; i < hum.size(); ++i) hum[i] = (i / 240) % 2 == 0 ? 0.009F : -0.009F;
  EXPECT_EQ(scope_analyse(fresh_view(hum), "in").edges, 0.0F);
  // At 1 Hz the 4800 samples last 4800 s, so the same 19 changes give 19 / 4800; a zero rate must
  // not lead to a division by zero.
  EXPECT_FLOAT_EQ(scope_analyse(fresh_view(square, 0), "in").edges, 19.0F / 4800.0F);
}

TEST(ScopeAnalyse, ValuesBeyondFullScaleAreLimited) {
  std::vector<float> loud(960);
  // Signs alternate at every sample and a column covers five, so each column holds both extremes
  // wherever the window starts.
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 == 0 ? 1.7F : -2.5F;
  const ScopeResult r = scope_analyse(fresh_view(loud), "in");
  EXPECT_EQ(r.level, 1.0F);
  for (const auto& [lo, hi] : r.wave) {
    EXPECT_EQ(lo, -1.0F);
    EXPECT_EQ(hi, 1.0F);
  }
}

TEST(ScopeTimeText, FormatsLabelsWithTheDropFrameSeparator) {
  struct Case {
    LtcFrame frame;
    const char* text;
  };
  // Fields are padded to two digits but never cut, so hours may take three. The separator follows
  // the drop flag and not the rate, as 30.0 with the flag set shows. The last case needs the
  // longest text here: four ten-digit fields and three separators, 43 characters.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 25.0F, false}, "01:02:03:04"},
      {{0, 1, 2, 3, 4, 29.97F, true}, "01:02:03;04"},
      {{0, 0, 0, 0, 0, 0.0F, false}, "00:00:00:00"},
      {{0, 123, 45, 59, 29, 30.0F, true}, "123:45:59;29"},
      {{0, 4294967295U, 4294967295U, 4294967295U, 4294967295U, 0.0F, true},
       "4294967295:4294967295:4294967295;4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(scope_time_text(c.frame).view(), c.text);
}

TEST(ScopeResultJson, MembersInOrderWithNullsForAbsentTexts) {
  EXPECT_EQ(scope_result_json(ScopeResult{}),
            R"({"ok":false,"level":0.0,"wave":[],"edges":0.0,"looksLtc":false,"tc":null,)"
            R"("device":"","error":null})");
  ScopeResult r;
  r.ok = true;
  r.level = 0.5F;
  // JSON has no NaN, so that value is written as null. The other numbers are exact in binary,
  // which keeps the expected text free of rounding digits.
  r.wave = {{-0.25F, 0.5F}, {0.0F, std::numeric_limits<float>::quiet_NaN()}};
  r.edges = 1999.5F;
  r.looksLtc = true;
  r.tc = "01:02:03;04";
  r.device = "Mic \"1\"";
  r.error = "no audio input device";
  EXPECT_EQ(scope_result_json(r),
            R"({"ok":true,"level":0.5,"wave":[[-0.25,0.5],[0.0,null]],"edges":1999.5,)"
            R"("looksLtc":true,"tc":"01:02:03;04","device":"Mic \"1\"",)"
            R"("error":"no audio input device"})");
}

TEST(ScopeBuffer, CutsBackToTheNewestKeepOnceOverTwiceIt) {
  struct Case {
    uint32_t rate;
    size_t keep;
  };
  // The expected keeps match an eighth of a second of samples, with 1024 as the minimum: 8000 / 8
  // would be only 1000, and a rate of 0 would give nothing.
  for (const Case c : {Case{48000, 6000}, Case{8000, 1024}, Case{0, 1024}, Case{192000, 24000}}) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(scope_buffer_keep(c.rate), c.keep);
    std::vector<float> buffer;
    // Reserving twice the keep lets the final pointer check show that appending never needs more
    // room than that, even when old and new samples together exceed it.
    buffer.reserve(2 * c.keep);
    const float* storage = buffer.data();
    std::vector<float> counting(2 * c.keep);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<float>(i);
    scope_buffer_append(buffer, counting, c.rate);
    EXPECT_EQ(buffer.size(), 2 * c.keep) << "exactly twice the keep stays";
    const float next = static_cast<float>(2 * c.keep);
    scope_buffer_append(buffer, std::span<const float>(&next, 1), c.rate);
    ASSERT_EQ(buffer.size(), c.keep);
    // The buffer has seen the values 0 to 2 * keep, so the newest keep of them begin at keep + 1:
    // at 48 kHz, 6001 to 12000.
    EXPECT_EQ(buffer.front(), static_cast<float>(c.keep + 1));
    EXPECT_EQ(buffer.back(), next);
    // A run longer than the keep leaves only its own newest samples.
    scope_buffer_append(buffer, counting, c.rate);
    // The buffer already holds keep samples and the run brings twice as many, so nothing old may
    // survive: the front must be the run's own middle sample, `counting[keep]`.
    scope_buffer_append(buffer, counting, c.rate);
    ASSERT_EQ(buffer.size(), c.keep);
    EXPECT_EQ(buffer.back(), counting.back());
    EXPECT_EQ(buffer.front(), counting[counting.size() - c.keep]);
    EXPECT_EQ(buffer.data(), storage) << "never reallocated";
  }
}

}  // namespace
}  // namespace orv
