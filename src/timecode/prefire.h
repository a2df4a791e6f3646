// Two rules that keep a cue from firing twice: the marks of cues the interface fired itself,
// and the clips a jump lands on whose followed clips were already taken away by later cues.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cue_sched/schedule.h"
#include "timecode/engine.h"

namespace orv {

// Item id -> when the interface said it fired it. A mark counts for a second: long enough for
// the schedule push that follows a manual fire, short enough that a later pass of the same cue
// fires normally.
class PrefireMarks {
 public:
  static constexpr std::chrono::milliseconds kLife{1000};
  static constexpr size_t kCommandLimit = 64;      // sched_prefire
  static constexpr size_t kScheduleLimit = 20000;  // record_prefire

  // Drops the marks kLife old or older, then marks the first `limit` ids with `now`.
  void record(const std::vector<std::string>& ids, size_t limit, EngineInstant now);
  // Consumes the id's mark. True when it is younger than kLife (whole milliseconds) and, when a
  // reference is given, not older than the reference.
  bool take(std::string_view id, std::optional<EngineInstant> reference, EngineInstant now);
  // The marks younger than kLife at the last record.
  size_t size() const;

 private:
  // Marks change hands under the lock this many at a time: a time source that takes a mark
  // waits at most for one such hand-over, never for a whole push of 20,000 ids.
  static constexpr size_t kHandOverChunk = 256;

  // Keeps two generations of marks, each at most kLife long: once the current one is kLife
  // old, every mark of the previous one has expired and the whole map goes at once (freed
  // outside the lock), instead of a scan over every mark under it.
  IdMap<EngineInstant> rotate_generations(EngineInstant now);

  mutable std::mutex mutex_;
  IdMap<EngineInstant> marks_;  // made since generation_start_
  IdMap<EngineInstant> older_;  // made in the generation before
  EngineInstant generation_start_{};
  EngineInstant last_record_{};
  // The number of marks, readable without the lock: a tick asks for every due item, and almost
  // always there is no mark at all.
  std::atomic<size_t> count_{0};
};

PrefireMarks& prefire_marks();

// The body of sched_prefire.
void sched_prefire(const std::vector<std::string>& ids);

// The ids of the clips that a jump to F must count as fired: every followed clip of theirs that
// covers F has been displaced since it started.
std::vector<std::string> landing_rule(const SchedFolder& folder, int64_t frame);

}  // namespace orv
