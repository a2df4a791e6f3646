/*
 * Runs the cue engine's tick over thirty consecutive positions of a small schedule and passes when
 * exactly one send was counted. One engine state lives through the whole run, so a clip that fired
 * again on a later frame would fail the check just like one that never fired. The tick is passed
 * in, which lets a caller count with a different one.
 */
#include "selftest/selftest_cue_engine.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "timecode/ltc_engine.h"

namespace orv {
namespace {

constexpr std::string_view kDocument =
    R"({"folders":[{"id":"F","offset":0,"clips":[{"id":"c","frame":10,"dur":5,)"
    R"("msgs":[{"host":"127.0.0.1","port":9,"address":"/x","args":[]}]}]}],)"
    R"("preferred":["F"],"mode":"ltc"})";

constexpr int kPositions = 30;
// A position a hair below a frame boundary belongs to the next frame, as in the LTC tick.
constexpr double kFrameMargin = 0.000001;

}  // namespace

std::string_view self_test_schedule_document() {
  return kDocument;
}

CheckOutcome self_test_cue_engine(std::string_view document, const DryTick& tick) {
  // Parsing without exceptions returns a discarded value for bad JSON, which the next line turns
  // into a failure.
  const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
  if (parsed.is_discarded()) return CheckOutcome::failure("the test schedule is not valid JSON");
  Result<Schedule> read = read_schedule(parsed);
  if (!read) return CheckOutcome::failure(read.error());
  const auto schedule = std::make_shared<const Schedule>(std::move(*read));

  CueEngineState state = new_engine_state();
  uint32_t sends = 0;
  for (int p = 0; p < kPositions; ++p) {
    const double position = p;
    const SchedFolder* folder = pick_ltc_folder(*schedule, saturating_frame(position));
    if (!folder) continue;
    const double offset = static_cast<double>(std::max<int64_t>(folder->offset, 0));
    // With offset 0, position 9.9999995 plus the margin rounds down to frame 10, not 9.
    const int64_t frame = saturating_frame(std::floor(position - offset + kFrameMargin));
    // Because of that margin the remainder can be slightly negative, here -0.0000005, so the range
    // starts below zero.
    state.subframe = std::clamp(position - offset - static_cast<double>(frame), -0.99, 1.99);
    // Comes before the tick context, which is worked out from this same state.
    if (folder_changed(state, folder->id)) reset_folder_state(state);
    const std::optional<TickContext> context =
        tick_context(state, schedule->catch_up, schedule->max_late, frame, false);
    if (!context) continue;
    (void)tick(state, schedule, *folder, frame, *context, sends);
  }
  if (sends == 1) return CheckOutcome::success("1 clip \xE2\x86\x92 1 send");
  return CheckOutcome::failure(std::to_string(sends) + " sends");
}

CheckOutcome self_test_cue_engine() {
  return self_test_cue_engine(
      kDocument,
      [](CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
         const SchedFolder& folder, int64_t frame, const TickContext& context, uint32_t& counter) {
        return engine_tick_dry(state, schedule, folder, frame, context, counter);
      });
}

}  // namespace orv
