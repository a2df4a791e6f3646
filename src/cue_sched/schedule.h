// The cue schedule as the front end compiles it: folders of timed items whose OSC messages are
// already resolved, plus the cue engine's settings. Every record is read from JSON by the
// field-table rules of main/json_record.h; the tables in schedule.cpp give each record's keys,
// order and required fields, and the member initialisers below are the defaults.
//
// Once installed, a schedule is shared read-only by every thread that plays it; nothing edits
// an installed record (a patch builds a whole new schedule).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_record.h"
#include "osc_engine/osc_arg.h"

namespace orv {

// One OSC message of an item, with its destination.
struct SchedMsg {
  std::string host;
  uint16_t port = 0;
  std::string address;
  std::vector<OscArg> args;
  bool operator==(const SchedMsg&) const = default;
};

// A destination of a ramp's values or a follow's messages.
struct Target {
  std::string host;
  uint16_t port = 0;
  bool operator==(const Target&) const = default;
};

// A trigger: sends its messages once when it fires.
struct SchedClip {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 1;
  std::vector<SchedMsg> msgs;
  bool strict = false;
  int64_t ord = 0;
  bool operator==(const SchedClip&) const = default;
};

// Sends `down` when it becomes active and `up` when it ends or is released.
struct SchedHold {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 0;
  std::vector<SchedMsg> down;
  std::vector<SchedMsg> up;
  bool strict = false;
  int64_t ord = 0;
  bool operator==(const SchedHold&) const = default;
};

// A keyframe of a ramp: t is the place within the ramp as a fraction of its length.
struct Kf {
  double t = 0.0;
  double v = 0.0;
  bool operator==(const Kf&) const = default;
};

// A parameter driven along keyframes for the length of the item.
struct SchedRamp {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 0;
  std::string address;
  std::vector<Target> targets;
  bool whole_numbers = false;  // "int"
  bool norm = false;
  double min = 0.0;
  double max = 1.0;
  std::string curve;
  std::vector<Kf> kf;
  bool strict = false;
  int64_t ord = 0;
  bool operator==(const SchedRamp&) const = default;
};

// A Resolume clip whose playhead follows the show's time within the item's window.
struct SchedFollow {
  std::string id;
  int64_t frame = 0;
  int64_t dur = 0;
  uint32_t layer = 0;
  uint32_t clip = 0;
  std::vector<Target> targets;
  double fps = 25.0;
  double secs = 0.0;
  bool exact = true;
  bool piano = false;
  std::string src;
  std::string base;
  bool gate = false;
  uint32_t group = 0;
  bool ignore_col = false;
  int64_t cue_dur = 0;
  std::string mode;
  int64_t ord = 0;
  bool operator==(const SchedFollow&) const = default;
};

// One timeline of the show; item frames count from its offset.
struct SchedFolder {
  std::string id;
  int64_t offset = 0;
  std::vector<SchedClip> clips;
  std::vector<SchedHold> holds;
  std::vector<SchedRamp> ramps;
  std::vector<SchedFollow> follows;
  bool operator==(const SchedFolder&) const = default;
};

struct ScheduleIndex;  // cue_sched/schedule_index.h

// The tick index that installation builds with a schedule. It is derived from the items and is
// no part of the schedule's value: schedules compare equal whatever their index, and a copy has
// none, because an index points into the items of the one schedule it was built for.
class ScheduleIndexRef {
 public:
  ScheduleIndexRef() = default;
  ScheduleIndexRef(const ScheduleIndexRef& /*other*/) {}
  ScheduleIndexRef& operator=(const ScheduleIndexRef& other) {
    if (this != &other) index_.reset();
    return *this;
  }
  ScheduleIndexRef(ScheduleIndexRef&&) noexcept = default;
  ScheduleIndexRef& operator=(ScheduleIndexRef&&) noexcept = default;
  ~ScheduleIndexRef() = default;
  bool operator==(const ScheduleIndexRef& /*other*/) const { return true; }

  const ScheduleIndex* get() const { return index_.get(); }
  void set(std::shared_ptr<const ScheduleIndex> index) { index_ = std::move(index); }

 private:
  std::shared_ptr<const ScheduleIndex> index_;
};

struct Schedule {
  std::vector<SchedFolder> folders;
  std::vector<std::string> preferred;
  int64_t catch_up = 75;
  int64_t max_late = 250;
  int64_t strict_tol = 5;
  std::string mode;
  std::optional<std::string> internal_folder;
  std::string gen;
  uint64_t seq = 0;
  std::vector<std::string> prefire;
  ScheduleIndexRef index;  // built by seal_schedule; none on a schedule being built or read
  bool operator==(const Schedule&) const = default;
};

template <>
struct RecordTraits<SchedMsg> {
  static const RecordDesc<SchedMsg>& desc();
};
template <>
struct RecordTraits<Target> {
  static const RecordDesc<Target>& desc();
};
template <>
struct RecordTraits<SchedClip> {
  static const RecordDesc<SchedClip>& desc();
};
template <>
struct RecordTraits<SchedHold> {
  static const RecordDesc<SchedHold>& desc();
};
template <>
struct RecordTraits<Kf> {
  static const RecordDesc<Kf>& desc();
};
template <>
struct RecordTraits<SchedRamp> {
  static const RecordDesc<SchedRamp>& desc();
};
template <>
struct RecordTraits<SchedFollow> {
  static const RecordDesc<SchedFollow>& desc();
};
template <>
struct RecordTraits<SchedFolder> {
  static const RecordDesc<SchedFolder>& desc();
};
template <>
struct RecordTraits<Schedule> {
  static const RecordDesc<Schedule>& desc();
};

// Readers: they check presence and types only; nothing is clamped, cleaned or sorted.
Result<SchedClip> read_sched_clip(const jr::Json& value);
Result<SchedHold> read_sched_hold(const jr::Json& value);
Result<SchedRamp> read_sched_ramp(const jr::Json& value);
Result<SchedFollow> read_sched_follow(const jr::Json& value);
Result<SchedFolder> read_sched_folder(const jr::Json& value);
Result<Schedule> read_schedule(const jr::Json& value);

// The bounds an installed schedule keeps its engine settings in.
int64_t clamp_catch_up(int64_t frames);    // 0..7200
int64_t clamp_max_late(int64_t frames);    // 1..72000: a zero window would make every step a jump
int64_t clamp_strict_tol(int64_t frames);  // 0..120

// Drops keyframes whose t or v is not finite, then orders the rest by t (stable).
void clean_keyframes(std::vector<Kf>& keyframes);

// The order the engine walks a folder's items in: frame, then ord, then id byte by byte.
template <class Item>
bool item_before(const Item& a, const Item& b) {
  if (a.frame != b.frame) return a.frame < b.frame;
  if (a.ord != b.ord) return a.ord < b.ord;
  return a.id < b.id;  // char_traits<char> compares as unsigned bytes
}
// Sorts each of the folder's four item lists by item_before, keeping the order of equal items.
void sort_folder_items(SchedFolder& folder);

// Brings a schedule that was read into the shape an installed one keeps: settings clamped,
// keyframes cleaned, item lists sorted. The prefire list is left for the caller to take.
void normalize_schedule(Schedule& schedule);

// Clips, holds and ramps of all folders; follows are not counted.
uint64_t count_items(const std::vector<SchedFolder>& folders);

}  // namespace orv
