// Whether a cue takes a followed clip's layer away: a disconnect of everything, a column or
// group column trigger, a clear of the layer, or another clip of the layer connected. With the
// process-wide memory of which layers belong to which Resolume group.
#pragma once

#include <cstdint>
#include <string_view>

#include "cue_sched/schedule.h"

namespace orv {

// A message whose first argument is an int >= 1, a float > 0, true or a string, or that has
// no argument: a trigger rather than a release.
bool msg_is_active(const SchedMsg& msg);

bool follow_touches_address(const SchedFollow& item, std::string_view address);
// Resolume's own feedback for the clip, then for its layer, else the schedule's ignore_col.
bool ignore_column_state(const SchedFollow& item);

bool group_has_layer(uint32_t group, std::string_view clip_path);
bool group_lacks_layer(uint32_t group, std::string_view clip_path);
void learn_group_member(uint32_t group, std::string_view clip_path);
void learn_group_non_member(uint32_t group, std::string_view clip_path);
// Folder frames first..last, both included; empty when first > last.
struct FrameSpan {
  int64_t first = 0;
  int64_t last = -1;
};
// Looking ahead: from F to the end of the item's window plus its tail.
FrameSpan frames_ahead(const SchedFollow& item, int64_t frame);
// Looking back: after the item's own frame, up to F.
FrameSpan frames_since_start(const SchedFollow& item, int64_t frame);

// Whether a cue takes the item's layer within `span`: a clip of the folder (other than the
// item's own source) or a hold starting there sends an active message that takes the item's
// clip away.
bool cue_displaces_follow(const SchedFolder& folder, const SchedFollow& item, FrameSpan span);

// Empties both sets (tests).
void forget_group_layers();

}  // namespace orv
