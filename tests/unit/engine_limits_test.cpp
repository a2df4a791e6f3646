// Items at the ends of the 64-bit range. Frames come from the front end as any signed 64-bit
// value; the engine's window sums (an item's end, a ramp's last frame, stamps with the folder
// offset, the strict tolerance) must stop at the ends of the range instead of wrapping. Run
// under UndefinedBehaviorSanitizer by the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "engine_test_support.h"
#include "schedule_test_support.h"
#include "timecode/ltc_engine.h"
#include "timecode/send_gate.h"

namespace orv {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// One folder of items at the limits, installed by the schedule command (which indexes it).
std::shared_ptr<const Schedule> limits_schedule(ScheduleSlot& slot) {
  SchedFolder folder;
  folder.id = "f";
  folder.offset = kMax;
  folder.clips = {test::clip("end", kMax - 10, kMax),
                  test::clip("strictend", kMax - 10, kMax, true), test::clip("last", kMax, kMax),
                  test::clip("first", kMin, kMax), test::clip("negdur", 5, kMin)};
  folder.holds = {test::hold("h", kMax - 8, kMax), test::hold("hmin", kMin, kMax)};
  folder.ramps = {test::ramp("r", kMax - 9, kMax), test::ramp("rmin", kMin, kMax),
                  test::ramp("rneg", 3, kMin)};
  SchedFollow follow;
  follow.id = "follow";
  follow.frame = kMax - 7;
  follow.dur = kMax;
  follow.layer = 1;
  follow.clip = 1;
  follow.secs = 1e300;
  follow.targets = {Target{"127.0.0.1", 9}};
  SchedFollow early = follow;
  early.id = "early";
  early.frame = kMin;
  early.secs = 0;
  folder.follows = {follow, early};
  Schedule schedule;
  schedule.folders.push_back(std::move(folder));
  schedule.mode = "internal";
  schedule.internal_folder = "f";
  schedule.catch_up = kMax;
  schedule.max_late = kMax;
  schedule.strict_tol = kMax;
  EXPECT_EQ(ltc_set_schedule(std::move(schedule), slot, test::kQuiet), 10u);
  return slot.current();
}

// The fault: item_end and the ramp's end overflowed (undefined; the sanitizer build aborted in
// ltc_set_schedule), and in the release build such a clip, hold or ramp never fired.
TEST(EngineAtTheLimits, ItemsWhoseWindowPassesTheLargestFrameFireAndStampsSaturate) {
  ScheduleSlot slot;
  const std::shared_ptr<const Schedule> schedule = limits_schedule(slot);
  ASSERT_TRUE(schedule);
  const SchedFolder& folder = schedule->folders.front();
  CueEngineState state = new_engine_state();
  test::RecordingOutput out;
  ForgetList forget;
  PrefireMarks marks;
  EngineEnv env{.now = &test::read_test_now, .forget = &forget, .prefire = &marks};

  const struct {
    int64_t frame;
    std::vector<std::string> ids;
    std::vector<std::string> down;
    std::vector<std::string> up;
  } steps[] = {
      {kMax - 10, {"end", "strictend"}, {}, {}},
      {kMax - 9, {}, {}, {}},
      {kMax - 8, {}, {"h"}, {}},
      {kMax - 7, {}, {}, {}},
      {kMax - 1, {}, {}, {}},
      // A window that reaches past the range ends at its last frame, the largest but one.
      {kMax, {}, {}, {"h"}},
      {0, {}, {}, {}},
      {5, {"negdur"}, {}, {}},
      {-1, {}, {}, {}},
  };
  for (const auto& step : steps) {
    std::optional<TickContext> ctx =
        tick_context(state, schedule->catch_up, schedule->max_late, step.frame, false);
    if (!ctx) continue;
    out.sent.clear();
    const CueReport report = engine_tick(state, schedule, folder, step.frame, *ctx, out, env);
    EXPECT_EQ(report.ids, step.ids) << step.frame;
    EXPECT_EQ(report.down, step.down) << step.frame;
    EXPECT_EQ(report.up, step.up) << step.frame;
    for (const test::Sent& sent : out.sent) {
      if (sent.stamp) {
        EXPECT_EQ(*sent.stamp, kMax) << sent.address << " at " << step.frame;
      }
    }
    if (step.frame == kMax - 9) {
      EXPECT_TRUE(state.active_ramps.contains("r")) << "the ramp runs from its first frame";
    }
  }
}

TEST(EngineAtTheLimits, TimeSourcesAndTheBackupGateTakeFramesAtTheEnds) {
  ScheduleSlot slot;
  const std::shared_ptr<const Schedule> schedule = limits_schedule(slot);
  ASSERT_TRUE(schedule);
  install_send_gate(&backup_send_gate());
  test::RecordingOutput out;
  ForgetList forget;
  PrefireMarks marks;
  EngineEnv env{.now = &test::read_test_now, .forget = &forget, .prefire = &marks};

  CueEngineState state = new_engine_state();
  for (double position : {9.3e18, -9.3e18, 0.0, static_cast<double>(kMax - 9), 1e300}) {
    (void)engine_tick_ltc(state, schedule, position, false, test::read_test_now(), 1.0, position,
                          out, env);
  }
  for (int64_t show : {kMax, kMin, int64_t{0}, kMax}) {
    CueEngineState source = new_engine_state();
    const SchedFolder& folder = schedule->folders.front();
    enter_folder(source, folder);
    SourceFrame at{
        .show_frame = show,
        .folder = &folder,
        .frame = show,
        .context = tick_context(source, schedule->catch_up, schedule->max_late, show, false)};
    (void)tick_source_frame(source, schedule, at, out, env);
  }
  install_send_gate(nullptr);
  EXPECT_FALSE(out.sent.empty());
}

}  // namespace
}  // namespace orv
