// The follower's side of show sync: fetching the leader's show and the songs this machine lacks,
// checking and storing them, and the status of the last transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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

// GET to an IPv4 or IPv6 address (no brackets); the body of a 200 reply, else the failure text:
// "connection timed out", the system's error text, "reply longer than <max_body> bytes",
// "download not complete after <deadline>", "bad reply", the status line, or "error".
Result<std::string> backup_http_get(const std::string& address, uint16_t port,
                                    const std::string& path, const FetchLimits& limits);

// The most songs a leader's show may list, and the largest song a fetch takes: a reply beyond
// either is refused (the follower keeps its show, the status says why).
inline constexpr size_t kMaxShowSongs = 4096;
inline constexpr uint64_t kMaxFetchedSong = 2'000'000'000;
// The most one show fetch takes in all, the songs this machine lacks together: each is held in
// memory and stored on disk, and a show beyond this (or beyond the free disk) is refused before
// any song is fetched.
inline constexpr uint64_t kMaxFetchedShow = 2'000'000'000;
// A song is downloaded only while its file system keeps this much free besides.
inline constexpr uint64_t kSongDiskMargin = uint64_t{64} << 20;

// One song of `length` bytes from the leader, streamed into a file (never into a buffer of the
// announced size) and checked against its length and content hash before it is read into
// memory; refused at once when it is longer than kMaxFetchedSong or than the free disk allows.
// Failures: "song <f> too large: <length> bytes, room for <n>", "song <f> incomplete", "song <f>
// damaged", the HTTP exchange's texts.
Result<std::shared_ptr<const std::string>> download_song(const std::string& address, uint16_t port,
                                                         const std::string& f, uint64_t hash,
                                                         uint64_t length);

// The "backup-show" payload as compact JSON, or the failure text ("the show's songs take <n>
// bytes, room for <m>", "out of memory", those of the reply and the songs). A fetch that fails
// removes the song files it placed. A show whose reply passes every bound is taken on before
// its songs are fetched: the songs earlier fetches brought that it does not list leave the store
// and the autosave's folder, unless the window names them, so a follower holds one show's songs
// (the window's own show aside); a failure after that leaves the store otherwise as it was.
// `announced_sh` is the show hash text the leader announced and that started this fetch; the
// payload carries it as "sh" (the reply's own sh only when it is empty).
Result<std::string> fetch_leader_show(const std::string& address, uint16_t port,
                                      const std::string& name, const std::string& announced_sh);

// Body of the fetch worker: runs the fetch, emits "backup-show" or records the error, clears
// show_fetch_busy.
void backup_show_main(std::string name, std::string address, uint16_t port,
                      std::string announced_sh);

// The front end applied a fetched show: a readable `sh` becomes the hash this machine announces.
void backup_applied(std::string_view sh, std::string_view from);

void reset_show_fetch_for_test();
// Tests: a lower kMaxFetchedShow (reset_show_fetch_for_test restores it).
void set_max_fetched_show_for_test(uint64_t bytes);

}  // namespace orv
