// Ramp values along keyframes, their integer and normalised forms, and when a new value is
// worth sending.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_support.h"
#include "timecode/ramp.h"

namespace orv {
namespace {

// Evaluates ramps at single points and then steps them against an engine state to see what would
// be sent. ramp_value finds the keyframe pair around t, interpolates, and then rounds, normalises
// or applies the curve; it gives nothing when the result is not a finite number. ramp_step
// compares that value with the one the state holds for the ramp's id and sends it to each target
// if it moved enough. ramp_step_dry does the same but counts messages instead of sending them.
TEST(RampValue, InterpolatesRoundsAndNormalises) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::vector<Kf> kf;
    bool whole, norm;
    double min, max;
    const char* curve;
    double t;
    std::optional<double> expect;
  } cases[] = {
      {"between two keyframes", {{0, 0}, {1, 100}}, false, false, 0, 1, "", 0.25, 25},
      {"before the first", {{0, 0}, {1, 100}}, false, false, 0, 1, "", -1, 0},
      {"after the last", {{0, 0}, {1, 100}}, false, false, 0, 1, "", 2, 100},
      {"the second segment", {{0, 0}, {0.5, 10}, {1, 0}}, false, false, 0, 1, "", 0.75, 5},
      {"equal t: the first wins", {{0.5, 3}, {0.5, 7}}, false, false, 0, 1, "", 0.5, 3},
      {"unsorted: the first pair around t",
       {{0, 0}, {1, 10}, {0.5, 20}},
       false,
       false,
       0,
       1,
       "",
       0.25,
       2.5},
      {"t not a number", {{0, 0}, {1, 10}}, false, false, 0, 1, "", nan, std::nullopt},
      {"no keyframes", {}, false, false, 0, 1, "", 0.5, std::nullopt},
      {"infinite value", {{0, 0}, {1, INFINITY}}, false, false, 0, 1, "", 0.5, std::nullopt},
      {"int rounds half up", {{0, 2.5}}, true, false, 0, 1, "", 0, 3},
      {"int rounds -2.5 up", {{0, -2.5}}, true, false, 0, 1, "", 0, -2},
      {"int wins over norm", {{0, 50}}, true, true, 0, 200, "", 0, 50},
      {"norm in range", {{0, 50}}, false, true, 0, 200, "", 0, 0.25},
      {"norm clamped", {{0, 300}}, false, true, 0, 200, "", 0, 1.0},
      {"norm with equal bounds", {{0, 5.5}}, false, true, 5, 5, "", 0, 0.5},
      {"norm six decimals", {{0, 1}}, false, true, 0, 3, "", 0, 0.333333},
      {"speed 1", {{0, 1}}, false, true, 0, 1, "speed", 0, 0.25},
      {"speed 10", {{0, 10}}, false, true, 0, 1, "speed", 0, 1.0},
      {"speed 0.5", {{0, 0.5}}, false, true, 0, 1, "speed", 0, 0.164703},
      {"speed 0", {{0, 0}}, false, true, 0, 1, "speed", 0, 0},
      {"speed negative", {{0, -3}}, false, true, 0, 1, "speed", 0, 0},
  };
  // Rounding takes halves upward, so 2.5 gives 3 and -2.5 gives -2. Normalising maps 50 in 0 to
  // 200 to 0.25; with equal bounds the span counts as 1, which avoids dividing by zero: 5.5 - 5 =
  // 0.5. The speed rows lie on (v / 10) to the power log10(4): 10 gives 1, 1 gives 0.25 and 0.5
  // gives 0.164703, with negative speeds held at 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchedRamp r;
    r.kf = c.kf;
    r.whole_numbers = c.whole;
    r.norm = c.norm;
    r.min = c.min;
    r.max = c.max;
    r.curve = c.curve;
    std::optional<double> value = ramp_value(r, c.t);
    // ASSERT rather than EXPECT: after a mismatch the test must stop, because the comparison below
    // dereferences both optionals.
    ASSERT_EQ(value.has_value(), c.expect.has_value());
    if (value) {
      EXPECT_DOUBLE_EQ(*value, *c.expect);
    }
  }
}

TEST(RampStep, SendsOnlyValuesThatMovedEnough) {
  const struct {
    const char* name;
    bool whole;
    std::vector<double> values;  // one evaluation each
    std::vector<std::string> sent;
  } cases[] = {
      {"float: under the step is held back",
       false,
       {0.5, 0.5004, 0.5006, 0.5009, 0.5012},
       {"Float(0.5)", "Float(0.5006)", "Float(0.5012)"}},
      {"int: any change", true, {3, 3, 4, 4, 3}, {"Int(3)", "Int(4)", "Int(3)"}},
      {"int beyond 32 bits is clamped",
       true,
       {1e12, -1e12},
       {"Int(2147483647)", "Int(-2147483648)"}},
  };
  // Values are compared with the last one sent, not the last one computed. 0.5004 is 0.0004 from
  // 0.5 and held back; 0.5006 is 0.0006 away and goes out. 0.5012 goes out because it is 0.0006
  // from 0.5006, although only 0.0003 from the held 0.5009.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchedRamp r;
    r.id = "r";
    r.address = "/p";
    r.whole_numbers = c.whole;
    r.targets = {Target{"127.0.0.1", 9000}, Target{"127.0.0.2", 9001}};
    CueEngineState state = new_engine_state();
    test::RecordingOutput out;
    for (double v : c.values) {
      // With a single keyframe the ramp has this value at any t, so changing it between calls
      // plays the list while the state carries over.
      r.kf = {Kf{0, v}};
      ramp_step(state, r, 0.5, out);
    }
    std::vector<std::string> sent;
    // Each value sent leaves two entries, one per target, so every second entry stands for one
    // value.
    for (size_t i = 0; i < out.sent.size(); i += 2) {
      EXPECT_EQ(out.sent[i].args, out.sent[i + 1].args);  // the same value to every target
      sent.push_back(osc_arg_text(out.sent[i].args.at(0)));
    }
    EXPECT_EQ(sent, c.sent);
  }
}

TEST(RampStep, RecordsTheValueEvenWithoutTargetsAndCountsWhenDry) {
  SchedRamp r;
  r.id = "r";
  r.address = "/p";
  r.kf = {Kf{0, 0}, Kf{1, 1}};
  CueEngineState state = new_engine_state();
  uint32_t counter = 0;
  // Halfway from 0 to 1 gives 0.5, which is stored although there is nobody to send it to.
  ramp_step_dry(state, r, 0.5, counter);
  EXPECT_EQ(state.ramp_values.at("r"), 0.5);
  EXPECT_EQ(counter, 0u);
  r.targets = {Target{"h", 1}, Target{"h", 2}};
  // The value moved from the stored 0.5 to 1.0, so it counts once for each of the two targets.
  ramp_step_dry(state, r, 1.0, counter);
  EXPECT_EQ(counter, 2u);
  r.kf.clear();
  ramp_step_dry(state, r, 1.0, counter);  // an empty keyframe list never sends
  EXPECT_EQ(counter, 2u);
}

}  // namespace
}  // namespace orv
