// The follower's side of show sync: fetching the leader's show and the songs this machine lacks,
// checking and storing them, and the status of the last transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orv {

extern std::atomic<uint64_t> applied_show_hash;
extern std::atomic<bool> show_fetch_busy;

// The last transfer as compact JSON ("null" before the first).
std::string sync_status_json();
// Replaces the status with a JSON object given as compact text.
void set_sync_status(std::string json_text);

struct FetchLimits {
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds receive_timeout{10000};  // each receive
  std::chrono::milliseconds deadline{30000};         // the whole download
  uint64_t max_body = uint64_t{64} << 20;
};

// GET over HTTP/1.0; the body of a 200 reply, else the failure text.
Result<std::string> backup_http_get(const std::string& address, uint16_t port,
                                    const std::string& path, const FetchLimits& limits);

// The "backup-show" payload as compact JSON, or the failure text.
Result<std::string> fetch_leader_show(const std::string& address, uint16_t port,
                                      const std::string& name, const std::string& announced_sh);

// Body of the fetch worker: runs the fetch, emits "backup-show" or records the error, clears
// show_fetch_busy.
void backup_show_main(std::string name, std::string address, uint16_t port,
                      std::string announced_sh);

// The front end applied a fetched show.
void backup_applied(std::string_view sh, std::string_view from);

void reset_show_fetch_for_test();

}  // namespace orv
