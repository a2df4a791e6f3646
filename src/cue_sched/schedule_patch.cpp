/*
 * Reads change sets from JSON and builds a complete new schedule from the installed one plus one
 * change set. The field tables drive the readers. Applying takes the slot's current schedule,
 * checks that the patch fits it, rebuilds every folder by dropping and merging items, seals the
 * result and offers it to the slot. The installed schedule is never edited, so a lost race costs
 * only a repeated computation.
 */
#include "cue_sched/schedule_patch.h"

#include <algorithm>
#include <unordered_set>

#include "cue_sched/schedule_index.h"

namespace orv {

const RecordDesc<FolderPatch>& RecordTraits<FolderPatch>::desc() {
  static const RecordDesc<FolderPatch> d{
      "FolderPatch",
      {field("id", &FolderPatch::id, kRequired), field("offset", &FolderPatch::offset),
       field("clips", &FolderPatch::clips), field("holds", &FolderPatch::holds),
       field("ramps", &FolderPatch::ramps), field("follows", &FolderPatch::follows),
       field("remove", &FolderPatch::remove)}};
  return d;
}

const RecordDesc<SchedPatch>& RecordTraits<SchedPatch>::desc() {
  static const RecordDesc<SchedPatch> d{
      "SchedPatch",
      {field("gen", &SchedPatch::gen, kRequired), field("base", &SchedPatch::base, kRequired),
       field("seq", &SchedPatch::seq, kRequired), field("folders", &SchedPatch::folders),
       field("preferred", &SchedPatch::preferred), field("catchUp", &SchedPatch::catch_up),
       field("maxLate", &SchedPatch::max_late), field("strictTol", &SchedPatch::strict_tol),
       field("mode", &SchedPatch::mode), field("internalFolder", &SchedPatch::internal_folder),
       field("prefire", &SchedPatch::prefire)}};
  return d;
}

Result<SchedPatch> read_sched_patch(const jr::Json& value) {
  return read_record<SchedPatch>(value);
}
Result<FolderPatch> read_folder_patch(const jr::Json& value) {
  return read_record<FolderPatch>(value);
}

namespace {

using KeySet = std::unordered_set<std::string>;

// The text that names an item across a patch: its kind letter, ":" and its id.
std::string item_key(char kind, const std::string& id) {
  // Kind 'c' and id "a1" give "c:a1". The letter keeps a clip and a hold with the same id apart;
  // the extra 2 in the reserve is for the letter and the colon.
  std::string key;
  key.reserve(id.size() + 2);
  key += kind;
  key += ':';
  key += id;
  return key;
}

// The installed items whose keys are not dropped, in their order, then the entry's items.
// Only a list that gained items is sorted again: the installed part is in order already.
template <class Item>
std::vector<Item> merge_items(const std::vector<Item>& installed, const std::vector<Item>& changed,
                              char kind, const KeySet& drop) {
  std::vector<Item> out;
  out.reserve(installed.size() + changed.size());
  if (drop.empty()) {
    out = installed;
  } else {
    // `drop` covers the whole folder, so this path also runs for a list that itself loses nothing.
    for (const auto& item : installed) {
      if (!drop.contains(item_key(kind, item.id))) out.push_back(item);
    }
  }
  if (changed.empty()) return out;
  out.insert(out.end(), changed.begin(), changed.end());
  // Stable, so items that compare equal stay in the order they had before the sort: installed ones
  // ahead of the entry's.
  std::stable_sort(out.begin(), out.end(), item_before<Item>);
  return out;
}

SchedFolder patched_folder(const SchedFolder& installed, const FolderPatch& entry) {
  // A changed item's own key is dropped too, so its new version replaces the installed one:
  // changing clip "a1" drops "c:a1" from the installed clips, then the merge appends the entry's
  // "a1". The drop set filters installed items only, so an id both removed and resent survives in
  // its new form, and a key that matches nothing has no effect.
  KeySet drop(entry.remove.begin(), entry.remove.end());
  for (const auto& c : entry.clips) drop.insert(item_key('c', c.id));
  for (const auto& h : entry.holds) drop.insert(item_key('h', h.id));
  for (const auto& r : entry.ramps) drop.insert(item_key('r', r.id));
  for (const auto& f : entry.follows) drop.insert(item_key('f', f.id));

  // Cleaned on a copy because the entry is const and is read again if the install has to be
  // retried. Installed ramps are carried over as they are.
  std::vector<SchedRamp> ramps = entry.ramps;
  for (auto& ramp : ramps) clean_keyframes(ramp.kf);

  SchedFolder folder;
  folder.id = installed.id;
  folder.offset = entry.offset;
  folder.clips = merge_items(installed.clips, entry.clips, 'c', drop);
  folder.holds = merge_items(installed.holds, entry.holds, 'h', drop);
  folder.ramps = merge_items(installed.ramps, ramps, 'r', drop);
  folder.follows = merge_items(installed.follows, entry.follows, 'f', drop);
  return folder;
}

}  // namespace

std::optional<Schedule> patched_schedule(const Schedule& installed, const SchedPatch& patch) {
  // With the installed seq at 7, a patch of base 7 and seq 8 fits; once it is in, sending it again
  // fails because 8 is not 7.
  if (installed.gen != patch.gen || installed.seq != patch.base) return std::nullopt;
  // Comparing the sizes first keeps the index below inside both lists.
  if (installed.folders.size() != patch.folders.size()) return std::nullopt;
  for (size_t i = 0; i < patch.folders.size(); ++i) {
    if (installed.folders[i].id != patch.folders[i].id) return std::nullopt;
  }
  // The patch's prefire ids are not copied into the schedule; the apply step hands them to the
  // hooks instead.
  Schedule next;
  next.folders.reserve(patch.folders.size());
  for (size_t i = 0; i < patch.folders.size(); ++i) {
    next.folders.push_back(patched_folder(installed.folders[i], patch.folders[i]));
  }
  next.preferred = patch.preferred;
  next.catch_up = clamp_catch_up(patch.catch_up);
  next.max_late = clamp_max_late(patch.max_late);
  next.strict_tol = clamp_strict_tol(patch.strict_tol);
  next.mode = patch.mode;
  next.internal_folder = patch.internal_folder;
  next.gen = installed.gen;
  next.seq = patch.seq;
  return next;
}

// Takes the patch by value so that its prefire list can be moved out. That happens just before the
// successful return, so each retry still sees the patch whole.
Result<uint64_t> apply_schedule_patch(SchedPatch patch, ScheduleSlot& slot,
                                      const EngineHooks& hooks) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Holding `installed` keeps it alive, so the identity test below cannot be fooled by a new
    // schedule that happens to reuse its address.
    const std::shared_ptr<const Schedule> installed = slot.current();
    if (!installed) break;
    std::optional<Schedule> next = patched_schedule(*installed, patch);
    if (!next) break;
    // Counted before the move below empties `next`.
    const uint64_t count = count_items(next->folders);
    const std::shared_ptr<const Schedule> shared = seal_schedule(std::move(*next));
    if (slot.install_over(installed, shared)) {
      tell_engine_hooks(hooks, std::move(patch.prefire), shared->folders);
      return count;
    }
    // Another writer installed or cleared in between: compute again from what is there now.
  }
  // An empty slot, a patch that does not fit and three lost races all end here with the same
  // error.
  return Error{"base"};
}

}  // namespace orv
