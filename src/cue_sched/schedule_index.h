// The tick index of an installed schedule: each folder's clips, holds and ramps in the order
// the cue engine walks them, with a max-tree over their window ends, so that a tick visits only
// the items whose window reaches the frames in question instead of every item before the
// playhead; and the distinct targets the cues send to.
//
// The schedule commands build it with the schedule, on their own thread, before the schedule
// goes live (seal_schedule), so that a time source never builds one on a frame. It is part of
// the installed schedule and ends with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/saturating.h"
#include "cue_sched/schedule.h"

namespace orv {

// Hashes item ids as text, so that containers keyed by std::string look up a string_view
// without a copy.
struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// The first frame after a clip's or hold's window: its window holds F when
// frame <= F < frame + max(dur, 1). An item at the end of the 64-bit range keeps a window that
// ends at the largest frame.
inline int64_t item_end(int64_t frame, int64_t dur) {
  return add_saturating(frame, dur > 1 ? dur : 1);
}
// The last frame of a ramp's window, which includes both ends: frame <= F <= frame + dur.
inline int64_t ramp_last_frame(const SchedRamp& ramp) {
  return add_saturating(ramp.frame, ramp.dur);
}

struct ItemSpan {
  int64_t frame = 0;
  int64_t end = 0;    // first frame after the window
  uint32_t item = 0;  // index into the folder's list
};

// One item list of a folder.
struct SpanIndex {
  using IdPositions = std::unordered_map<std::string_view, uint32_t, IdHash, std::equal_to<>>;
  static constexpr uint32_t kNone = 0xffffffffu;

  std::vector<ItemSpan> spans;      // in walking order
  std::vector<int64_t> max_end;     // implicit binary tree over spans, root at 1
  size_t leaves = 0;                // power of two >= spans.size()
  IdPositions first_with_id;        // id -> lowest item index with that id
  std::vector<uint32_t> next_same;  // item index -> next item index with the same id, or kNone

  // The number of spans whose frame is at most `frame`, and below `frame`.
  size_t count_at_or_before(int64_t frame) const;
  size_t count_before(int64_t frame) const;

  // Span positions below `hi` that are at or after `cut` or whose end is past `threshold`, in
  // walking order.
  void collect(size_t hi, size_t cut, int64_t threshold, std::vector<uint32_t>& out) const;

 private:
  void collect_node(size_t node, size_t lo, size_t hi_node, size_t hi, size_t cut,
                    int64_t threshold, std::vector<uint32_t>& out) const;
};

struct FolderIndex {
  SpanIndex clips;
  SpanIndex holds;
  SpanIndex ramps;
};

struct ScheduleIndex {
  std::vector<FolderIndex> folders;  // one per folder, in the schedule's order
  // The distinct targets the clips, holds and ramps send to, sorted by host (byte order) then
  // port. A follow's targets are its clip's, reached by the cues that start it.
  std::vector<Target> targets;
};

// Builds the index of a schedule whose item lists will not change any more; it refers to the
// schedule's items and ids, so it lives no longer than the schedule.
std::shared_ptr<const ScheduleIndex> build_schedule_index(const Schedule& schedule);

// The distinct targets of the folders' clips, holds and ramps, sorted by host then port.
std::vector<Target> cue_targets(const std::vector<SchedFolder>& folders);

// Wraps a finished schedule for installation, its index built: everything a time source
// derives from a schedule is ready before the schedule can go live.
std::shared_ptr<const Schedule> seal_schedule(Schedule schedule);

}  // namespace orv
