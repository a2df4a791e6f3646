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

// Bounds of one download, so that whatever answers on a leader's address can neither fill the
// memory nor keep the fetch (and with it following) busy by dripping bytes.
struct FetchLimits {
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds receive_timeout{10000};  // each receive
  std::chrono::milliseconds deadline{30000};         // the whole download, connect included
  uint64_t max_body = uint64_t{64} << 20;            // the head has 64 KiB of room on top
};

// "/show": 10 s per receive, 30 s in all, 64 MiB.
FetchLimits show_fetch_limits();
// A song of `length` announced bytes: 120 s per receive, 120 s plus 1 s per 1,000,000 bytes in
// all, a body of at most `length` bytes.
FetchLimits song_fetch_limits(uint64_t length);

// GET over HTTP/1.0 to an IPv4 or IPv6 address (no brackets), read to the peer's close; the
// body of a 200 reply, else the failure text: "connection timed out", the system's error text,
// "reply longer than <max_body> bytes", "download not complete after <deadline>", "bad reply",
// the status line, or "error".
Result<std::string> backup_http_get(const std::string& address, uint16_t port,
                                    const std::string& path, const FetchLimits& limits);

// The "backup-show" payload as compact JSON, or the failure text. `announced_sh` is the show
// hash text the leader announced and that started this fetch; the payload carries it as "sh"
// (the reply's own sh only when it is empty).
Result<std::string> fetch_leader_show(const std::string& address, uint16_t port,
                                      const std::string& name, const std::string& announced_sh);

// Body of the fetch worker: runs the fetch, emits "backup-show" or records the error, clears
// show_fetch_busy.
void backup_show_main(std::string name, std::string address, uint16_t port,
                      std::string announced_sh);

// The front end applied a fetched show: a readable `sh` becomes the hash this machine announces.
void backup_applied(std::string_view sh, std::string_view from);

void reset_show_fetch_for_test();

}  // namespace orv
