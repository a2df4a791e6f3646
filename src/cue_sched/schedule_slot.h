// The one live schedule and the commands that set and clear it, and the list of clips the
// cue engine is asked to forget.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "cue_sched/schedule.h"

namespace orv {

// Holds the installed schedule, shared and immutable. Every tick of a time source reads it, so
// reading never waits for a writer: a reader takes a counted reference and keeps the schedule
// it got for as long as it likes, even across later swaps and clears. Writers build the whole
// new schedule before they come here; here they only test and swap references.
class ScheduleSlot {
 public:
  ScheduleSlot() = default;
  ScheduleSlot(const ScheduleSlot&) = delete;
  ScheduleSlot& operator=(const ScheduleSlot&) = delete;

  // The installed schedule, or null when the slot is empty. Wait-free: a few atomic counter
  // steps and one reference-count increment, whatever the writers are doing.
  std::shared_ptr<const Schedule> current() const;

  // Installs `next` unless it repeats the installed push stream: a late push of the same
  // non-empty gen whose seq is not 0 and not newer than the installed seq is dropped. Returns
  // whether `next` was installed.
  bool install(std::shared_ptr<const Schedule> next);
  // Installs `next` only while the slot still holds `expected` itself (the same shared
  // schedule, not merely an equal one). Returns whether `next` was installed.
  bool install_over(const std::shared_ptr<const Schedule>& expected,
                    std::shared_ptr<const Schedule> next);
  // Empties the slot; readers that hold the old schedule keep it.
  void clear();

 private:
  template <class Accept>
  bool replace(Accept accept, std::shared_ptr<const Schedule> next);
  void wait_until_no_readers(int version) const;

  // Left-right publication. The slot keeps two copies of the reference. Readers announce
  // themselves on the counter of the version they see, copy the reference `read_side_` names
  // and leave. A writer changes the other copy, turns readers to it, then flips the version
  // and waits for the readers of each version to leave before it changes the first copy. So
  // no reference is ever written while a reader may be copying it, readers never wait, and a
  // writer waits only for readers that are in the middle of a reference copy.
  std::mutex writer_;  // one writer at a time
  std::shared_ptr<const Schedule> copies_[2];
  std::atomic<int> read_side_{0};
  std::atomic<int> version_{0};
  struct alignas(64) ReaderCount {
    std::atomic<uint64_t> n{0};
  };
  mutable ReaderCount readers_[2];
};

// Where the slot's replaced schedules end. A time source that still plays a replaced schedule
// must not be the one to free it: ending a show of tens of thousands of items takes
// milliseconds, and the allocator's locks with it. The retirer keeps each replaced schedule
// until it holds the last reference, then frees it on its own "sched-retire" thread (normal
// priority), so a time source only ever drops a reference.
class ScheduleRetirer {
 public:
  static constexpr std::chrono::milliseconds kPoll{20};

  // Takes a schedule the slot let go of. Never blocks for long: it only queues.
  void retire(std::shared_ptr<const Schedule> schedule);
  // Schedules taken and not yet freed.
  size_t pending() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<const Schedule>> incoming_;
  size_t pending_ = 0;
  bool thread_started_ = false;
  bool thread_failed_ = false;
};
ScheduleRetirer& schedule_retirer();

// The process-wide slot, empty until the first installation.
ScheduleSlot& schedule_slot();
// The installed schedule of the process-wide slot, or null.
std::shared_ptr<const Schedule> current_schedule();

// Whom an installation tells about the new schedule. The schedule model sits below the cue
// engine, so the application wires the engine's functions in (install_engine_hooks); a caller
// (a test) may pass hooks of its own. An empty hook is skipped.
struct EngineHooks {
  std::function<void(std::vector<std::string>)> record_prefire;
  std::function<void(const std::vector<SchedFolder>&)> query_follow_clips;
};
// The hooks of every installation that brings none of its own; empty until the application
// installs them at start-up.
void install_engine_hooks(EngineHooks hooks);
EngineHooks installed_engine_hooks();
// Tells the hooks of a schedule just installed: its prefire ids when there are any, then its
// folders.
void tell_engine_hooks(const EngineHooks& hooks, std::vector<std::string> prefire,
                       const std::vector<SchedFolder>& folders);

// The body of ltc_set_schedule: normalises the schedule, takes out its prefire list and
// installs it by ScheduleSlot::install. Once installed (and the slot released) the prefire
// ids, when there are any, go to record_prefire and the new folders to query_follow_clips.
// Returns the count of clips, holds and ramps installed, or 0 when nothing was installed.
uint64_t ltc_set_schedule(Schedule schedule, ScheduleSlot& slot = schedule_slot(),
                          const EngineHooks& hooks = installed_engine_hooks());

// The body of ltc_clear_schedule. Nothing of the cue engine is told.
void ltc_clear_schedule(ScheduleSlot& slot = schedule_slot());

// Clip ids the cue engine is asked to forget, oldest first, each at most once. Its own lock,
// never held together with the slot's writer lock.
class ForgetList {
 public:
  static constexpr size_t kMaxPerCall = 256;
  static constexpr size_t kCapacity = 512;

  // Appends the ids not yet listed, from at most the first kMaxPerCall of `ids` (duplicates
  // inside the call count towards that limit), then keeps only the newest kCapacity.
  void add(const std::vector<std::string>& ids);
  // Everything listed, oldest first, leaving the list empty: one engine tick's take.
  std::vector<std::string> take_all();

 private:
  std::mutex mutex_;
  std::deque<std::string> ids_;
  std::unordered_set<std::string> listed_;
  // Whether any id waits, readable without the lock: every engine tick takes the list, and
  // almost always it is empty.
  std::atomic<bool> waiting_{false};
};

ForgetList& forget_list();

// The body of sched_forget.
inline void sched_forget(const std::vector<std::string>& ids) {
  forget_list().add(ids);
}

}  // namespace orv
