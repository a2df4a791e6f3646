/*
 * Builds the lookup structures a schedule carries once installed and answers queries on them. For
 * each clip, hold and ramp list it keeps the windows in walking order, a tree of the latest window
 * end below each node, and chains of items that share an id. A caller first turns a frame into a
 * span position by binary search, then passes positions to collect, which descends the tree and
 * skips subtrees that hold nothing wanted. seal_schedule builds all this from the finished
 * schedule, whose items must then stay unchanged.
 */
#include "cue_sched/schedule_index.h"

#include <algorithm>
#include <limits>

namespace orv {
namespace {

template <class Item, class EndOf>
SpanIndex build_span_index(const std::vector<Item>& items, EndOf end_of) {
  SpanIndex index;
  index.spans.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    index.spans.push_back(ItemSpan{items[i].frame, end_of(items[i]), static_cast<uint32_t>(i)});
  }
  // An installed schedule is already sorted; a hand-built one is walked in the same order.
  auto before = [&](const ItemSpan& left, const ItemSpan& right) {
    return item_before(items[left.item], items[right.item]);
  };
  // Only the spans are reordered, never the items, so a span's position and its item index can
  // differ; ItemSpan::item leads back to the list.
  if (!std::is_sorted(index.spans.begin(), index.spans.end(), before)) {
    std::stable_sort(index.spans.begin(), index.spans.end(), before);
  }
  index.leaves = 1;
  while (index.leaves < index.spans.size()) index.leaves *= 2;
  // Five spans give 8 leaves and 16 slots, with slot 0 unused. Leaves without a span keep the
  // lowest int64, which is past no threshold and leaves their parents' maximum unaffected.
  index.max_end.assign(2 * index.leaves, std::numeric_limits<int64_t>::min());
  for (size_t i = 0; i < index.spans.size(); ++i) {
    index.max_end[index.leaves + i] = index.spans[i].end;
  }
  // Runs from the highest inner node down to the root, so both children are final before their
  // parent reads them. With a single leaf there are no inner nodes and the loop does not run.
  for (size_t node = index.leaves - 1; node >= 1; --node) {
    index.max_end[node] = std::max(index.max_end[2 * node], index.max_end[2 * node + 1]);
  }
  index.next_same.assign(items.size(), SpanIndex::kNone);
  index.first_with_id.reserve(items.size());
  // Walking backwards makes the map end on the lowest index and the chain run upwards. For ids a,
  // b, a, index 2 is entered for a first; index 0 then links to 2 and takes its place in the map.
  // The map's keys are views into the items' own id strings.
  for (size_t i = items.size(); i-- > 0;) {
    auto [it, inserted] =
        index.first_with_id.try_emplace(std::string_view(items[i].id), static_cast<uint32_t>(i));
    if (!inserted) {
      index.next_same[i] = it->second;
      it->second = static_cast<uint32_t>(i);
    }
  }
  return index;
}

}  // namespace

// The binary search relies on spans being ordered by frame. With frames 10, 20, 20, 30 and frame
// 20 this gives 3, and count_before gives 1.
size_t SpanIndex::count_at_or_before(int64_t frame) const {
  return static_cast<size_t>(
      std::partition_point(spans.begin(), spans.end(),
                           [&](const ItemSpan& span) { return span.frame <= frame; }) -
      spans.begin());
}

size_t SpanIndex::count_before(int64_t frame) const {
  return static_cast<size_t>(
      std::partition_point(spans.begin(), spans.end(),
                           [&](const ItemSpan& span) { return span.frame < frame; }) -
      spans.begin());
}

// Replaces whatever out held, so one buffer can serve many calls. hi must not exceed spans.size(),
// since the tree may have more leaves than there are spans.
void SpanIndex::collect(size_t hi, size_t cut, int64_t threshold,
                        std::vector<uint32_t>& out) const {
  out.clear();
  if (hi == 0) return;
  collect_node(1, 0, leaves, hi, cut, threshold, out);
}

// The node covers positions lo up to but not including hi_node. With ends 5, 50, 8, 12, hi 4, cut
// 3 and threshold 10, position 1 is taken for its end and position 3 for the cut, giving 1, 3.
// Visiting the left child first keeps walking order.
void SpanIndex::collect_node(size_t node, size_t lo, size_t hi_node, size_t hi, size_t cut,
                             int64_t threshold, std::vector<uint32_t>& out) const {
  if (lo >= hi) return;
  const bool reaches_cut = std::max(lo, cut) < std::min(hi_node, hi);
  // A subtree may be skipped only if it has no position in cut..hi and no end past the threshold;
  // either one alone is reason to descend.
  if (!reaches_cut && max_end[node] <= threshold) return;
  if (hi_node - lo == 1) {
    if (lo >= cut || spans[lo].end > threshold) out.push_back(static_cast<uint32_t>(lo));
    return;
  }
  // Every position here is wanted whatever its end, so the subtree is copied without further
  // tests.
  if (lo >= cut && hi_node <= hi) {
    for (size_t i = lo; i < hi_node; ++i) out.push_back(static_cast<uint32_t>(i));
    return;
  }
  const size_t mid = lo + (hi_node - lo) / 2;
  collect_node(2 * node, lo, mid, hi, cut, threshold, out);
  collect_node(2 * node + 1, mid, hi_node, hi, cut, threshold, out);
}

std::vector<Target> cue_targets(const std::vector<SchedFolder>& folders) {
  std::vector<Target> targets;
  auto add = [&](const std::string& host, uint16_t port) { targets.push_back(Target{host, port}); };
  for (const SchedFolder& folder : folders) {
    for (const SchedClip& clip : folder.clips) {
      for (const SchedMsg& msg : clip.msgs) add(msg.host, msg.port);
    }
    for (const SchedHold& hold : folder.holds) {
      for (const SchedMsg& msg : hold.down) add(msg.host, msg.port);
      for (const SchedMsg& msg : hold.up) add(msg.host, msg.port);
    }
    for (const SchedRamp& ramp : folder.ramps) {
      for (const Target& target : ramp.targets) add(target.host, target.port);
    }
  }
  auto by_host_port = [](const Target& left, const Target& right) {
    return left.host != right.host ? left.host < right.host : left.port < right.port;
  };
  // std::unique removes only neighbouring duplicates, so equal targets must first be brought
  // together by sorting on both host and port.
  std::sort(targets.begin(), targets.end(), by_host_port);
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

std::shared_ptr<const ScheduleIndex> build_schedule_index(const Schedule& schedule) {
  auto index = std::make_shared<ScheduleIndex>();
  index->folders.reserve(schedule.folders.size());
  for (const SchedFolder& folder : schedule.folders) {
    FolderIndex folder_index;
    folder_index.clips = build_span_index(
        folder.clips, [](const SchedClip& clip) { return item_end(clip.frame, clip.dur); });
    folder_index.holds = build_span_index(
        folder.holds, [](const SchedHold& hold) { return item_end(hold.frame, hold.dur); });
    // A ramp's window includes its last frame, so its end lies one further: frame 100 with dur 50
    // ends at 151, where a clip would end at 150.
    folder_index.ramps = build_span_index(folder.ramps, [](const SchedRamp& ramp) {
      return add_saturating(ramp_last_frame(ramp), int64_t{1});
    });
    index->folders.push_back(std::move(folder_index));
  }
  index->targets = cue_targets(schedule.folders);
  return index;
}

std::shared_ptr<const Schedule> seal_schedule(Schedule schedule) {
  auto sealed = std::make_shared<Schedule>(std::move(schedule));
  // Built after the move, from the object the shared pointer owns, so the id views refer to
  // strings that live as long as the index's schedule.
  sealed->index.set(build_schedule_index(*sealed));
  return sealed;
}

}  // namespace orv
