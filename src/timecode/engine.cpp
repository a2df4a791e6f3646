#include "timecode/engine.h"

#include <algorithm>

#include "cue_sched/schedule_slot.h"
#include "timecode/displace.h"
#include "timecode/follow.h"
#include "timecode/prefire.h"
#include "timecode/ramp.h"

namespace orv {

namespace {

const FolderIndex& bind_folder(CueEngineState& state,
                               const std::shared_ptr<const Schedule>& schedule,
                               const SchedFolder& folder) {
  const ScheduleIndex* index = schedule->index.get();
  if (!index) {
    if (state.own_index_schedule != schedule || !state.own_index) {
      state.own_index = build_schedule_index(*schedule);
      state.own_index_schedule = schedule;
    }
    index = state.own_index.get();
  }
  const auto position = static_cast<size_t>(&folder - schedule->folders.data());
  return index->folders.at(position);
}

// Fires a message list under its cue's message frame.
void fire(const std::vector<SchedMsg>& msgs, std::optional<int64_t> stamp, EngineOutput& out) {
  set_message_frame(stamp);
  for (const SchedMsg& msg : msgs) out.send(msg);
}

template <class Item>
bool window_contains(const Item& item, int64_t frame) {
  return item.frame <= frame && frame < item_end(item.frame, item.dur);
}
bool ramp_window_contains(const SchedRamp& ramp, int64_t frame) {
  return ramp.frame <= frame && frame <= ramp_last_frame(ramp);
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

void enter_folder(CueEngineState& state, const SchedFolder& folder) {
  if (folder_changed(state, folder.id)) reset_folder_state(state);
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
  write_cue_report_json(out, report);
  return out;
}

void write_cue_report_json(std::string& out, const CueReport& report) {
  JsonObj obj(out);
  write_cue_report_members(obj, report);
  json_struct_end(obj);
}

// ---------------------------------------------------------------- the tick

namespace {

// What every step of one tick reads, built once per tick on the stack.
struct TickPass {
  CueEngineState& state;
  const SchedFolder& folder;
  const FolderIndex& index;
  const TickContext& ctx;
  int64_t frame;             // folder-relative
  int64_t offset;            // item frame + offset = absolute show frame, the message frame
  int64_t strict_tolerance;  // the schedule's, in frames
  EngineInstant now;
  PrefireMarks& marks;
  EngineOutput& out;
  CueReport& report;

  // A strict item fires only when the show arrives at it by playing or by a jump, and at most
  // the tolerance late.
  bool strict_due(int64_t item_frame) const {
    return (ctx.jump || ctx.prev < item_frame) &&
           sub_saturating(frame, item_frame) <= strict_tolerance;
  }
  // The interface fired the item itself: it consumes the mark instead of firing again.
  bool fired_by_interface(std::string_view id) const {
    return marks.take(id, state.ref_instant, now);
  }
};

// A clip whose followed clip is stopped, frozen or held in place by its follow must not restart
// it.
void keep_held_follow_clips_fired(CueEngineState& state) {
  for (const auto& [id, follow] : state.follow_states) {
    if (follow.stopped || follow.frozen_frame ||
        (!follow.gated && (follow.pos_known || follow.len_from_cue))) {
      insert_id(state.fired, follow.key);
    }
  }
}

bool clip_due(const TickPass& pass, const SchedClip& clip) {
  if (clip.strict) return pass.strict_due(clip.frame);
  const int64_t end = item_end(clip.frame, clip.dur);
  // A normal advance: its window reaches past the last frame.
  if (!pass.ctx.jump) return end > add_saturating(pass.ctx.prev, int64_t{1});
  return pass.frame < end || (pass.ctx.catch_up && clip.frame > pass.ctx.window_start);
}

void fire_due_clips(TickPass& pass) {
  const SpanIndex& clips = pass.index.clips;
  const TickContext& ctx = pass.ctx;
  const size_t up_to_frame = clips.count_at_or_before(pass.frame);
  // Strict clips are looked at as far back as the tolerance, and a jump with catch-up as far
  // back as its window; every other clip only while its window reaches the frames in question.
  size_t earliest = clips.count_before(sub_saturating(pass.frame, pass.strict_tolerance));
  if (ctx.jump && ctx.catch_up) {
    earliest = std::min(earliest, clips.count_at_or_before(ctx.window_start));
  }
  const int64_t window_end_after = ctx.jump ? pass.frame : add_saturating(ctx.prev, int64_t{1});
  std::vector<uint32_t>& visit = pass.state.scratch.visit;
  clips.collect(up_to_frame, earliest, window_end_after, visit);
  for (uint32_t position : visit) {
    const SchedClip& clip = pass.folder.clips[clips.spans[position].item];
    if (!clip_due(pass, clip) || !insert_id(pass.state.fired, clip.id)) continue;
    if (pass.fired_by_interface(clip.id)) continue;
    fire(clip.msgs, add_saturating(clip.frame, pass.offset), pass.out);
    pass.report.ids.push_back(clip.id);
  }
}

// A clip is remembered as fired only while its window lasts.
void forget_passed_clips(const TickPass& pass) {
  std::erase_if(pass.state.fired, [&](const std::string& id) {
    return !any_with_id(pass.index.clips, pass.folder.clips, id,
                        [&](const SchedClip& clip) { return window_contains(clip, pass.frame); });
  });
}

// Holds the interface dropped go without their up messages.
void drop_forgotten_holds(CueEngineState& state, ForgetList& forget) {
  for (const std::string& id : forget.take_all()) {
    auto held = state.active_holds.find(std::string_view(id));
    if (held == state.active_holds.end()) continue;
    state.active_holds.erase(held);
    state.forgotten_holds.insert(id);
  }
}

// The holds whose window contains the frame and that are, or may now be, pressed: item indices
// in ascending order, into scratch.active_holds.
void collect_active_holds(const TickPass& pass) {
  const SpanIndex& holds = pass.index.holds;
  std::vector<uint32_t>& active = pass.state.scratch.active_holds;
  std::vector<uint32_t>& visit = pass.state.scratch.visit;
  holds.collect(holds.count_at_or_before(pass.frame), holds.spans.size(), pass.frame, visit);
  active.clear();
  for (uint32_t position : visit) {
    const uint32_t item = holds.spans[position].item;
    const SchedHold& hold = pass.folder.holds[item];
    auto pressed = [&] {
      return pass.state.active_holds.find(std::string_view(hold.id)) !=
             pass.state.active_holds.end();
    };
    if (!hold.strict || pressed() || pass.strict_due(hold.frame)) active.push_back(item);
  }
  std::sort(active.begin(), active.end());
}

// Whether a hold with this id is among the active ones.
bool hold_id_active(const TickPass& pass, std::string_view id) {
  const SpanIndex& holds = pass.index.holds;
  const std::vector<uint32_t>& active = pass.state.scratch.active_holds;
  auto it = holds.first_with_id.find(id);
  if (it == holds.first_with_id.end()) return false;
  for (uint32_t i = it->second; i != SpanIndex::kNone; i = holds.next_same[i]) {
    if (std::binary_search(active.begin(), active.end(), i)) return true;
  }
  return false;
}

// Pressed holds no longer active send their up messages, in byte order of ids, stamped with
// the frame their window ends.
void release_ended_holds(TickPass& pass) {
  CueEngineState& state = pass.state;
  std::vector<std::string>& released = state.scratch.released;
  released.clear();
  for (const auto& [id, up] : state.active_holds) {
    if (!hold_id_active(pass, id)) released.push_back(id);
  }
  std::sort(released.begin(), released.end());
  for (std::string& id : released) {
    auto held = state.active_holds.find(std::string_view(id));
    std::vector<SchedMsg> up = std::move(held->second);
    state.active_holds.erase(held);
    std::optional<int64_t> stamp;
    if (const SchedHold* hold = first_with_id(pass.index.holds, pass.folder.holds, id)) {
      stamp = add_saturating(item_end(hold->frame, hold->dur), pass.offset);
    }
    fire(up, stamp, pass.out);
    pass.report.up.push_back(std::move(id));
  }
  released.clear();
  if (!state.forgotten_holds.empty()) {
    std::erase_if(state.forgotten_holds,
                  [&](const std::string& id) { return !hold_id_active(pass, id); });
  }
}

// Active holds not yet pressed send their down messages, unless the interface pressed or
// dropped them.
void press_new_holds(TickPass& pass) {
  CueEngineState& state = pass.state;
  for (uint32_t item : state.scratch.active_holds) {
    const SchedHold& hold = pass.folder.holds[item];
    if (state.active_holds.find(std::string_view(hold.id)) != state.active_holds.end()) continue;
    if (pass.fired_by_interface(hold.id)) {
      state.forgotten_holds.insert(hold.id);
      continue;
    }
    if (state.forgotten_holds.find(std::string_view(hold.id)) != state.forgotten_holds.end()) {
      continue;
    }
    fire(hold.down, add_saturating(hold.frame, pass.offset), pass.out);
    state.active_holds.emplace(hold.id, hold.up);
    pass.report.down.push_back(hold.id);
  }
}

// Running ramps whose window no longer contains the frame stop. One whose window passed between
// two ticks lands on its final value; one that moved later than where it was started (a patch)
// or left the folder does not.
void end_passed_ramps(const TickPass& pass) {
  CueEngineState& state = pass.state;
  const SpanIndex& ramps = pass.index.ramps;
  auto in_window = [&](const SchedRamp& ramp) { return ramp_window_contains(ramp, pass.frame); };
  for (auto it = state.active_ramps.begin(); it != state.active_ramps.end();) {
    const std::string& id = *it;
    if (any_with_id(ramps, pass.folder.ramps, id, in_window)) {
      ++it;
      continue;
    }
    std::optional<int64_t> recorded_end;
    if (auto end = state.ramp_ends.find(std::string_view(id)); end != state.ramp_ends.end()) {
      recorded_end = end->second;
      state.ramp_ends.erase(end);
    }
    if (const SchedRamp* ramp = first_with_id(ramps, pass.folder.ramps, id)) {
      const int64_t end = ramp_last_frame(*ramp);
      if (end < pass.frame && (!recorded_end || end >= *recorded_end)) {
        ramp_step(state, *ramp, 1.0, pass.out);
      }
    }
    it = state.active_ramps.erase(it);
  }
  if (!state.suppressed_ramps.empty()) {
    std::erase_if(state.suppressed_ramps, [&](const std::string& id) {
      return !any_with_id(ramps, pass.folder.ramps, id, in_window);
    });
  }
}

// A ramp not yet running starts unless the interface ran it or it is strict and late.
bool ramp_starts(const TickPass& pass, const SchedRamp& ramp) {
  CueEngineState& state = pass.state;
  if (pass.fired_by_interface(ramp.id)) {
    insert_id(state.suppressed_ramps, ramp.id);
    return false;
  }
  if (state.suppressed_ramps.find(std::string_view(ramp.id)) != state.suppressed_ramps.end()) {
    return false;
  }
  return !ramp.strict || pass.strict_due(ramp.frame);
}

// Every ramp whose window contains the frame sends its value there. Ramps send without a
// message frame of their own (the last hold's was cleared): they carry the tick's frame.
void step_ramps(const TickPass& pass) {
  CueEngineState& state = pass.state;
  const SpanIndex& ramps = pass.index.ramps;
  std::vector<uint32_t>& visit = state.scratch.visit;
  ramps.collect(ramps.count_at_or_before(pass.frame), ramps.spans.size(), pass.frame, visit);
  for (uint32_t position : visit) {
    const SchedRamp& ramp = pass.folder.ramps[ramps.spans[position].item];
    if (!ramp_window_contains(ramp, pass.frame)) continue;
    if (state.active_ramps.find(std::string_view(ramp.id)) == state.active_ramps.end()) {
      if (!ramp_starts(pass, ramp)) continue;
      state.active_ramps.emplace(ramp.id);
    }
    const int64_t end = ramp_last_frame(ramp);
    if (auto recorded = state.ramp_ends.find(std::string_view(ramp.id));
        recorded != state.ramp_ends.end()) {
      recorded->second = end;
    } else {
      state.ramp_ends.emplace(ramp.id, end);
    }
    const double progress = ramp.dur < 1
                                ? 0.0
                                : static_cast<double>(sub_saturating(pass.frame, ramp.frame)) /
                                      static_cast<double>(ramp.dur);
    ramp_step(state, ramp, progress, pass.out);
  }
}

// The ids the tick fired or pressed, and the addresses of their active messages in folder
// order: the follow step ends the follows whose clip these take away.
void collect_fired_and_touched(const TickPass& pass) {
  EngineScratch& scratch = pass.state.scratch;
  const CueReport& report = pass.report;
  scratch.fired_list.clear();
  scratch.touched.clear();
  if (pass.folder.follows.empty()) return;
  for (const std::string& id : report.ids) scratch.fired_list.emplace_back(id);
  for (const std::string& id : report.down) scratch.fired_list.emplace_back(id);
  const SpanIndex& clips = pass.index.clips;
  std::vector<uint32_t>& fired_clips = scratch.visit;
  fired_clips.clear();
  for (const std::string& id : report.ids) {
    auto it = clips.first_with_id.find(std::string_view(id));
    if (it == clips.first_with_id.end()) continue;
    for (uint32_t i = it->second; i != SpanIndex::kNone; i = clips.next_same[i]) {
      fired_clips.push_back(i);
    }
  }
  std::sort(fired_clips.begin(), fired_clips.end());
  fired_clips.erase(std::unique(fired_clips.begin(), fired_clips.end()), fired_clips.end());
  auto touch = [&](const std::vector<SchedMsg>& msgs) {
    for (const SchedMsg& msg : msgs) {
      if (msg_is_active(msg)) scratch.touched.emplace_back(msg.address);
    }
  };
  for (uint32_t i : fired_clips) touch(pass.folder.clips[i].msgs);
  for (uint32_t i : scratch.active_holds) {
    const SchedHold& hold = pass.folder.holds[i];
    if (std::find(report.down.begin(), report.down.end(), hold.id) != report.down.end()) {
      touch(hold.down);
    }
  }
}

}  // namespace

CueReport engine_tick(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                      const SchedFolder& folder, int64_t frame, const TickContext& ctx,
                      EngineOutput& out, const EngineEnv& env) {
  CueReport report;
  report.folder = folder.id;
  report.frame = frame;
  report.gap = ctx.gap;
  TickPass pass{state,
                folder,
                bind_folder(state, schedule, folder),
                ctx,
                frame,
                std::max<int64_t>(folder.offset, 0),
                schedule->strict_tol,
                env.now(),
                env.prefire ? *env.prefire : prefire_marks(),
                out,
                report};

  if (ctx.reset) {
    reset_folder_state(state);
    state.ref_instant = pass.now;
  }
  keep_held_follow_clips_fired(state);
  if (ctx.jump && frame >= 0 && !folder.follows.empty()) {
    for (const std::string& id : landing_rule(folder, frame)) insert_id(state.fired, id);
  }
  if (frame >= 0) fire_due_clips(pass);
  // Each clip and hold sends under its own frame; what follows them carries the tick's frame.
  set_message_frame(std::nullopt);
  if (frame >= 0) forget_passed_clips(pass);

  IdSet landed;
  if (ctx.jump && frame >= 0) {
    landed = follow_landing(state, folder, frame, report.ids, out, pass.now);
  }

  drop_forgotten_holds(state, env.forget ? *env.forget : forget_list());
  collect_active_holds(pass);
  release_ended_holds(pass);
  press_new_holds(pass);
  set_message_frame(std::nullopt);

  end_passed_ramps(pass);
  step_ramps(pass);

  collect_fired_and_touched(pass);
  state.last_jump = ctx.jump;
  report.resumed = follow_step(state, folder, frame, state.scratch.fired_list, landed,
                               state.scratch.touched, out, pass.now);
  return report;
}

std::optional<CueReport> tick_source_frame(CueEngineState& state,
                                           const std::shared_ptr<const Schedule>& schedule,
                                           const SourceFrame& at, EngineOutput& out,
                                           const EngineEnv& env) {
  begin_source_tick(at.show_frame);
  std::optional<CueReport> report;
  if (at.folder) {
    if (at.context) {
      CueReport ticked = engine_tick(state, schedule, *at.folder, at.frame, *at.context, out, env);
      if (!cue_report_empty(ticked)) report = std::move(ticked);
    }
  } else if (at.placed) {
    std::vector<std::string> up = release_holds(state, out, env.now());
    if (!up.empty()) {
      report.emplace();
      report->up = std::move(up);
    }
  }
  const uint32_t held = end_source_tick(at.show_frame);
  if (report) report->held = held;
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
