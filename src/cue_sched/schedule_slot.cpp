#include "cue_sched/schedule_slot.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>

#include "base/os.h"
#include "cue_sched/schedule_index.h"

namespace orv {
namespace {

struct EngineHookCell {
  std::mutex mutex;
  EngineHooks hooks;
};
EngineHookCell& engine_hook_cell() {
  static EngineHookCell cell;
  return cell;
}

}  // namespace

// Every atomic step here and in replace() is sequentially consistent: the argument that no
// reader copies a reference while a writer changes it rests on one total order of a reader's
// announcement and a writer's turn of read_side_ and version_.
std::shared_ptr<const Schedule> ScheduleSlot::current() const {
  const int version = version_.load();
  readers_[version].n.fetch_add(1);
  std::shared_ptr<const Schedule> schedule = copies_[read_side_.load()];
  readers_[version].n.fetch_sub(1);
  return schedule;
}

void ScheduleSlot::wait_until_no_readers(int version) const {
  // A reader stays only for one reference copy, so this wait is a few spins at most.
  while (readers_[version].n.load() != 0) std::this_thread::yield();
}

template <class Accept>
bool ScheduleSlot::replace(Accept accept, std::shared_ptr<const Schedule> next) {
  // The replaced schedule is retired after the lock: ending a large schedule is work that no
  // other writer should wait for, and no time source may be left to do it.
  std::shared_ptr<const Schedule> retired;
  {
    std::lock_guard lock(writer_);
    const int side = read_side_.load();
    if (!accept(copies_[side])) return false;
    copies_[1 - side] = next;
    read_side_.store(1 - side);
    const int old_version = version_.load();
    wait_until_no_readers(1 - old_version);
    version_.store(1 - old_version);
    wait_until_no_readers(old_version);
    retired = std::exchange(copies_[side], std::move(next));
  }
  schedule_retirer().retire(std::move(retired));
  return true;
}

bool ScheduleSlot::install(std::shared_ptr<const Schedule> next) {
  return replace(
      [&next](const std::shared_ptr<const Schedule>& installed) {
        const bool same_stream = installed && !next->gen.empty() && next->gen == installed->gen;
        return !(same_stream && next->seq != 0 && next->seq <= installed->seq);
      },
      next);
}

bool ScheduleSlot::install_over(const std::shared_ptr<const Schedule>& expected,
                                std::shared_ptr<const Schedule> next) {
  return replace(
      [&expected](const std::shared_ptr<const Schedule>& installed) {
        return installed == expected;
      },
      std::move(next));
}

void ScheduleSlot::clear() {
  replace([](const std::shared_ptr<const Schedule>&) { return true; }, nullptr);
}

ScheduleSlot& schedule_slot() {
  static ScheduleSlot slot;
  return slot;
}

std::shared_ptr<const Schedule> current_schedule() {
  return schedule_slot().current();
}

// ---------------------------------------------------------------- retiring schedules

void ScheduleRetirer::retire(std::shared_ptr<const Schedule> schedule) {
  if (!schedule) return;
  {
    std::lock_guard lock(mutex_);
    if (!thread_failed_ && !thread_started_) {
      thread_started_ = true;
      thread_failed_ = !os::start_thread("sched-retire", [this] { run(); });
    }
    if (!thread_failed_) {
      incoming_.push_back(std::move(schedule));
      ++pending_;
      wake_.notify_one();
      return;
    }
  }
  // Without the thread the writer lets go itself: a reader may then be the one that frees it.
  schedule.reset();
}

size_t ScheduleRetirer::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void ScheduleRetirer::run() {
  // The first retirement may come from any thread; freeing is never time-critical work.
  os::set_current_thread_normal_priority();
  std::vector<std::shared_ptr<const Schedule>> held;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (held.empty()) wake_.wait(lock, [&] { return !incoming_.empty(); });
      std::move(incoming_.begin(), incoming_.end(), std::back_inserter(held));
      incoming_.clear();
    }
    // use_count 1 is final: nobody else holds the schedule, and nothing can take it again (the
    // slot let go of it and no weak reference to it exists).
    const size_t before = held.size();
    std::erase_if(held, [](const std::shared_ptr<const Schedule>& schedule) {
      return schedule.use_count() == 1;
    });
    {
      std::lock_guard lock(mutex_);
      pending_ -= before - held.size();
    }
    if (!held.empty()) std::this_thread::sleep_for(kPoll);
  }
}

ScheduleRetirer& schedule_retirer() {
  // Never destroyed: the thread outlives main().
  static auto* retirer = new ScheduleRetirer();
  return *retirer;
}

void install_engine_hooks(EngineHooks hooks) {
  EngineHookCell& cell = engine_hook_cell();
  std::lock_guard lock(cell.mutex);
  cell.hooks = std::move(hooks);
}

EngineHooks installed_engine_hooks() {
  EngineHookCell& cell = engine_hook_cell();
  std::lock_guard lock(cell.mutex);
  return cell.hooks;
}

void tell_engine_hooks(const EngineHooks& hooks, std::vector<std::string> prefire,
                       const std::vector<SchedFolder>& folders) {
  if (!prefire.empty() && hooks.record_prefire) hooks.record_prefire(std::move(prefire));
  if (hooks.query_follow_clips) hooks.query_follow_clips(folders);
}

uint64_t ltc_set_schedule(Schedule schedule, ScheduleSlot& slot, const EngineHooks& hooks) {
  normalize_schedule(schedule);
  const uint64_t count = count_items(schedule.folders);
  std::vector<std::string> prefire = std::move(schedule.prefire);
  schedule.prefire.clear();
  const std::shared_ptr<const Schedule> installed = seal_schedule(std::move(schedule));
  if (!slot.install(installed)) return 0;
  // The engine hears of the schedule this call installed, even when another writer has
  // replaced it since.
  tell_engine_hooks(hooks, std::move(prefire), installed->folders);
  return count;
}

void ltc_clear_schedule(ScheduleSlot& slot) {
  slot.clear();
}

void ForgetList::add(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  const size_t n = std::min(ids.size(), kMaxPerCall);
  for (size_t i = 0; i < n; ++i) {
    if (listed_.insert(ids[i]).second) ids_.push_back(ids[i]);
  }
  while (ids_.size() > kCapacity) {
    listed_.erase(ids_.front());
    ids_.pop_front();
  }
  waiting_.store(!ids_.empty());
}

std::vector<std::string> ForgetList::take_all() {
  if (!waiting_.load()) return {};
  std::lock_guard lock(mutex_);
  waiting_.store(false);
  std::vector<std::string> taken(std::make_move_iterator(ids_.begin()),
                                 std::make_move_iterator(ids_.end()));
  ids_.clear();
  listed_.clear();
  return taken;
}

ForgetList& forget_list() {
  static ForgetList list;
  return list;
}

}  // namespace orv
