#include "timecode/engine_hooks.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "base/target_keys.h"
#include "cue_sched/schedule_index.h"
#include "cue_sched/schedule_slot.h"
#include "osc_engine/link_diag.h"
#include "osc_engine/osc_links.h"
#include "osc_engine/osc_sender.h"
#include "timecode/clip_address.h"
#include "timecode/engine.h"
#include "timecode/prefire.h"

namespace orv {
namespace {

constexpr std::chrono::seconds kIgnoreQueryEvery{20};
constexpr size_t kIgnoreQueryLimit = 2048;
constexpr size_t kBatchLimit = 400;
constexpr std::string_view kHookIgnoreColumnSuffix = "/ignorecolumntrigger";

struct TargetLists {
  std::mutex mutex;
  std::vector<Target> targets;
  std::vector<std::pair<std::string, bool>> keys;
};
TargetLists& target_lists() {
  static TargetLists lists;
  return lists;
}

struct IgnoreQueryTimes {
  std::mutex mutex;
  std::unordered_map<std::string, EngineInstant> sent;
};
IgnoreQueryTimes& ignore_query_times() {
  static IgnoreQueryTimes times;
  return times;
}

// The targets' keys, each key once (its first flag kept), sorted by key then flag.
std::vector<std::pair<std::string, bool>> schedule_keys(const std::vector<Target>& targets) {
  const std::vector<std::string> own =
      targets.empty() ? std::vector<std::string>{} : local_ipv4_info().addresses;
  std::vector<std::pair<std::string, bool>> keys;
  for (const Target& target : targets) {
    TargetKeys made = target_keys_with(target.host, target.port, own);
    for (std::string& key : made.keys) {
      const bool seen = std::any_of(keys.begin(), keys.end(),
                                    [&](const auto& kept) { return kept.first == key; });
      if (!seen) keys.emplace_back(std::move(key), made.local);
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

struct IgnoreQuery {
  std::string host;
  uint16_t port;
  std::string address;
};

// The ignore-column questions due at `now`: for every target of every follow, its layer's and
// its clip's, each at most every 20 s. A folder stops adding once the batch is full; the next
// folder still gets its first item.
std::vector<IgnoreQuery> due_ignore_queries(const std::vector<SchedFolder>& folders,
                                            EngineInstant now) {
  std::vector<IgnoreQuery> batch;
  IgnoreQueryTimes& times = ignore_query_times();
  std::lock_guard lock(times.mutex);
  if (times.sent.size() > kIgnoreQueryLimit) times.sent.clear();
  for (const SchedFolder& folder : folders) {
    for (const SchedFollow& item : folder.follows) {
      const std::string layer = clip_layer_address(item) + std::string(kHookIgnoreColumnSuffix);
      const std::string clip = clip_base_address(item) + std::string(kHookIgnoreColumnSuffix);
      for (const Target& target : item.targets) {
        for (const std::string* address : {&layer, &clip}) {
          std::string key = target.host + ":" + std::to_string(target.port) + *address;
          auto it = times.sent.find(key);
          if (it != times.sent.end() &&
              (it->second > now || now - it->second < kIgnoreQueryEvery)) {
            continue;
          }
          times.sent.insert_or_assign(std::move(key), now);
          batch.push_back(IgnoreQuery{target.host, target.port, *address});
        }
      }
      if (batch.size() > kBatchLimit) break;
    }
  }
  return batch;
}

}  // namespace

void record_prefire(std::vector<std::string> clip_ids) {
  prefire_marks().record(clip_ids, PrefireMarks::kScheduleLimit, engine_now());
}

void query_follow_clips(const std::vector<SchedFolder>& folders) {
  query_follow_clips_at(folders, engine_now());
}

void query_follow_clips_at(const std::vector<SchedFolder>& folders, EngineInstant now) {
  // The folders are normally those of the schedule just installed, whose index was built with
  // it, targets included; folders of another schedule (a newer push overtook this one) are
  // walked here.
  std::shared_ptr<const Schedule> live = current_schedule();
  const ScheduleIndex* index = live && &live->folders == &folders ? live->index.get() : nullptr;
  std::vector<Target> targets = index ? index->targets : cue_targets(folders);
  std::vector<std::pair<std::string, bool>> keys = schedule_keys(targets);
  {
    TargetLists& lists = target_lists();
    std::lock_guard lock(lists.mutex);
    lists.targets = std::move(targets);
    lists.keys = std::move(keys);
  }

  // Resolume's reports about its clips are only worth tracking while something follows one.
  bool any_follow = false;
  for (const SchedFolder& folder : folders) any_follow = any_follow || !folder.follows.empty();
  resolume_tracking_on.store(any_follow);

  // A recording of incoming OSC would be filled with our own questions' answers.
  if (osc_record_on.load()) return;

  // Straight to the sender: a question is not a cue, so the backup machine has no say.
  const OscArg question[] = {OscArg::Str("?")};
  for (const IgnoreQuery& query : due_ignore_queries(folders, now)) {
    (void)send_osc(query.host, query.port, query.address, question);
  }
}

std::vector<Target> schedule_targets() {
  TargetLists& lists = target_lists();
  std::lock_guard lock(lists.mutex);
  return lists.targets;
}

std::vector<std::pair<std::string, bool>> schedule_target_keys() {
  TargetLists& lists = target_lists();
  std::lock_guard lock(lists.mutex);
  return lists.keys;
}

}  // namespace orv
