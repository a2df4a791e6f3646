#include "timecode/engine.h"

#include <algorithm>
#include <mutex>

#include "cue_sched/schedule_slot.h"
#include "timecode/displace.h"
#include "timecode/follow.h"
#include "timecode/prefire.h"
#include "timecode/ramp.h"

namespace orv {

// ---------------------------------------------------------------- the schedule's index
//
// A show can hold tens of thousands of items, and the tick runs on every frame. The index keeps
// each folder's items ordered as the engine walks them, with a max-tree over their window ends,
// so that a tick visits only the items whose window reaches the frames in question (plus the
// short strict and catch-up ranges) instead of every item before the playhead.

namespace {

struct ItemSpan {
  int64_t frame = 0;
  int64_t end = 0;    // first frame after the window
  uint32_t item = 0;  // index into the folder's list
};

using ViewMap = std::unordered_map<std::string_view, uint32_t, IdHash, std::equal_to<>>;

// One item list of a folder.
struct SpanIndex {
  std::vector<ItemSpan> spans;      // in walking order
  std::vector<int64_t> max_end;     // implicit binary tree over spans, root at 1
  size_t leaves = 0;                // power of two >= spans.size()
  ViewMap first_with_id;            // id -> lowest item index with that id
  std::vector<uint32_t> next_same;  // item index -> next item index with the same id, or kNone

  static constexpr uint32_t kNone = 0xffffffffu;

  // The number of spans whose frame is at most `frame`.
  size_t count_at_or_before(int64_t frame) const {
    return static_cast<size_t>(
        std::partition_point(spans.begin(), spans.end(),
                             [&](const ItemSpan& s) { return s.frame <= frame; }) -
        spans.begin());
  }
  size_t count_before(int64_t frame) const {
    return static_cast<size_t>(
        std::partition_point(spans.begin(), spans.end(),
                             [&](const ItemSpan& s) { return s.frame < frame; }) -
        spans.begin());
  }

  // Span positions below `hi` that are at or after `cut` or whose end is past `threshold`, in
  // walking order.
  void collect(size_t hi, size_t cut, int64_t threshold, std::vector<uint32_t>& out) const {
    out.clear();
    if (hi == 0) return;
    collect_node(1, 0, leaves, hi, cut, threshold, out);
  }

 private:
  void collect_node(size_t node, size_t lo, size_t hi_node, size_t hi, size_t cut,
                    int64_t threshold, std::vector<uint32_t>& out) const {
    if (lo >= hi) return;
    bool reaches_cut = std::max(lo, cut) < std::min(hi_node, hi);
    if (!reaches_cut && max_end[node] <= threshold) return;
    if (hi_node - lo == 1) {
      if (lo >= cut || spans[lo].end > threshold) out.push_back(static_cast<uint32_t>(lo));
      return;
    }
    if (lo >= cut && hi_node <= hi) {
      for (size_t i = lo; i < hi_node; ++i) out.push_back(static_cast<uint32_t>(i));
      return;
    }
    size_t mid = lo + (hi_node - lo) / 2;
    collect_node(2 * node, lo, mid, hi, cut, threshold, out);
    collect_node(2 * node + 1, mid, hi_node, hi, cut, threshold, out);
  }
};

template <class Item, class EndOf>
SpanIndex build_span_index(const std::vector<Item>& items, EndOf end_of) {
  SpanIndex index;
  index.spans.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    index.spans.push_back(ItemSpan{items[i].frame, end_of(items[i]), static_cast<uint32_t>(i)});
  }
  // An installed schedule is already sorted; a hand-built one is walked in the same order.
  auto before = [&](const ItemSpan& a, const ItemSpan& b) {
    return item_before(items[a.item], items[b.item]);
  };
  if (!std::is_sorted(index.spans.begin(), index.spans.end(), before)) {
    std::stable_sort(index.spans.begin(), index.spans.end(), before);
  }
  index.leaves = 1;
  while (index.leaves < index.spans.size()) index.leaves *= 2;
  index.max_end.assign(2 * index.leaves, std::numeric_limits<int64_t>::min());
  for (size_t i = 0; i < index.spans.size(); ++i) {
    index.max_end[index.leaves + i] = index.spans[i].end;
  }
  for (size_t node = index.leaves - 1; node >= 1; --node) {
    index.max_end[node] = std::max(index.max_end[2 * node], index.max_end[2 * node + 1]);
  }
  index.next_same.assign(items.size(), SpanIndex::kNone);
  index.first_with_id.reserve(items.size());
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

struct FolderIndex {
  SpanIndex clips;
  SpanIndex holds;
  SpanIndex ramps;
};

struct ScheduleIndex {
  std::vector<FolderIndex> folders;
};

namespace {

std::shared_ptr<const ScheduleIndex> build_schedule_index(const Schedule& schedule) {
  auto index = std::make_shared<ScheduleIndex>();
  index->folders.reserve(schedule.folders.size());
  for (const SchedFolder& folder : schedule.folders) {
    FolderIndex f;
    f.clips =
        build_span_index(folder.clips, [](const SchedClip& c) { return item_end(c.frame, c.dur); });
    f.holds =
        build_span_index(folder.holds, [](const SchedHold& h) { return item_end(h.frame, h.dur); });
    // A ramp's window includes its last frame.
    f.ramps =
        build_span_index(folder.ramps, [](const SchedRamp& r) { return r.frame + r.dur + 1; });
    index->folders.push_back(std::move(f));
  }
  return index;
}

// The indexes of the last few schedules, shared by the time sources. The weak reference tells a
// schedule from a later one that happens to get the same address.
class ScheduleIndexCache {
 public:
  std::shared_ptr<const ScheduleIndex> get(const std::shared_ptr<const Schedule>& schedule) {
    {
      std::lock_guard lock(mutex_);
      if (auto found = find(schedule)) return found;
    }
    auto built = build_schedule_index(*schedule);
    std::lock_guard lock(mutex_);
    if (auto found = find(schedule)) return found;
    std::erase_if(entries_, [](const Entry& e) { return e.schedule.expired(); });
    if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{schedule, built});
    return built;
  }

 private:
  static constexpr size_t kEntries = 4;
  struct Entry {
    std::weak_ptr<const Schedule> schedule;
    std::shared_ptr<const ScheduleIndex> index;
  };
  std::shared_ptr<const ScheduleIndex> find(const std::shared_ptr<const Schedule>& schedule) {
    for (const Entry& e : entries_) {
      if (!e.schedule.owner_before(schedule) && !schedule.owner_before(e.schedule) &&
          !e.schedule.expired()) {
        return e.index;
      }
    }
    return nullptr;
  }
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

ScheduleIndexCache& index_cache() {
  static ScheduleIndexCache cache;
  return cache;
}

const FolderIndex& bind_folder(CueEngineState& state,
                               const std::shared_ptr<const Schedule>& schedule,
                               const SchedFolder& folder) {
  if (state.indexed_schedule != schedule || !state.index) {
    state.index = index_cache().get(schedule);
    state.indexed_schedule = schedule;
  }
  size_t position = static_cast<size_t>(&folder - schedule->folders.data());
  return state.index->folders.at(position);
}

// Fires a message list with a firing stamp.
void fire(const std::vector<SchedMsg>& msgs, std::optional<int64_t> stamp, EngineOutput& out) {
  set_firing_stamp(stamp);
  for (const SchedMsg& msg : msgs) out.send(msg);
}

template <class Item>
bool window_contains(const Item& item, int64_t frame) {
  return item.frame <= frame && frame < item_end(item.frame, item.dur);
}
bool ramp_window_contains(const SchedRamp& ramp, int64_t frame) {
  return ramp.frame <= frame && frame <= ramp.frame + ramp.dur;
}

// True when some item with this id satisfies `test`.
template <class Item, class Test>
bool any_with_id(const SpanIndex& index, const std::vector<Item>& items, std::string_view id,
                 Test test) {
  auto it = index.first_with_id.find(id);
  if (it == index.first_with_id.end()) return false;
  for (uint32_t i = it->second; i != SpanIndex::kNone; i = index.next_same[i]) {
    if (test(items[i])) return true;
  }
  return false;
}

template <class Item>
const Item* first_with_id(const SpanIndex& index, const std::vector<Item>& items,
                          std::string_view id) {
  auto it = index.first_with_id.find(id);
  return it == index.first_with_id.end() ? nullptr : &items[it->second];
}

// Inserts the id; false when it was there already. Allocates only for a new id.
bool insert_id(IdSet& set, std::string_view id) {
  if (set.find(id) != set.end()) return false;
  set.emplace(id);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- state and context

EngineInstant engine_now() {
  return std::chrono::steady_clock::now();
}

void warm_schedule_index(const std::shared_ptr<const Schedule>& schedule) {
  if (schedule) index_cache().get(schedule);
}

CueEngineState new_engine_state() {
  return CueEngineState{};
}

std::optional<TickContext> tick_context(CueEngineState& state, int64_t catch_up_frames,
                                        int64_t max_late, int64_t frame, bool force) {
  if (frame < 0) {
    state.fired.clear();
    bool reset = !state.prev_frame || frame < *state.prev_frame - 2;
    state.prev_frame = -1;
    return TickContext{false, -1, -1, 0, reset, false};
  }
  int64_t window = frame > catch_up_frames ? frame - catch_up_frames : -1;
  bool forced_jump = std::exchange(state.force_jump, false);
  std::optional<TickContext> ctx;
  if (forced_jump && state.prev_frame && *state.prev_frame >= 0) {
    state.fired.clear();
    ctx = TickContext{true, std::max(window, *state.prev_frame), frame, 0, true, true};
  } else if (state.prev_frame) {
    int64_t prev = *state.prev_frame;
    if (frame < prev - 2) {
      state.fired.clear();
      ctx = TickContext{true, window, frame, 0, true, true};
    } else if (frame <= prev) {
      return std::nullopt;  // the same frame again, or a wobble of a frame or two back
    } else if (frame - prev > max_late || force) {
      // Too far ahead to play every frame in between: a jump whose catch-up window starts no
      // earlier than the last frame played, so nothing already passed fires twice.
      ctx = TickContext{true, std::max(window, prev), prev, 0, true, true};
    } else {
      ctx = TickContext{false, window, prev, frame - prev, false, false};
    }
  } else {
    state.fired.clear();
    ctx = TickContext{true, window, frame, 0, true, true};
  }
  state.prev_frame = frame;
  return ctx;
}

bool folder_changed(CueEngineState& state, std::string_view folder_id) {
  if (state.folder_id && *state.folder_id == folder_id) return false;
  state.folder_id = std::string(folder_id);
  state.prev_frame.reset();
  state.fired.clear();
  return true;
}

void reset_folder_state(CueEngineState& state) {
  state.active_ramps.clear();
  state.ramp_values.clear();
  state.ramp_ends.clear();
}

std::vector<std::string> pause_follows(CueEngineState& state, EngineOutput& out,
                                       EngineInstant now) {
  std::vector<std::string> ids;
  for (const auto& [id, follow] : state.follow_states) {
    if (!follow.stopped && !follow.gated) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    FollowState& follow = state.follow_states.find(id)->second;
    for (const SchedMsg& msg : follow.stop_msgs) out.send(msg);
    apply_follow_stop(follow, now);
  }
  state.paused_follows = ids;
  return ids;
}

bool engine_holds_anything(const CueEngineState& state) {
  if (!state.active_holds.empty()) return true;
  return std::any_of(state.follow_states.begin(), state.follow_states.end(), [](const auto& entry) {
    return !entry.second.stopped && !entry.second.gated;
  });
}

std::vector<const SchedFollow*> follows_to_connect(const std::vector<SchedFollow>& follows,
                                                   const IdSet& handled) {
  std::vector<const SchedFollow*> result;
  for (const SchedFollow& item : follows) {
    if (item.src.empty() || item.src == item.id || !item.exact) continue;
    if (handled.find(std::string_view(item.id)) != handled.end()) continue;
    result.push_back(&item);
  }
  return result;
}

bool folder_displaces_follow(const SchedFolder& folder, const SchedFollow& item, int64_t frame) {
  auto displaces = [&](const std::vector<SchedMsg>& msgs) {
    for (const SchedMsg& msg : msgs) {
      if (msg_is_active(msg) && follow_touches_address(item, msg.address)) return true;
    }
    return false;
  };
  const std::string& source = follow_key(item);
  for (const SchedClip& clip : folder.clips) {
    if (clip.id == source || clip.frame <= item.frame || clip.frame > frame) continue;
    if (displaces(clip.msgs)) return true;
  }
  for (const SchedHold& hold : folder.holds) {
    if (hold.frame <= item.frame || hold.frame > frame) continue;
    if (displaces(hold.down)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- report

bool cue_report_empty(const CueReport& report) {
  return report.ids.empty() && report.down.empty() && report.up.empty() && report.paused.empty() &&
         report.resumed.empty();
}

void write_cue_report_members(JsonObj& obj, const CueReport& report) {
  json_field_str(obj, "folder", report.folder);
  json_field_i64(obj, "frame", report.frame);
  json_field_str_list(obj, "ids", report.ids);
  json_field_i64(obj, "gap", report.gap);
  json_field_str_list(obj, "down", report.down);
  json_field_str_list(obj, "up", report.up);
  json_field_u32(obj, "held", report.held);
  json_field_str_list(obj, "paused", report.paused);
  json_field_str_list(obj, "resumed", report.resumed);
}

std::string cue_report_json(const CueReport& report) {
  std::string out;
  JsonObj obj(out);
  write_cue_report_members(obj, report);
  json_struct_end(obj);
  return out;
}

// ---------------------------------------------------------------- the tick

CueReport engine_tick(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                      const SchedFolder& folder, int64_t frame, const TickContext& ctx,
                      EngineOutput& out, const EngineEnv& env) {
  const FolderIndex& index = bind_folder(state, schedule, folder);
  const EngineInstant now = env.now();
  PrefireMarks& marks = env.prefire ? *env.prefire : prefire_marks();
  ForgetList& forget = env.forget ? *env.forget : forget_list();
  EngineScratch& scratch = state.scratch;
  const int64_t offset = std::max<int64_t>(folder.offset, 0);
  const int64_t tol = strict_tolerance();
  const int64_t prev = ctx.prev;

  CueReport report;
  report.folder = folder.id;
  report.frame = frame;
  report.gap = ctx.gap;

  // 1. Reset.
  if (ctx.reset) {
    reset_folder_state(state);
    state.ref_instant = now;
  }

  // 2. A clip whose followed clip is stopped, frozen or held in place by its follow must not
  // restart it.
  for (const auto& [id, follow] : state.follow_states) {
    if (follow.stopped || follow.frozen_frame ||
        (!follow.gated && (follow.pos_known || follow.len_from_cue))) {
      insert_id(state.fired, follow.key);
    }
  }

  // 3. Landing rule.
  if (ctx.jump && frame >= 0 && !folder.follows.empty()) {
    for (const std::string& id : landing_rule(folder, frame)) insert_id(state.fired, id);
  }

  // 4. Clips.
  if (frame >= 0) {
    const SpanIndex& clips = index.clips;
    size_t hi = clips.count_at_or_before(frame);
    size_t cut = clips.count_before(frame - tol);  // strict clips within the tolerance
    int64_t threshold = ctx.jump ? frame : prev + 1;
    if (ctx.jump && ctx.catch_up) cut = std::min(cut, clips.count_at_or_before(ctx.window_start));
    clips.collect(hi, cut, threshold, scratch.visit);
    for (uint32_t position : scratch.visit) {
      const SchedClip& clip = folder.clips[clips.spans[position].item];
      const int64_t end = item_end(clip.frame, clip.dur);
      bool due;
      if (clip.strict) {
        due = (prev < clip.frame || ctx.jump) && frame - clip.frame <= tol;
      } else if (!ctx.jump) {
        due = end > prev + 1;  // its window reaches past the previous frame
      } else {
        due = frame < end || (ctx.catch_up && clip.frame > ctx.window_start);
      }
      if (!due || !insert_id(state.fired, clip.id)) continue;
      if (marks.take(clip.id, state.ref_instant, now)) continue;  // the interface fired it
      fire(clip.msgs, clip.frame + offset, out);
      report.ids.push_back(clip.id);
    }
  }

  // 5. A clip is remembered as fired only while its window lasts.
  set_firing_stamp(std::nullopt);
  if (frame >= 0) {
    std::erase_if(state.fired, [&](const std::string& id) {
      return !any_with_id(index.clips, folder.clips, id,
                          [&](const SchedClip& c) { return window_contains(c, frame); });
    });
  }

  // 6. Follow landing.
  IdSet landed;
  if (ctx.jump && frame >= 0) landed = follow_landing(state, folder, frame, report.ids, out, now);

  // 7. Forget list: holds the interface dropped go without their up messages.
  for (const std::string& id : forget.take_all()) {
    auto held = state.active_holds.find(std::string_view(id));
    if (held == state.active_holds.end()) continue;
    state.active_holds.erase(held);
    state.forgotten_holds.insert(id);
  }

  // 8. Holds.
  {
    const SpanIndex& holds = index.holds;
    std::vector<uint32_t>& active = scratch.active_holds;  // item indices, ascending
    holds.collect(holds.count_at_or_before(frame), holds.spans.size(), frame, scratch.visit);
    active.clear();
    for (uint32_t position : scratch.visit) {
      uint32_t item = holds.spans[position].item;
      const SchedHold& hold = folder.holds[item];
      bool down = !hold.strict ||
                  state.active_holds.find(std::string_view(hold.id)) != state.active_holds.end() ||
                  ((ctx.jump || prev < hold.frame) && frame - hold.frame <= tol);
      if (down) active.push_back(item);
    }
    std::sort(active.begin(), active.end());
    auto in_active = [&](std::string_view id) {
      auto it = holds.first_with_id.find(id);
      if (it == holds.first_with_id.end()) return false;
      for (uint32_t i = it->second; i != SpanIndex::kNone; i = holds.next_same[i]) {
        if (std::binary_search(active.begin(), active.end(), i)) return true;
      }
      return false;
    };

    std::vector<std::string>& released = scratch.released;
    released.clear();
    for (const auto& [id, up] : state.active_holds) {
      if (!in_active(id)) released.push_back(id);
    }
    std::sort(released.begin(), released.end());
    for (std::string& id : released) {
      auto held = state.active_holds.find(std::string_view(id));
      std::vector<SchedMsg> up = std::move(held->second);
      state.active_holds.erase(held);
      std::optional<int64_t> stamp;
      if (const SchedHold* hold = first_with_id(holds, folder.holds, id)) {
        stamp = hold->frame + offset + std::max<int64_t>(hold->dur, 1);
      }
      fire(up, stamp, out);
      report.up.push_back(std::move(id));
    }
    released.clear();

    if (!state.forgotten_holds.empty()) {
      std::erase_if(state.forgotten_holds, [&](const std::string& id) { return !in_active(id); });
    }

    for (uint32_t item : active) {
      const SchedHold& hold = folder.holds[item];
      if (state.active_holds.find(std::string_view(hold.id)) != state.active_holds.end()) continue;
      if (marks.take(hold.id, state.ref_instant, now)) {
        state.forgotten_holds.insert(hold.id);
        continue;
      }
      if (state.forgotten_holds.find(std::string_view(hold.id)) != state.forgotten_holds.end()) {
        continue;
      }
      fire(hold.down, hold.frame + offset, out);
      state.active_holds.emplace(hold.id, hold.up);
      report.down.push_back(hold.id);
    }
    set_firing_stamp(std::nullopt);
  }

  // 9. Ramps (no firing stamp).
  {
    const SpanIndex& ramps = index.ramps;
    auto in_window = [&](const SchedRamp& r) { return ramp_window_contains(r, frame); };
    for (auto it = state.active_ramps.begin(); it != state.active_ramps.end();) {
      const std::string& id = *it;
      if (any_with_id(ramps, folder.ramps, id, in_window)) {
        ++it;
        continue;
      }
      std::optional<int64_t> recorded_end;
      if (auto end = state.ramp_ends.find(std::string_view(id)); end != state.ramp_ends.end()) {
        recorded_end = end->second;
        state.ramp_ends.erase(end);
      }
      // A ramp whose window passed between two ticks lands on its final value; one that moved
      // later than where it was started (a patch) or left the folder does not.
      if (const SchedRamp* ramp = first_with_id(ramps, folder.ramps, id)) {
        int64_t end = ramp->frame + ramp->dur;
        if (end < frame && (!recorded_end || end >= *recorded_end)) {
          ramp_step(state, *ramp, 1.0, out);
        }
      }
      it = state.active_ramps.erase(it);
    }
    if (!state.suppressed_ramps.empty()) {
      std::erase_if(state.suppressed_ramps, [&](const std::string& id) {
        return !any_with_id(ramps, folder.ramps, id, in_window);
      });
    }
    ramps.collect(ramps.count_at_or_before(frame), ramps.spans.size(), frame, scratch.visit);
    for (uint32_t position : scratch.visit) {
      const SchedRamp& ramp = folder.ramps[ramps.spans[position].item];
      if (!in_window(ramp)) continue;
      bool running = state.active_ramps.find(std::string_view(ramp.id)) != state.active_ramps.end();
      if (!running) {
        if (marks.take(ramp.id, state.ref_instant, now)) {
          insert_id(state.suppressed_ramps, ramp.id);
          continue;
        }
        if (state.suppressed_ramps.find(std::string_view(ramp.id)) !=
            state.suppressed_ramps.end()) {
          continue;
        }
        if (ramp.strict && !((ctx.jump || prev < ramp.frame) && frame - ramp.frame <= tol)) {
          continue;
        }
        state.active_ramps.emplace(ramp.id);
      }
      int64_t end = ramp.frame + ramp.dur;
      if (auto recorded = state.ramp_ends.find(std::string_view(ramp.id));
          recorded != state.ramp_ends.end()) {
        recorded->second = end;
      } else {
        state.ramp_ends.emplace(ramp.id, end);
      }
      double t = ramp.dur < 1
                     ? 0.0
                     : static_cast<double>(frame - ramp.frame) / static_cast<double>(ramp.dur);
      ramp_step(state, ramp, t, out);
    }
  }

  // 10. Follows.
  std::vector<std::string_view>& fired_list = scratch.fired_list;
  std::vector<std::string_view>& touched = scratch.touched;
  fired_list.clear();
  touched.clear();
  if (!folder.follows.empty()) {
    for (const std::string& id : report.ids) fired_list.emplace_back(id);
    for (const std::string& id : report.down) fired_list.emplace_back(id);
    // The addresses of what the tick triggered, in folder order: a later follow step ends the
    // follows whose clip these take away.
    std::vector<uint32_t>& order = scratch.visit;
    order.clear();
    for (const std::string& id : report.ids) {
      auto it = index.clips.first_with_id.find(std::string_view(id));
      if (it == index.clips.first_with_id.end()) continue;
      for (uint32_t i = it->second; i != SpanIndex::kNone; i = index.clips.next_same[i]) {
        order.push_back(i);
      }
    }
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (uint32_t i : order) {
      for (const SchedMsg& msg : folder.clips[i].msgs) {
        if (msg_is_active(msg)) touched.emplace_back(msg.address);
      }
    }
    for (uint32_t i : scratch.active_holds) {
      const SchedHold& hold = folder.holds[i];
      if (std::find(report.down.begin(), report.down.end(), hold.id) == report.down.end()) continue;
      for (const SchedMsg& msg : hold.down) {
        if (msg_is_active(msg)) touched.emplace_back(msg.address);
      }
    }
  }
  state.last_jump = ctx.jump;
  report.resumed = follow_step(state, folder, frame, fired_list, landed, touched, out, now);
  return report;
}

CueReport engine_tick_dry(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                          const SchedFolder& folder, int64_t frame, const TickContext& ctx,
                          uint32_t& counter, const EngineEnv& env) {
  CountingOutput counting(counter);
  return engine_tick(state, schedule, folder, frame, ctx, counting, env);
}

std::vector<std::string> release_holds(CueEngineState& state, EngineOutput& out,
                                       EngineInstant now) {
  pause_follows(state, out, now);
  std::vector<std::string> released;
  released.reserve(state.active_holds.size());
  for (const auto& [id, up] : state.active_holds) released.push_back(id);
  std::sort(released.begin(), released.end());
  for (const std::string& id : released) {
    auto held = state.active_holds.find(std::string_view(id));
    std::vector<SchedMsg> up = std::move(held->second);
    state.active_holds.erase(held);
    for (const SchedMsg& msg : up) out.send(msg);
  }
  reset_folder_state(state);
  return released;
}

std::vector<std::string> engine_release_all(CueEngineState& state, EngineOutput& out,
                                            EngineInstant now) {
  std::vector<std::string> released = release_holds(state, out, now);
  state.folder_id.reset();
  state.prev_frame.reset();
  state.fired.clear();
  state.force_jump = false;
  state.follow_states.clear();
  state.follow_connects.clear();
  state.follow_scratch.clear();
  return released;
}

}  // namespace orv
