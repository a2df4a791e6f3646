#include "backup/show_fetch.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "autosave/autosave.h"
#include "backup/config.h"
#include "backup/show_hash.h"
#include "base/app_identity.h"
#include "base/atomic_write.h"
#include "base/event_sink.h"
#include "base/files.h"
#include "base/http_client.h"
#include "base/integer_text.h"
#include "base/json_record.h"
#include "base/json_write.h"
#include "base/os.h"
#include "project_io/audio_store.h"
#include "project_io/current_light.h"

namespace orv {

std::atomic<uint64_t> applied_show_hash{0};
std::atomic<bool> show_fetch_busy{false};

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// ------------------------------------------------ the status of the last transfer

struct SyncStatus {
  std::mutex mutex;
  std::string json = "null";
};

SyncStatus& sync_status() {
  static SyncStatus status;
  return status;
}

// The status objects, members in byte order of their keys.
std::string fetching_status(std::string_view from) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "from", from);
  json_field_str(obj, "state", "fetching");
  obj.end();
  return out;
}

std::string fetching_song_status(std::string_view from, uint64_t audio, uint64_t of) {
  std::string out;
  JsonObj obj(out);
  json_field_u64(obj, "audio", audio);
  json_field_str(obj, "from", from);
  json_field_u64(obj, "of", of);
  json_field_str(obj, "state", "fetching");
  obj.end();
  return out;
}

std::string received_status(std::string_view from, uint64_t songs) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "from", from);
  json_field_u64(obj, "songs", songs);
  json_field_str(obj, "state", "received");
  obj.end();
  return out;
}

std::string error_status(std::string_view from, std::string_view error) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "error", error);
  json_field_str(obj, "from", from);
  json_field_str(obj, "state", "error");
  obj.end();
  return out;
}

std::string applied_status(std::string_view from) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "from", from);
  json_field_str(obj, "state", "applied");
  obj.end();
  return out;
}

// ------------------------------------------------ the leader's reply

struct SongRef {
  std::string f;
  std::string mime;
};

struct ShowReply {
  std::string sh;
  std::string light;
  std::map<std::string, SongRef> audio;
  std::string from;
};

}  // namespace

template <>
struct RecordTraits<SongRef> {
  static const RecordDesc<SongRef>& desc() {
    static const RecordDesc<SongRef> d{
        "AudioRef", {field("f", &SongRef::f, kRequired), field("mime", &SongRef::mime)}};
    return d;
  }
};

template <>
struct ValueTraits<std::map<std::string, SongRef>> {
  static Result<std::map<std::string, SongRef>> read(const jr::Json& value) {
    if (!value.is_object()) return jr::invalid_type(value, "a map");
    std::map<std::string, SongRef> out;
    for (const auto& [id, ref] : value.items()) {
      auto r = read_record<SongRef>(ref);
      if (!r) return Error{r.error()};
      out[id] = std::move(*r);
    }
    return out;
  }
};

template <>
struct RecordTraits<ShowReply> {
  static const RecordDesc<ShowReply>& desc() {
    static const RecordDesc<ShowReply> d{
        "ShowReply",
        {field("sh", &ShowReply::sh, kRequired), field("light", &ShowReply::light, kRequired),
         field("audio", &ShowReply::audio), field("from", &ShowReply::from)}};
    return d;
  }
};

namespace {

// A reply nests three levels (the reply, its audio table, one reference); the bounds leave
// room for members the reader skips, and none for a reply built to take the memory or the time.
constexpr size_t kMaxReplyNesting = 16;
constexpr size_t kMaxReplyValues = 4 * kMaxShowSongs + 64;
constexpr std::chrono::seconds kReplyReadTime{5};

Result<ShowReply> read_show_reply(std::string_view body) {
  JsonLimits limits;
  limits.max_depth = kMaxReplyNesting;
  limits.max_values = kMaxReplyValues;
  limits.deadline = SteadyClock::now() + kReplyReadTime;
  auto parsed = parse_json_rejecting_repeats(body, limits);
  if (!parsed) return Error{parsed.error()};
  auto reply = read_record<ShowReply>(*parsed);
  if (reply && reply->audio.size() > kMaxShowSongs) {
    return Error{"the show lists more than " + std::to_string(kMaxShowSongs) + " songs"};
  }
  return reply;
}

// ------------------------------------------------ song references

// An unsigned 64-bit hexadecimal number with an optional leading "+"; the failure texts are
// those peers and the front end know from the integer reader.
Result<uint64_t> read_hex_u64(std::string_view text) {
  const auto read = read_integer<uint64_t>(text, {.base = 16});
  if (!read.error) return read.value;
  switch (*read.error) {
    case IntegerTextError::Empty:
      return Error{"cannot parse integer from empty string"};
    case IntegerTextError::OutOfRange:
      return Error{"number too large to fit in target type"};
    case IntegerTextError::InvalidDigit:
      break;
  }
  return Error{"invalid digit found in string"};
}

struct SongKey {
  uint64_t hash = 0;
  uint64_t length = 0;
};

Result<SongKey> read_song_key(std::string_view f) {
  const size_t dash = f.find('-');
  if (dash == std::string_view::npos) return Error{"bad audio ref"};
  auto hash = read_hex_u64(f.substr(0, dash));
  if (!hash) return Error{hash.error()};
  auto length = parse_integer<uint64_t>(f.substr(dash + 1));
  if (!length) return Error{"bad length"};
  return SongKey{*hash, *length};
}

// ------------------------------------------------ the HTTP exchange

HttpGetLimits to_http_limits(const FetchLimits& limits) {
  HttpGetLimits http;
  http.connect_timeout = limits.connect_timeout;
  http.wait_timeout = limits.receive_timeout;
  http.deadline = limits.deadline;
  http.max_body = limits.max_body;
  return http;
}

// The address alone names the leader: nothing on the wire depends on a port or brackets.
std::vector<std::pair<std::string, std::string>> fetch_headers(const std::string& address) {
  return {{"Host", address},
          {"User-Agent", std::string(kAppName) + "/" + std::string(kAppVersion)},
          {"Connection", "close"}};
}

// ------------------------------------------------ songs, streamed to a file

// Where a downloaded song waits until it is checked: beside the stored songs of the autosave,
// where it then stays under the name the autosave gives it (its next save need not write it
// again), else in the temporary folder, from which it goes once read.
struct SongFolder {
  std::filesystem::path path;
  bool kept = false;  // the autosave's audio folder
};

SongFolder song_folder() {
  if (auto audio = autosave_audio_dir()) {
    std::error_code ec;
    std::filesystem::create_directories(*audio, ec);
    if (!ec) return {*audio, true};
  }
  return {os::temp_dir(), false};
}

// The bytes the folder's file system can still take for a song, keeping a margin for
// everything else that is written there.
uint64_t room_for_song(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  const uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return free > kSongDiskMargin ? free - kSongDiskMargin : 0;
}

// Removes the file unless told to keep it.
struct FileOnFailure {
  std::filesystem::path path;
  bool keep = false;
  ~FileOnFailure() {
    std::error_code ignored;
    if (!keep) std::filesystem::remove(path, ignored);
  }
};

}  // namespace

Result<AudioBytes> download_song(const std::string& address, uint16_t port, const std::string& f,
                                 uint64_t hash, uint64_t length) {
  const SongFolder folder = song_folder();
  const uint64_t room = std::min<uint64_t>(kMaxFetchedSong, room_for_song(folder.path));
  if (length > room) {
    return Error{"song " + f + " too large: " + std::to_string(length) + " bytes, room for " +
                 std::to_string(room)};
  }
  const std::string name = stored_audio_name(hash, length);
  TempFile temp_file(folder.path / ("." + name + "." + std::to_string(::getpid()) + ".tmp"));
  FileOnFailure temp{temp_file.path()};
  UniqueFd file(temp_file.create());
  if (!file.valid()) return Error{"song " + f + ": " + errno_text(errno)};

  Status written;
  const HttpGetRequest request{address, port, "/audio/" + f, fetch_headers(address)};
  const FetchLimits limits = song_fetch_limits(length);
  auto got = http_get(
      request, to_http_limits(limits), [](int status) { return status == 200; },
      [&](std::string_view piece) {
        written = write_all(file.get(), piece);
        return written.ok();
      });
  if (!written) return Error{"song " + f + ": " + written.error()};
  // A song longer than announced is cut at its length: it is as incomplete as a shorter one.
  if (!got && got.error() == "reply longer than " + std::to_string(limits.max_body) + " bytes") {
    return Error{"song " + f + " incomplete"};
  }
  if (!got) return Error{got.error()};
  if (::close(file.release()) != 0) return Error{"song " + f + ": " + errno_text(errno)};

  // Read back and checked as it is stored: what the file holds is what the store gets.
  ReadFileLimits read_limits;
  read_limits.max_bytes = length;
  auto bytes = read_whole_file(temp.path, read_limits);
  if (!bytes || bytes->size() != length) return Error{"song " + f + " incomplete"};
  if (audio_content_hash(*bytes) != hash) return Error{"song " + f + " damaged"};
  if (folder.kept && ::rename(temp.path.c_str(), (folder.path / name).c_str()) == 0) {
    temp.keep = true;
  }
  return std::make_shared<const std::string>(std::move(*bytes));
}

std::string sync_status_json() {
  SyncStatus& status = sync_status();
  std::lock_guard lock(status.mutex);
  return status.json;
}

void set_sync_status(std::string json_text) {
  SyncStatus& status = sync_status();
  std::lock_guard lock(status.mutex);
  status.json = std::move(json_text);
}

FetchLimits show_fetch_limits() {
  return FetchLimits{};
}

FetchLimits song_fetch_limits(uint64_t length) {
  FetchLimits limits;
  limits.receive_timeout = milliseconds{120'000};
  // A second more per megabyte, bounded far beyond any real song so the time stays
  // representable whatever length a peer announces.
  const uint64_t extra_s = std::min<uint64_t>(length / 1'000'000, 1'000'000'000);
  limits.deadline = milliseconds{120'000} + std::chrono::seconds{extra_s};
  limits.max_body = length;
  return limits;
}

Result<std::string> backup_http_get(const std::string& address, uint16_t port,
                                    const std::string& path, const FetchLimits& limits) {
  std::string body;
  const HttpGetRequest request{address, port, path, fetch_headers(address)};
  auto got = http_get(
      request, to_http_limits(limits), [](int status) { return status == 200; },
      [&](std::string_view piece) {
        body.append(piece);
        return true;
      });
  if (!got) return Error{got.error()};
  return body;
}

namespace {

std::atomic<uint64_t> g_max_fetched_show{kMaxFetchedShow};

// The songs one fetch brought: held aside until every one of them has arrived, so that a
// fetch that fails leaves the store as it was, and the files it placed among the autosave's
// stored songs removed again.
struct FetchedSongs {
  struct Song {
    std::string old_id;
    std::string mime;
    AudioBytes bytes;
    uint64_t hash = 0;
  };
  std::vector<Song> songs;
  std::vector<std::filesystem::path> placed;  // files that were not there before this fetch
  bool kept = false;
  ~FetchedSongs() {
    if (kept) return;
    std::error_code ignored;
    for (const auto& path : placed) std::filesystem::remove(path, ignored);
  }
};

struct SongToFetch {
  std::string old_id;
  const SongRef* ref = nullptr;
  SongKey key;
};

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The songs that fetches brought into the audio store (never those the store held before), by
// audio id: what the follower holds for the show it follows.
struct FollowedSongs {
  std::mutex mutex;
  std::set<std::string> ids;
};
FollowedSongs& followed_songs() {
  static FollowedSongs songs;
  return songs;
}

// The follower takes on the show the leader now announces, once its reply has passed every
// bound: the songs earlier fetches brought that this show does not list (`listed`: the store's
// ids of those of its songs the store holds) go, from the store and from the autosave's folder,
// unless the window still names them (it then owns them, and lets them go itself when it moves
// on). So a leader that moves from show to show leaves the follower with the songs of one show,
// in memory and on disk, also while it fetches the next.
void let_go_of_earlier_songs(const std::set<std::string>& listed) {
  const std::set<std::string> in_use = audio_in_use();
  std::vector<std::string> released;
  {
    FollowedSongs& followed = followed_songs();
    std::lock_guard lock(followed.mutex);
    std::set<std::string> kept;
    for (const std::string& id : followed.ids) {
      if (listed.count(id)) {
        kept.insert(id);
      } else if (!in_use.count(id)) {
        released.push_back(id);
      }
    }
    followed.ids = std::move(kept);
  }
  if (released.empty()) return;
  std::vector<AudioEntry> removed;
  std::vector<std::string> files;
  {
    LockedAudioStore held = lock_audio_store();
    for (const std::string& id : released) {
      if (auto entry = audio_store_remove(held.store, id)) {
        files.push_back(stored_audio_name(entry->hash, entry->bytes->size()));
        removed.push_back(std::move(*entry));
      }
    }
  }
  removed.clear();  // the songs' bytes go here, outside the store's lock
  autosave_remove_unnamed_audio(files);
}

// The songs a fetch brought into the store are the follower's from now on.
void follow_songs(const std::vector<std::string>& brought) {
  FollowedSongs& followed = followed_songs();
  std::lock_guard lock(followed.mutex);
  followed.ids.insert(brought.begin(), brought.end());
}

Result<std::string> fetch_show(const std::string& address, uint16_t port, const std::string& name,
                               const std::string& announced_sh) {
  set_sync_status(fetching_status(name));
  const std::string path = "/show?g=" + percent_encode(backup_config_snapshot().group);
  auto body = backup_http_get(address, port, path, show_fetch_limits());
  if (!body) return Error{body.error()};
  auto reply = read_show_reply(*body);
  body = std::string();
  if (!reply) return Error{reply.error()};

  const uint64_t listed = reply->audio.size();
  std::unordered_map<std::string, std::string> id_map;
  std::vector<SongToFetch> wanted;
  for (const auto& [old_id, ref] : reply->audio) {
    auto key = read_song_key(ref.f);
    if (!key) return Error{key.error()};
    LockedAudioStore held = lock_audio_store();
    if (auto id = audio_store_find_by_hash(held.store, key->hash, key->length)) {
      id_map[old_id] = *id;
      continue;
    }
    wanted.push_back({old_id, &ref, *key});
  }
  // Each song alone may pass its own bound and their sum still take the whole memory and
  // disk: what one fetch brings is held in memory and written beside the autosave together, so
  // the sum is bounded before anything is fetched. A song listed twice comes once.
  uint64_t total = 0;
  {
    std::vector<std::pair<uint64_t, uint64_t>> counted;
    for (const SongToFetch& song : wanted) {
      const std::pair<uint64_t, uint64_t> key{song.key.hash, song.key.length};
      if (std::find(counted.begin(), counted.end(), key) != counted.end()) continue;
      counted.push_back(key);
      total = saturating_add(total, song.key.length);
    }
  }
  const uint64_t room = std::min(g_max_fetched_show.load(), room_for_song(song_folder().path));
  if (total > room) {
    return Error{"the show's songs take " + std::to_string(total) + " bytes, room for " +
                 std::to_string(room)};
  }
  {
    std::set<std::string> held_for_show;
    for (const auto& [old_id, id] : id_map) held_for_show.insert(id);
    let_go_of_earlier_songs(held_for_show);
  }

  FetchedSongs fetched;
  const std::optional<std::filesystem::path> audio_dir = autosave_audio_dir();
  uint64_t downloaded = 0;
  for (const SongToFetch& song : wanted) {
    // A song listed twice was fetched already.
    const auto same = std::find_if(fetched.songs.begin(), fetched.songs.end(), [&](const auto& s) {
      return s.hash == song.key.hash && s.bytes->size() == song.key.length;
    });
    if (same != fetched.songs.end()) {
      fetched.songs.push_back({song.old_id, same->mime, same->bytes, same->hash});
      continue;
    }
    std::optional<std::filesystem::path> placed;
    if (audio_dir) {
      placed = *audio_dir / stored_audio_name(song.key.hash, song.key.length);
      std::error_code ec;
      if (std::filesystem::exists(*placed, ec) || ec) placed.reset();
    }
    ++downloaded;
    set_sync_status(fetching_song_status(name, downloaded, listed));
    auto bytes = download_song(address, port, song.ref->f, song.key.hash, song.key.length);
    if (!bytes) return Error{bytes.error()};
    if (placed) fetched.placed.push_back(std::move(*placed));
    std::string mime = song.ref->mime.empty() ? std::string("audio/mpeg") : song.ref->mime;
    fetched.songs.push_back({song.old_id, std::move(mime), std::move(*bytes), song.key.hash});
  }
  std::vector<std::string> brought;
  {
    LockedAudioStore held = lock_audio_store();
    for (FetchedSongs::Song& song : fetched.songs) {
      const uint64_t length = song.bytes->size();
      const bool held_before = audio_store_find_by_hash(held.store, song.hash, length).has_value();
      std::string id =
          audio_store_insert(held.store, std::move(song.mime), std::move(song.bytes), song.hash);
      if (!held_before) brought.push_back(id);
      id_map[song.old_id] = std::move(id);
    }
  }
  fetched.kept = true;
  follow_songs(brought);

  const std::string light = remap_audio_refs(reply->light, id_map);
  const std::string& from = reply->from.empty() ? name : reply->from;
  set_sync_status(received_status(from, downloaded));

  // The front end confirms with this hash, and this machine then announces it: it must be the
  // hash the leader announces. The reply's own can differ when the leader applied its show from
  // another machine, and applying that one would fetch the same show again and again.
  const std::string& sh = announced_sh.empty() ? reply->sh : announced_sh;
  std::string payload;
  JsonObj obj(payload);
  json_field_str(obj, "from", from);
  json_field_str(obj, "light", light);
  json_field_str(obj, "sh", sh);
  json_field_u64(obj, "songs", downloaded);
  obj.end();
  return payload;
}

}  // namespace

Result<std::string> fetch_leader_show(const std::string& address, uint16_t port,
                                      const std::string& name, const std::string& announced_sh) {
  // The fetch runs on a thread of its own: an exception out of it would end the program. A
  // failed allocation (a show too large for this machine) ends this fetch alone, its songs
  // removed as the fetch unwinds.
  try {
    return fetch_show(address, port, name, announced_sh);
  } catch (const std::bad_alloc&) {
    return Error{"out of memory"};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

void backup_show_main(std::string name, std::string address, uint16_t port,
                      std::string announced_sh) {
  auto payload = fetch_leader_show(address, port, name, announced_sh);
  if (payload) {
    emit_event("backup-show", std::move(*payload));
  } else {
    set_sync_status(error_status(name, payload.error()));
  }
  show_fetch_busy.store(false);
}

void set_max_fetched_show_for_test(uint64_t bytes) {
  g_max_fetched_show.store(bytes);
}

void backup_applied(std::string_view sh, std::string_view from) {
  if (auto hash = parse_hex_u64(sh)) {
    applied_show_hash.store(*hash);
    set_show_alias_pending(*hash);
    show_hash_cache.store(*hash);
  }
  set_sync_status(applied_status(from));
}

void reset_show_fetch_for_test() {
  {
    FollowedSongs& followed = followed_songs();
    std::lock_guard lock(followed.mutex);
    followed.ids.clear();
  }
  g_max_fetched_show.store(kMaxFetchedShow);
  set_sync_status("null");
  applied_show_hash.store(0);
  show_fetch_busy.store(false);
}

}  // namespace orv
