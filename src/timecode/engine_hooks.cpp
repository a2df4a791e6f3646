#include "timecode/engine_hooks.h"

#include "cue_sched/schedule_slot.h"
#include "osc_engine/osc_links.h"
#include "timecode/engine.h"
#include "timecode/prefire.h"

namespace orv {

void record_prefire(std::vector<std::string> clip_ids) {
  prefire_marks().record(clip_ids, PrefireMarks::kScheduleLimit, engine_now());
}

void query_follow_clips(const std::vector<SchedFolder>& folders) {
  // Resolume's reports about its clips are only worth tracking while something follows a clip.
  bool any_follow = false;
  for (const SchedFolder& folder : folders) any_follow = any_follow || !folder.follows.empty();
  resolume_tracking_on.store(any_follow);

  // The folders are those of the schedule just installed in the live slot (unless a newer push
  // overtook it): index it now, on the command's thread, rather than on the first frame.
  std::shared_ptr<const Schedule> live = current_schedule();
  if (live && &live->folders == &folders) warm_schedule_index(live);
}

}  // namespace orv
