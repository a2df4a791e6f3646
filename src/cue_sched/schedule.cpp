/*
 * Ties the schedule's structs to their JSON keys and brings a schedule that was read into its
 * installed form. Each record type has one field table, and the readers hand a JSON value to
 * read_record, which works from the table of the type asked for. Reading and normalizing are
 * separate steps: a value fresh from a reader still has its settings, keyframes and item order
 * just as they were sent. normalize_schedule therefore has to run after reading and before the
 * schedule is sealed, because the index built at sealing records item positions.
 */
#include "cue_sched/schedule.h"

#include <algorithm>
#include <cmath>

namespace orv {

const RecordDesc<SchedMsg>& RecordTraits<SchedMsg>::desc() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together, and the returned reference stays valid while the program runs. The other tables work
  // the same way.
  static const RecordDesc<SchedMsg> d{
      "SchedMsg",
      {field("host", &SchedMsg::host, kRequired), field("port", &SchedMsg::port, kRequired),
       field("address", &SchedMsg::address, kRequired), field("args", &SchedMsg::args)}};
  return d;
}

const RecordDesc<Target>& RecordTraits<Target>::desc() {
  static const RecordDesc<Target> d{
      "Target", {field("host", &Target::host, kRequired), field("port", &Target::port, kRequired)}};
  return d;
}

// Only id and frame must be present. A clip without "dur" keeps the initialiser's length of 1
// frame, whereas holds, ramps and follows must state theirs.
const RecordDesc<SchedClip>& RecordTraits<SchedClip>::desc() {
  static const RecordDesc<SchedClip> d{
      "SchedClip",
      {field("id", &SchedClip::id, kRequired), field("frame", &SchedClip::frame, kRequired),
       field("dur", &SchedClip::dur), field("msgs", &SchedClip::msgs),
       field("strict", &SchedClip::strict), field("ord", &SchedClip::ord)}};
  return d;
}

const RecordDesc<SchedHold>& RecordTraits<SchedHold>::desc() {
  static const RecordDesc<SchedHold> d{
      "SchedHold",
      {field("id", &SchedHold::id, kRequired), field("frame", &SchedHold::frame, kRequired),
       field("dur", &SchedHold::dur, kRequired), field("down", &SchedHold::down),
       field("up", &SchedHold::up), field("strict", &SchedHold::strict),
       field("ord", &SchedHold::ord)}};
  return d;
}

const RecordDesc<Kf>& RecordTraits<Kf>::desc() {
  static const RecordDesc<Kf> d{"Kf",
                                {field("t", &Kf::t, kRequired), field("v", &Kf::v, kRequired)}};
  return d;
}

// The key "int" is a C++ keyword, so its member is called whole_numbers; the string in the table
// is what the front end has to send.
const RecordDesc<SchedRamp>& RecordTraits<SchedRamp>::desc() {
  static const RecordDesc<SchedRamp> d{
      "SchedRamp",
      {field("id", &SchedRamp::id, kRequired), field("frame", &SchedRamp::frame, kRequired),
       field("dur", &SchedRamp::dur, kRequired), field("address", &SchedRamp::address, kRequired),
       field("targets", &SchedRamp::targets), field("int", &SchedRamp::whole_numbers),
       field("norm", &SchedRamp::norm), field("min", &SchedRamp::min),
       field("max", &SchedRamp::max), field("curve", &SchedRamp::curve),
       field("kf", &SchedRamp::kf), field("strict", &SchedRamp::strict),
       field("ord", &SchedRamp::ord)}};
  return d;
}

// The keys "ignoreCol" and "cueDur" differ in spelling from their members, so renaming a member
// leaves the JSON form alone, while changing the string does not.
const RecordDesc<SchedFollow>& RecordTraits<SchedFollow>::desc() {
  static const RecordDesc<SchedFollow> d{
      "SchedFollow",
      {field("id", &SchedFollow::id, kRequired), field("frame", &SchedFollow::frame, kRequired),
       field("dur", &SchedFollow::dur, kRequired), field("layer", &SchedFollow::layer, kRequired),
       field("clip", &SchedFollow::clip, kRequired), field("targets", &SchedFollow::targets),
       field("fps", &SchedFollow::fps), field("secs", &SchedFollow::secs),
       field("exact", &SchedFollow::exact), field("piano", &SchedFollow::piano),
       field("src", &SchedFollow::src), field("base", &SchedFollow::base),
       field("gate", &SchedFollow::gate), field("group", &SchedFollow::group),
       field("ignoreCol", &SchedFollow::ignore_col), field("cueDur", &SchedFollow::cue_dur),
       field("mode", &SchedFollow::mode), field("ord", &SchedFollow::ord)}};
  return d;
}

// Only the id is required, so a folder may leave out its offset and any of its four lists and
// still be read.
const RecordDesc<SchedFolder>& RecordTraits<SchedFolder>::desc() {
  static const RecordDesc<SchedFolder> d{
      "SchedFolder",
      {field("id", &SchedFolder::id, kRequired), field("offset", &SchedFolder::offset),
       field("clips", &SchedFolder::clips), field("holds", &SchedFolder::holds),
       field("ramps", &SchedFolder::ramps), field("follows", &SchedFolder::follows)}};
  return d;
}

// No field is required, so an empty object reads as a schedule with default settings. The index
// member has no entry here because it is derived from the items and never comes from JSON.
const RecordDesc<Schedule>& RecordTraits<Schedule>::desc() {
  static const RecordDesc<Schedule> d{
      "Schedule",
      {field("folders", &Schedule::folders), field("preferred", &Schedule::preferred),
       field("catchUp", &Schedule::catch_up), field("maxLate", &Schedule::max_late),
       field("strictTol", &Schedule::strict_tol), field("mode", &Schedule::mode),
       field("internalFolder", &Schedule::internal_folder), field("gen", &Schedule::gen),
       field("seq", &Schedule::seq), field("prefire", &Schedule::prefire)}};
  return d;
}

// The readers differ only in the record type they name. A new key goes into that type's table, and
// no reader has to change.
Result<SchedClip> read_sched_clip(const jr::Json& value) {
  return read_record<SchedClip>(value);
}
Result<SchedHold> read_sched_hold(const jr::Json& value) {
  return read_record<SchedHold>(value);
}
Result<SchedRamp> read_sched_ramp(const jr::Json& value) {
  return read_record<SchedRamp>(value);
}
Result<SchedFollow> read_sched_follow(const jr::Json& value) {
  return read_record<SchedFollow>(value);
}
Result<SchedFolder> read_sched_folder(const jr::Json& value) {
  return read_record<SchedFolder>(value);
}
Result<Schedule> read_schedule(const jr::Json& value) {
  return read_record<Schedule>(value);
}

// Out-of-range values are moved to the nearest bound rather than refused: -5 becomes 0 and 9000
// becomes 7200.
int64_t clamp_catch_up(int64_t frames) {
  return std::clamp<int64_t>(frames, 0, 7200);
}
int64_t clamp_max_late(int64_t frames) {
  return std::clamp<int64_t>(frames, 1, 72000);
}
int64_t clamp_strict_tol(int64_t frames) {
  return std::clamp<int64_t>(frames, 0, 120);
}

// The non-finite values must go before the sort: a NaN compares false with everything, which
// breaks the ordering std::stable_sort relies on. Two keyframes at the same t keep their given
// order, so a jump written as (0.5, 0) then (0.5, 1) stays a jump upwards. A finite t outside 0 to
// 1 is kept.
void clean_keyframes(std::vector<Kf>& keyframes) {
  std::erase_if(keyframes, [](const Kf& k) { return !std::isfinite(k.t) || !std::isfinite(k.v); });
  std::stable_sort(keyframes.begin(), keyframes.end(),
                   [](const Kf& a, const Kf& b) { return a.t < b.t; });
}

namespace {
template <class Item>
void sort_items(std::vector<Item>& items) {
  // For example, items with (frame, ord) of (100, 2), (40, 9) and (100, 0) end up as (40, 9),
  // (100, 0), (100, 2).
  std::stable_sort(items.begin(), items.end(), item_before<Item>);
}
}  // namespace

void sort_folder_items(SchedFolder& folder) {
  sort_items(folder.clips);
  sort_items(folder.holds);
  sort_items(folder.ramps);
  sort_items(folder.follows);
}

// Changes the schedule in place, so it belongs before seal_schedule: sorting afterwards would
// leave the index with stale positions and id views. Running it twice gives the same result as
// running it once.
void normalize_schedule(Schedule& schedule) {
  schedule.catch_up = clamp_catch_up(schedule.catch_up);
  schedule.max_late = clamp_max_late(schedule.max_late);
  schedule.strict_tol = clamp_strict_tol(schedule.strict_tol);
  for (auto& folder : schedule.folders) {
    for (auto& ramp : folder.ramps) clean_keyframes(ramp.kf);
    sort_folder_items(folder);
  }
}

// A folder with 2 clips, 1 hold, 3 ramps and 4 follows adds 6.
uint64_t count_items(const std::vector<SchedFolder>& folders) {
  uint64_t n = 0;
  for (const auto& f : folders) n += f.clips.size() + f.holds.size() + f.ramps.size();
  return n;
}

}  // namespace orv
