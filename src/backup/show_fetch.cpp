#include "backup/show_fetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "backup/config.h"
#include "backup/show_hash.h"
#include "base/event_sink.h"
#include "base/integer_text.h"
#include "base/json_record.h"
#include "base/json_write.h"
#include "base/socket_io.h"
#include "base/text.h"
#include "project_io/audio_store.h"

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

Result<ShowReply> read_show_reply(std::string_view body) {
  auto parsed = parse_json_rejecting_repeats(body);
  if (!parsed) return Error{parsed.error()};
  return read_record<ShowReply>(*parsed);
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

// ------------------------------------------------ the HTTP client

// Room for the status line and headers on top of a body's cap.
constexpr uint64_t kHeadRoom = 64 * 1024;

std::string duration_text(milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// Closes the socket on every way out.
struct SocketGuard {
  int fd = -1;
  ~SocketGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for `events` up to `limit` (at least 0 ms); 1 ready, 0 time-out, -1 with errno set.
int poll_for(int fd, short events, milliseconds limit) {
  const auto end = SteadyClock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - SteadyClock::now());
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

// Whole milliseconds from now to `end`, rounded up so a wait never ends just short of it.
milliseconds until(SteadyClock::time_point end) {
  const auto left = end - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return milliseconds{0};
  return std::chrono::ceil<milliseconds>(left);
}

Result<std::string> parse_http_reply(const std::string& reply) {
  const size_t blank = reply.find("\r\n\r\n");
  if (reply.size() < 4 || blank == std::string::npos) return Error{"bad reply"};
  const std::string head = utf8_lossy(std::string_view(reply).substr(0, blank));
  if (head.size() > 11 && (head.starts_with("HTTP/1.1 200") || head.starts_with("HTTP/1.0 200"))) {
    return reply.substr(blank + 4);
  }
  std::string line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r' && line.size() < head.size()) line.pop_back();
  // An empty first line says nothing about what went wrong.
  if (line.empty()) return Error{"error"};
  return Error{line};
}

}  // namespace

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
  const auto deadline = SteadyClock::now() + limits.deadline;
  sockaddr_storage storage{};
  socklen_t storage_size = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    storage_size = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    storage_size = sizeof(sockaddr_in6);
  } else {
    return Error{errno_text(EINVAL)};
  }

  SocketGuard sock{::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (sock.fd < 0) return Error{errno_text(errno)};

  // Connect, waiting at most the connect time-out.
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&storage), storage_size) != 0) {
    if (errno != EINPROGRESS) return Error{errno_text(errno)};
    const int ready = poll_for(sock.fd, POLLOUT, std::min(limits.connect_timeout, until(deadline)));
    if (ready < 0) return Error{errno_text(errno)};
    if (ready == 0) return Error{"connection timed out"};
    int err = 0;
    socklen_t err_size = sizeof(err);
    if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &err_size) != 0) {
      return Error{errno_text(errno)};
    }
    if (err != 0) return Error{errno_text(err)};
  }
  const int one = 1;
  ::setsockopt(sock.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

  const std::string deadline_text = "download not complete after " + duration_text(limits.deadline);
  // Waits for the socket within both the single-wait time-out and the whole download's
  // deadline; the error when either passes.
  auto wait = [&](short events, milliseconds each) -> Status {
    const milliseconds left = until(deadline);
    if (left.count() == 0) return Error{deadline_text};
    const bool deadline_first = left < each;
    const int ready = poll_for(sock.fd, events, deadline_first ? left : each);
    if (ready < 0) return Error{errno_text(errno)};
    if (ready == 0) return Error{deadline_first ? deadline_text : errno_text(EAGAIN)};
    return {};
  };

  const std::string request =
      "GET " + path + " HTTP/1.0\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send_some(sock.fd, request.data() + sent, request.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Error{errno_text(errno)};
    if (Status ready = wait(POLLOUT, limits.receive_timeout); !ready) return Error{ready.error()};
  }

  // Read to the peer's close, never holding more than the body's cap and the head's room.
  const uint64_t cap =
      limits.max_body > UINT64_MAX - kHeadRoom ? UINT64_MAX : limits.max_body + kHeadRoom;
  std::string reply;
  char buffer[64 * 1024];
  for (;;) {
    if (Status ready = wait(POLLIN, limits.receive_timeout); !ready) return Error{ready.error()};
    const ssize_t n = recv_some(sock.fd, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Error{errno_text(errno)};
    }
    if (reply.size() + static_cast<uint64_t>(n) > cap) {
      return Error{"reply longer than " + std::to_string(limits.max_body) + " bytes"};
    }
    reply.append(buffer, static_cast<size_t>(n));
  }
  return parse_http_reply(reply);
}

Result<std::string> fetch_leader_show(const std::string& address, uint16_t port,
                                      const std::string& name, const std::string& announced_sh) {
  set_sync_status(fetching_status(name));
  const std::string path = "/show?g=" + percent_encode(backup_config_snapshot().group);
  auto body = backup_http_get(address, port, path, show_fetch_limits());
  if (!body) return Error{body.error()};
  auto reply = read_show_reply(*body);
  if (!reply) return Error{reply.error()};

  const uint64_t listed = reply->audio.size();
  uint64_t downloaded = 0;
  std::unordered_map<std::string, std::string> id_map;
  for (const auto& [old_id, ref] : reply->audio) {
    auto key = read_song_key(ref.f);
    if (!key) return Error{key.error()};
    {
      LockedAudioStore held = lock_audio_store();
      if (auto id = audio_store_find_by_hash(held.store, key->hash, key->length)) {
        id_map[old_id] = *id;
        continue;
      }
    }
    ++downloaded;
    set_sync_status(fetching_song_status(name, downloaded, listed));
    auto data = backup_http_get(address, port, "/audio/" + ref.f, song_fetch_limits(key->length));
    if (!data) return Error{data.error()};
    if (data->size() != key->length) return Error{"song " + ref.f + " incomplete"};
    if (audio_content_hash(*data) != key->hash) return Error{"song " + ref.f + " damaged"};
    std::string mime = ref.mime.empty() ? std::string("audio/mpeg") : ref.mime;
    auto bytes = std::make_shared<const std::string>(std::move(*data));
    LockedAudioStore held = lock_audio_store();
    id_map[old_id] = audio_store_insert(held.store, std::move(mime), std::move(bytes), key->hash);
  }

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

void backup_applied(std::string_view sh, std::string_view from) {
  if (auto hash = parse_hex_u64(sh)) {
    applied_show_hash.store(*hash);
    set_show_alias_pending(*hash);
    show_hash_cache.store(*hash);
  }
  set_sync_status(applied_status(from));
}

void reset_show_fetch_for_test() {
  set_sync_status("null");
  applied_show_hash.store(0);
  show_fetch_busy.store(false);
}

}  // namespace orv
