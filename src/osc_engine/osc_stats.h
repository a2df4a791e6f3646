// Per-destination counts of the datagrams the OSC sender thread delivered and failed to
// deliver, with the last error, and the text of the most recent failure of any destination.
// The sender thread is the only writer; the interface and the link test read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

using SteadyTime = std::chrono::steady_clock::time_point;

// The outcome of one datagram; `kind` is one of "resolve", "permission", "host_unreachable",
// "network_unreachable", "addr_not_available", "other".
struct SendFailure {
  std::string text;
  std::string kind;
};
using SendOutcome = std::optional<SendFailure>;  // nothing: delivered

struct TargetStats {
  std::optional<std::string> last_error_text;
  SteadyTime last_activity;
  std::optional<SteadyTime> last_ok;
  std::optional<SteadyTime> last_error;
  uint64_t sent = 0;
  uint64_t errors = 0;
  std::optional<std::string> kind;
};

struct TargetSummary {
  std::optional<std::string> last_error;
  uint64_t errors = 0;
  bool failing = false;  // the last failure came after the last success
  std::optional<std::string> kind;
};

// One row of osc_targets_status.
struct TargetRow {
  std::string target;
  TargetStats stats;
};

// The map from target key ("host:port") to its record. Holds at most kMaxTargets records: a
// new target evicts the least recently active one once the map is full.
class TargetStatsMap {
 public:
  static constexpr size_t kMaxTargets = 65;

  void record(const std::string& key, const SendOutcome& outcome, SteadyTime now);
  TargetSummary summary(const std::string& key) const;
  // Every record, sorted by target key in byte order.
  std::vector<TargetRow> rows() const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, TargetStats> targets_;
};

// The process-wide statistics, fed by the sender thread.
void record_send_outcome(const std::string& key, const SendOutcome& outcome);
TargetSummary target_stats_for(const std::string& key);
// "send to KEY: TEXT" for the most recent datagram when it failed; nothing after a success.
std::optional<std::string> last_send_error();

// Whole milliseconds from `then` to `now`; 0 when `then` lies ahead.
uint64_t age_ms(SteadyTime then, SteadyTime now);

// The reply of osc_targets_status: [{"target","sent","errors","lastError","kind",
// "lastOkAgoMs","lastErrAgoMs"}, ...] in the rows' order.
std::string targets_status_json(const std::vector<TargetRow>& rows, SteadyTime now);
std::string osc_targets_status_json();

}  // namespace orv
