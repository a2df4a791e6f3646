/*
 * Keeps process-wide send statistics, one record per destination, plus the text of the latest
 * failure, each behind its own mutex. record_send_outcome updates the map first and the text
 * second, releasing the first lock before it takes the other. Readers get copies made under the
 * lock, so the JSON reply is built without holding up the sender. The map is handed its times; the
 * free functions supply the steady clock.
 */
#include "osc_engine/osc_stats.h"

#include <algorithm>
#include <limits>

#include "base/json_write.h"

namespace orv {

void TargetStatsMap::record(const std::string& key, const SendOutcome& outcome, SteadyTime now) {
  std::lock_guard lock(mutex_);
  auto it = targets_.find(key);
  if (it == targets_.end()) {
    // Checked only for an unknown key and before the insert, so the map never exceeds kMaxTargets:
    // with 65 records, a 66th key first removes the one with the smallest last_activity.
    if (targets_.size() >= kMaxTargets) {
      auto oldest = std::min_element(targets_.begin(), targets_.end(), [](auto& l, auto& r) {
        return l.second.last_activity < r.second.last_activity;
      });
      targets_.erase(oldest);
    }
    it = targets_.emplace(key, TargetStats{}).first;
  }
  TargetStats& stats = it->second;
  // Set for failures too, so a destination that only ever fails is not evicted as if it were idle.
  stats.last_activity = now;
  // A success leaves the last error's text and kind in place; summary() tells by the times whether
  // that error is still current.
  if (!outcome) {
    ++stats.sent;
    stats.last_ok = now;
  } else {
    ++stats.errors;
    stats.last_error_text = outcome->text;
    stats.kind = outcome->kind;
    stats.last_error = now;
  }
}

TargetSummary TargetStatsMap::summary(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = targets_.find(key);
  if (it == targets_.end()) return {};
  const TargetStats& s = it->second;
  TargetSummary out;
  out.last_error = s.last_error_text;
  out.errors = s.errors;
  // An error at 200 ms after a success at 100 ms is failing; a success at 300 ms ends it. With no
  // success yet, one error is enough, and equal times count as not failing.
  out.failing = s.last_error && (!s.last_ok || *s.last_ok < *s.last_error);
  out.kind = s.kind;
  return out;
}

std::vector<TargetRow> TargetStatsMap::rows() const {
  std::vector<TargetRow> out;
  {
    std::lock_guard lock(mutex_);
    out.reserve(targets_.size());
    for (const auto& [key, stats] : targets_) out.push_back({key, stats});
  }
  // std::map already orders its keys bytewise (std::string compares as unsigned chars).
  return out;
}

size_t TargetStatsMap::size() const {
  std::lock_guard lock(mutex_);
  return targets_.size();
}

namespace {

TargetStatsMap& stats_map() {
  static auto* map = new TargetStatsMap();  // never destroyed: the sender thread outlives main()
  return *map;
}

struct LastError {
  std::mutex mutex;
  std::optional<std::string> text;
};
LastError& last_error() {
  static auto* last = new LastError();  // never destroyed: the sender thread outlives main()
  return *last;
}

}  // namespace

void record_send_outcome(const std::string& key, const SendOutcome& outcome) {
  stats_map().record(key, outcome, std::chrono::steady_clock::now());
  // Never under the map's lock: a reader may see one datagram's map with the previous
  // datagram's last error, which is harmless.
  auto& last = last_error();
  std::lock_guard lock(last.mutex);
  if (outcome) {
    last.text = "send to " + key + ": " + outcome->text;
  } else {
    last.text.reset();
  }
}

TargetSummary target_stats_for(const std::string& key) {
  return stats_map().summary(key);
}

std::optional<std::string> last_send_error() {
  auto& last = last_error();
  std::lock_guard lock(last.mutex);
  return last.text;
}

uint64_t age_ms(SteadyTime then, SteadyTime now) {
  // Without this test a negative difference would turn into a huge unsigned age. The cast below
  // drops fractions: 1.9 ms gives 1.
  if (then >= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
  return ms < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(ms);
}

std::string targets_status_json(const std::vector<TargetRow>& rows, SteadyTime now) {
  std::string out = "[";
  for (const TargetRow& row : rows) {
    // The opening bracket is already in `out`, so a size above 1 means that an earlier row was
    // written and needs a comma.
    if (out.size() > 1) out += ',';
    const TargetStats& s = row.stats;
    JsonObj obj(out);
    json_field_str(obj, "target", row.target);
    json_field_u64(obj, "sent", s.sent);
    json_field_u64(obj, "errors", s.errors);
    json_field_opt_str(obj, "lastError", s.last_error_text);
    json_field_opt_str(obj, "kind", s.kind);
    json_field_opt_u64(obj, "lastOkAgoMs",
                       s.last_ok ? std::optional(age_ms(*s.last_ok, now)) : std::nullopt);
    json_field_opt_u64(obj, "lastErrAgoMs",
                       s.last_error ? std::optional(age_ms(*s.last_error, now)) : std::nullopt);
    obj.end();
  }
  out += ']';
  return out;
}

std::string osc_targets_status_json() {
  // The rows are copied before the clock is read, so no time in them lies after the `now` they are
  // measured against.
  auto rows = stats_map().rows();
  return targets_status_json(rows, std::chrono::steady_clock::now());
}

}  // namespace orv
