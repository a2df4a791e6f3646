// A change set of the live schedule: per folder, the items that are new or changed (whole) and
// the keys of the items that went away, with all top-level settings. A patch applies only to
// the schedule it was computed against (same gen, its seq equal to the patch's base, the same
// folders in the same order) and installs a whole new schedule in one swap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cue_sched/schedule.h"
#include "cue_sched/schedule_slot.h"

namespace orv {

struct FolderPatch {
  std::string id;
  int64_t offset = 0;  // always replaces the folder's offset
  std::vector<SchedClip> clips;
  std::vector<SchedHold> holds;
  std::vector<SchedRamp> ramps;
  std::vector<SchedFollow> follows;
  std::vector<std::string> remove;  // item keys: "c:", "h:", "r:" or "f:" and the id
  bool operator==(const FolderPatch&) const = default;
};

struct SchedPatch {
  std::string gen;
  uint64_t base = 0;
  uint64_t seq = 0;
  std::vector<FolderPatch> folders;  // one per installed folder, in the same order
  std::vector<std::string> preferred;
  int64_t catch_up = 75;
  int64_t max_late = 250;
  int64_t strict_tol = 5;
  std::string mode;
  std::optional<std::string> internal_folder;
  std::vector<std::string> prefire;
  bool operator==(const SchedPatch&) const = default;
};

template <>
struct RecordTraits<FolderPatch> {
  static const RecordDesc<FolderPatch>& desc();
};
template <>
struct RecordTraits<SchedPatch> {
  static const RecordDesc<SchedPatch>& desc();
};

// Readers only: clamping, keyframe cleaning and sorting happen when the patch is applied.
Result<SchedPatch> read_sched_patch(const jr::Json& value);
Result<FolderPatch> read_folder_patch(const jr::Json& value);

// The schedule that `patch` turns `installed` into (settings clamped, the entries' keyframes
// cleaned, changed lists sorted), or none when the patch was not computed against it.
std::optional<Schedule> patched_schedule(const Schedule& installed, const SchedPatch& patch);

// The body of ltc_patch_schedule. Computes the new schedule from the installed one without
// holding anything, then installs it only while the slot still holds that very schedule; when
// another writer came in between, computes again from what is installed now, three attempts in
// all. Once installed (and the slot released) the prefire ids, when there are any, go to
// record_prefire and the new folders to query_follow_clips. Gives the count of clips, holds and
// ramps installed, or "base" when the patch does not fit the installed schedule.
Result<uint64_t> apply_schedule_patch(SchedPatch patch, ScheduleSlot& slot = schedule_slot(),
                                      const EngineHooks& hooks = installed_engine_hooks());

}  // namespace orv
