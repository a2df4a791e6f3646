// The cue engine: on every frame of a time source it decides which cues of the live schedule
// are due and sends them.
//
// The engine has no thread and no global state of its own. Each time source owns one
// CueEngineState and is the only one to touch it; the clock thread and the LTC reader may tick
// at the same time, each with its own state.
//
// Per new frame a time-source thread picks the folder that holds the frame, calls enter_folder
// on it, relates the frame to the last one it ticked by a TickContext of its own rule
// (tick_context for LTC and the self test; the clock thread's own) and hands all of it to
// tick_source_frame, which runs the tick between the send gate's begin and end and gives the
// report to emit, if any. When the source stops or leaves the schedule's mode it calls
// release_holds (stop) or engine_release_all (the state forgets its folder as well). The clock
// thread also calls follow_upkeep and stopped_scrub_pass (timecode/follow.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json_write.h"
#include "cue_sched/schedule.h"
#include "cue_sched/schedule_index.h"
#include "timecode/follow_state.h"
#include "timecode/send_path.h"

namespace orv {

class ForgetList;
class PrefireMarks;

// Hash containers keyed by item id that also look up by string_view without a copy.
using IdSet = std::unordered_set<std::string, IdHash, std::equal_to<>>;
template <class Value>
using IdMap = std::unordered_map<std::string, Value, IdHash, std::equal_to<>>;

// Work buffers of the tick, kept between ticks so that a steady tick allocates nothing.
struct EngineScratch {
  std::vector<uint32_t> visit;
  std::vector<uint32_t> active_holds;
  std::vector<std::string_view> fired_list;
  std::vector<std::string_view> touched;
  std::vector<std::string> released;
  SchedMsg msg;  // a ramp's message, rebuilt in place for each target
  // The follow step's item indices: active this tick, to start, whose gate gave up.
  std::vector<uint32_t> follows;
  std::vector<uint32_t> follow_starts;
  std::vector<uint32_t> follow_give_up;
  std::vector<FollowState*> follow_slots;  // the state of each active follow, or null
};

struct CueEngineState {
  std::optional<int64_t> prev_frame;
  std::optional<std::string> folder_id;
  std::optional<EngineInstant> ref_instant;
  IdSet fired;
  bool force_jump = false;
  bool smooth_ok = false;
  double smooth_pos = 0.0;
  std::vector<std::string> paused_follows;
  std::optional<EngineInstant> frame_instant;
  std::optional<EngineInstant> settle_until;
  IdMap<std::vector<SchedMsg>> active_holds;
  IdSet active_ramps;
  IdMap<double> ramp_values;
  IdMap<int64_t> ramp_ends;
  IdSet forgotten_holds;
  IdSet suppressed_ramps;
  IdMap<FollowState> follow_states;
  IdSet ended_follows;
  IdMap<EngineInstant> follow_connects;
  IdMap<EngineInstant> follow_marks;
  IdMap<int64_t> follow_scratch;
  uint64_t takeover_seen = 0;
  double subframe = 0.0;
  double speed = 0.0;
  bool varispeed = false;
  bool internal_source = false;
  bool last_jump = false;

  // An installed schedule brings its index. One made by hand (tests, the self test) is indexed
  // here on its first tick; the schedule is kept alive so that its address is never mistaken
  // for a later schedule's.
  std::shared_ptr<const Schedule> own_index_schedule;
  std::shared_ptr<const ScheduleIndex> own_index;
  EngineScratch scratch;
};

CueEngineState new_engine_state();

// How one tick relates to the previous one.
struct TickContext {
  bool catch_up = false;     // clips whose start lies after window_start fire although passed
  int64_t window_start = 0;  // exclusive; -1 when the window starts before 0
  int64_t prev = 0;          // the previous frame for the normal-advance rule
  int64_t gap = 0;           // frames advanced; 0 on a jump
  bool reset = false;        // ramp state cleared, new ref_instant
  bool jump = false;         // no continuity with the previous tick
  bool operator==(const TickContext&) const = default;
};

// catch_up_frames and max_late are the schedule's catch_up and max_late; frame is
// folder-relative; force makes any forward move a jump. Nothing means: skip this tick (the same
// frame again, or back by one or two). Updates prev_frame, force_jump and fired.
std::optional<TickContext> tick_context(CueEngineState& state, int64_t catch_up_frames,
                                        int64_t max_late, int64_t frame, bool force);

// True (and the state forgets prev_frame and fired) when the id differs from the last one.
bool folder_changed(CueEngineState& state, std::string_view folder_id);
// Clears the ramp bookkeeping.
void reset_folder_state(CueEngineState& state);
// The folder a time source ticks now: a folder other than the last one starts afresh
// (folder_changed, then reset_folder_state). Comes before the frame's TickContext, which reads
// what the state remembers of the folder.
void enter_folder(CueEngineState& state, const SchedFolder& folder);

// What one tick, stop or release did.
struct CueReport {
  std::string folder;
  int64_t frame = 0;
  std::vector<std::string> ids;
  int64_t gap = 0;
  std::vector<std::string> down;
  std::vector<std::string> up;
  uint32_t held = 0;
  std::vector<std::string> paused;
  std::vector<std::string> resumed;
  bool operator==(const CueReport&) const = default;
};
// Nothing fired, pressed, released, paused or resumed: the time sources emit no event.
bool cue_report_empty(const CueReport& report);
// The members "folder", "frame", "ids", "gap", "down", "up", "held", "paused", "resumed" in
// that order, into an object being written (the LTC reader puts its session in front).
void write_cue_report_members(JsonObj& obj, const CueReport& report);
// The "clock-cues" payload: the report as one compact JSON object.
std::string cue_report_json(const CueReport& report);
// The same, appended to `out` (a buffer kept by a time source, so that writing allocates
// nothing once it has grown).
void write_cue_report_json(std::string& out, const CueReport& report);

// What the tick uses besides the state: the clock of marks and reset instants and the
// process-wide lists. Tests and benchmarks replace them.
EngineInstant engine_now();
struct EngineEnv {
  EngineInstant (*now)() = &engine_now;
  ForgetList* forget = nullptr;     // nullptr: forget_list()
  PrefireMarks* prefire = nullptr;  // nullptr: prefire_marks()
};

// One frame of one folder. `folder` must be one of schedule->folders; `frame` is
// folder-relative; the strict items' tolerance is the schedule's. Every message goes to `out`.
CueReport engine_tick(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                      const SchedFolder& folder, int64_t frame, const TickContext& ctx,
                      EngineOutput& out = live_output(), const EngineEnv& env = {});
// The self test's tick: the same, counting its messages instead of sending them.
CueReport engine_tick_dry(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                          const SchedFolder& folder, int64_t frame, const TickContext& ctx,
                          uint32_t& counter, const EngineEnv& env = {});

// One new frame of a time source.
struct SourceFrame {
  int64_t show_frame = 0;               // absolute: the stamp the tick starts with
  const SchedFolder* folder = nullptr;  // the folder holding it, entered; null: none does
  int64_t frame = 0;                    // folder-relative
  std::optional<TickContext> context;   // the source's relation to its last tick; none: no tick
  // Without a folder the source lets go of what it holds, unless its position could not be
  // placed at all: then it keeps everything until a usable position comes.
  bool placed = true;
};

// The tick protocol of every time source, on its own thread: the thread's tick frame becomes
// the show frame and the installed send gate hears of the tick before and after it. In
// between, with a folder and a context, the engine ticks; without a folder the holds are let go.
// The report carries the count of messages the gate skipped or held back; nothing when the tick has
// nothing to report (cue_report_empty).
std::optional<CueReport> tick_source_frame(CueEngineState& state,
                                           const std::shared_ptr<const Schedule>& schedule,
                                           const SourceFrame& at, EngineOutput& out = live_output(),
                                           const EngineEnv& env = {});

// The stop of a time source: pauses the running follows, sends the up messages of every
// pressed hold (byte order of ids) and clears the ramp bookkeeping. The released hold ids.
std::vector<std::string> release_holds(CueEngineState& state, EngineOutput& out = live_output(),
                                       EngineInstant now = engine_now());
// release_holds, and the state forgets its folder, fired clips and follows.
std::vector<std::string> engine_release_all(CueEngineState& state,
                                            EngineOutput& out = live_output(),
                                            EngineInstant now = engine_now());
// Stops every running follow (sends its stop messages); the stopped ids in byte order, also
// kept in paused_follows.
std::vector<std::string> pause_follows(CueEngineState& state, EngineOutput& out = live_output(),
                                       EngineInstant now = engine_now());

// True when the state holds a pressed hold or a follow that is neither stopped nor gated: what
// a source that leaves the schedule must release.
bool engine_holds_anything(const CueEngineState& state);

// ------------------------------------------------ the tick's item filters
// A clip's or hold's window ends at item_end (cue_sched/schedule_index.h).
// The follows a jump connects itself: those with a source clip of their own whose position is
// exact, and that `handled` does not name; in folder order.
std::vector<const SchedFollow*> follows_to_connect(const std::vector<SchedFollow>& follows,
                                                   const IdSet& handled);

}  // namespace orv
