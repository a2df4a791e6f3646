/*
 * Remembers for a short time which ids were fired by hand, and works out which clips a jump should
 * treat as already fired. PrefireMarks::record fills the newer of two maps, while take searches
 * both and erases what it finds; marks nobody takes leave only through the rotation that record
 * triggers. The mutex guards both maps, and count_ is stored again after each change of their
 * sizes. landing_rule uses none of this state and works from the folder and frame alone.
 */
#include "timecode/prefire.h"

#include <algorithm>

#include "timecode/clip_address.h"
#include "timecode/displace.h"

namespace orv {
namespace {

// Whole milliseconds, truncated; a mark later than now is 0 ms old.
int64_t mark_age_ms(EngineInstant mark, EngineInstant now) {
  if (mark >= now) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - mark).count();
}

}  // namespace

// The caller holds mutex_. A generation started at 0 ms takes marks up to 999 ms; a record at 1200
// ms moves it to older_, and the next rotation, at 2200 ms or later, drops it when its youngest
// mark is at least 1201 ms old.
IdMap<EngineInstant> PrefireMarks::rotate_generations(EngineInstant now) {
  IdMap<EngineInstant> expired;
  if (mark_age_ms(generation_start_, now) < kLife.count()) return expired;
  expired = std::move(older_);
  older_ = std::move(marks_);
  // Moving from a container need not leave it empty, so this makes sure the new generation starts
  // without marks.
  marks_.clear();
  generation_start_ = now;
  return expired;
}

void PrefireMarks::record(const std::vector<std::string>& ids, size_t limit, EngineInstant now) {
  // The marks are made (and allocated) before the lock is taken; under it they only move.
  IdMap<EngineInstant> fresh;
  const size_t count = std::min(ids.size(), limit);
  fresh.reserve(count);
  for (size_t i = 0; i < count; ++i) fresh.insert_or_assign(ids[i], now);

  // Declared outside the locked block so that its destructor runs after the mutex is released.
  IdMap<EngineInstant> expired;
  {
    std::lock_guard lock(mutex_);
    expired = rotate_generations(now);
    last_record_ = now;
    count_.store(marks_.size() + older_.size());
  }
  // The lock is taken anew for each chunk: 600 ids go over as 256, 256 and 88. Between chunks a
  // take may run and find only part of the push.
  while (!fresh.empty()) {
    std::lock_guard lock(mutex_);
    for (size_t moved = 0; moved < kHandOverChunk && !fresh.empty(); ++moved) {
      auto node = fresh.extract(fresh.begin());
      older_.erase(node.key());  // a repeated mark moves forward: one mark per id
      auto placed = marks_.insert(std::move(node));
      // The insert fails when the id already has a mark in this generation; the existing entry
      // then gets the new time, and the unused node is freed at the end of the iteration.
      if (!placed.inserted) placed.position->second = now;
    }
    count_.store(marks_.size() + older_.size());
  }
}

bool PrefireMarks::take(std::string_view id, std::optional<EngineInstant> reference,
                        EngineInstant now) {
  if (count_.load() == 0) return false;
  std::lock_guard lock(mutex_);
  IdMap<EngineInstant>* holder = &marks_;
  auto it = marks_.find(id);
  if (it == marks_.end()) {
    holder = &older_;
    it = older_.find(id);
    if (it == older_.end()) return false;
  }
  EngineInstant mark = it->second;
  // The mark is erased before the tests below, so one that is too old or predates the reference is
  // used up as well, although the answer is false.
  holder->erase(it);
  count_.store(marks_.size() + older_.size());
  // A mark made before the engine's last reset belongs to an earlier pass over the show.
  if (reference && mark < *reference) return false;
  return mark_age_ms(mark, now) < kLife.count();
}

size_t PrefireMarks::size() const {
  std::lock_guard lock(mutex_);
  // Ages are measured against the last record and not the current time, so the result does not
  // shrink merely because time passes.
  const auto live = [&](const auto& mark) {
    return mark_age_ms(mark.second, last_record_) < kLife.count();
  };
  return static_cast<size_t>(std::count_if(marks_.begin(), marks_.end(), live) +
                             std::count_if(older_.begin(), older_.end(), live));
}

PrefireMarks& prefire_marks() {
  static PrefireMarks marks;
  return marks;
}

void sched_prefire(const std::vector<std::string>& ids) {
  prefire_marks().record(ids, PrefireMarks::kCommandLimit, engine_now());
}

std::vector<std::string> landing_rule(const SchedFolder& folder, int64_t frame) {
  std::vector<const SchedFollow*> covering;
  for (const SchedFollow& item : folder.follows) {
    if (item.piano) continue;
    // The start frame is included and the end frame is not: an item from 100 to 200 covers 199 but
    // no longer 200.
    if (item.frame <= frame && frame < follow_end_frame(item)) covering.push_back(&item);
  }
  if (covering.empty()) return {};

  auto in_group = [](const SchedFollow& item) {
    return group_has_layer(item.group, clip_base_address(item));
  };
  // An item that does not count has no vote: it neither puts its clip into the result nor keeps it
  // out.
  auto counts = [&](const SchedFollow& item) {
    if (!item.src.empty() && item.src != item.id && ignore_column_state(item)) return false;
    if (!item.gate) return true;
    if (in_group(item)) return true;
    // Another gated item of the same clip whose layer is in its group plays the clip instead.
    for (const SchedFollow* other : covering) {
      if (other->gate && follow_key(*other) == follow_key(item) && in_group(*other)) return false;
    }
    // Both group helpers can answer false when membership is unknown, so a missing layer is asked
    // for separately; only a known absence excludes the item.
    if (group_lacks_layer(item.group, clip_base_address(item))) return false;
    return true;  // membership not known either way
  };

  std::vector<std::pair<std::string_view, bool>> displaced_by_key;
  for (const SchedFollow* item : covering) {
    if (!counts(*item)) continue;
    bool displaced = cue_displaces_follow(folder, *item, frames_since_start(*item, frame));
    std::string_view key = follow_key(*item);
    auto entry =
        std::find_if(displaced_by_key.begin(), displaced_by_key.end(),
                     [&](const auto& displaced_key) { return displaced_key.first == key; });
    if (entry == displaced_by_key.end()) {
      displaced_by_key.emplace_back(key, displaced);
    } else {
      // One counting item that is not displaced settles its key: true then false gives false, and
      // later items cannot raise it again.
      entry->second = entry->second && displaced;
    }
  }
  std::vector<std::string> result;
  for (const auto& [key, displaced] : displaced_by_key) {
    if (displaced) result.emplace_back(key);
  }
  return result;
}

}  // namespace orv
