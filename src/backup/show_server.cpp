#include "backup/show_server.h"

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "backup/config.h"
#include "backup/show_hash.h"
#include "base/http_server.h"
#include "base/integer_text.h"
#include "base/json_write.h"
#include "base/socket_io.h"
#include "base/text.h"
#include "project_io/audio_store.h"
#include "project_io/current_light.h"

namespace orv {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// While backup is off the switch is looked at this often.
constexpr milliseconds kIdlePoll{300};
// A port that could not be bound is tried again after this long.
constexpr milliseconds kShowServerBindRetry{2000};
// A peer that stalls longer than this while sending its request, or while taking each part of
// the reply, is dropped: one slow peer holds the only serving thread no longer.
constexpr milliseconds kRequestReadLimit{5000};
constexpr milliseconds kReplyWriteLimit{5000};
constexpr milliseconds kStopCheck{50};
constexpr int kListenBacklog = 16;
// Requests carry no body; a peer's request is never larger than this.
constexpr size_t kMaxRequestPayload = size_t{64} << 10;
constexpr size_t kMaxDiscardedOnClose = size_t{64} << 10;

constexpr std::string_view kShowPath = "/show";
constexpr std::string_view kAudioPrefix = "/audio/";

bool is_ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

ShowAnswer not_found() {
  return {};
}

// The pieces of the query are compared byte for byte with the encoded group: the target is
// used as it arrived, never decoded.
bool query_names_group(std::string_view target, std::string_view group) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = target.substr(question + 1);
  query = query.substr(0, query.find('?'));
  const std::string wanted = "g=" + percent_encode(group);
  for (;;) {
    const size_t amp = query.find('&');
    if (query.substr(0, amp) == wanted) return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

ShowAnswer answer_show(std::string_view target, std::string_view group, std::string_view name) {
  if (!query_names_group(target, group)) return not_found();
  const std::optional<std::string> light = read_current_light();
  if (!light) return not_found();

  std::vector<std::string> ids = collect_audio_refs(*light);
  std::sort(ids.begin(), ids.end());
  std::string audio = "{";
  {
    LockedAudioStore locked = lock_audio_store();
    bool first = true;
    for (const std::string& id : ids) {
      const AudioEntry* entry = audio_store_get(locked.store, id);
      if (entry == nullptr) continue;
      if (!first) audio += ',';
      first = false;
      json_write_str(audio, id);
      audio += ':';
      const uint64_t length = entry->bytes ? entry->bytes->size() : 0;
      JsonObj ref(audio);
      json_field_str(ref, "f", hex16(entry->hash) + "-" + std::to_string(length));
      json_field_str(ref, "mime", entry->mime);
      ref.end();
    }
  }
  audio += '}';

  ShowAnswer answer;
  answer.status = 200;
  answer.content_type = "application/json";
  answer.body.clear();
  JsonObj reply(answer.body);
  json_field_raw(reply, "audio", audio);
  json_field_str(reply, "from", name);
  json_field_str(reply, "light", *light);
  // The fingerprint of the very text served, not the alias this machine announces.
  json_field_str(reply, "sh", hex16(show_fingerprint(*light)));
  reply.end();
  return answer;
}

ShowAnswer answer_audio(std::string_view reference) {
  const size_t dash = reference.find('-');
  if (dash == std::string_view::npos) return not_found();
  const std::optional<uint64_t> hash = parse_hex_u64(reference.substr(0, dash));
  const std::optional<uint64_t> length = parse_integer<uint64_t>(reference.substr(dash + 1));
  if (!hash || !length) return not_found();
  ShowAnswer answer;
  {
    LockedAudioStore locked = lock_audio_store();
    const std::optional<std::string> id = audio_store_find_by_hash(locked.store, *hash, *length);
    const AudioEntry* entry = id ? audio_store_get(locked.store, *id) : nullptr;
    if (entry == nullptr || !entry->bytes) return not_found();
    answer.song = entry->bytes;
    answer.content_type = entry->mime;
  }
  answer.status = 200;
  answer.body.clear();
  if (!is_ascii_text(answer.content_type)) answer.content_type.clear();
  return answer;
}

void fill_response(ShowAnswer answer, httplib::Response& res) {
  res.status = answer.status;
  if (!answer.song) {
    res.set_content(answer.body, answer.content_type);
    return;
  }
  std::shared_ptr<const std::string> song = std::move(answer.song);
  // The library gives every reply with a body a Content-Type ("text/plain" when none was set).
  // A song stored without a usable mime goes out without one, so that the peer applies its own
  // default instead of taking the library's for the song's type.
  if (answer.content_type.empty()) {
    if (HttpConnection* connection = HttpConnection::current()) connection->omit_content_type();
  }
  if (song->empty()) {
    // A provider of no bytes would be asked for more for ever.
    res.set_content(std::string(), answer.content_type);
    return;
  }
  // Written straight from the shared immutable buffer, which the share keeps alive.
  const size_t length = song->size();
  res.set_content_provider(
      length, answer.content_type,
      [song = std::move(song)](size_t offset, size_t count, httplib::DataSink& sink) {
        return sink.write(song->data() + offset, count);
      });
}

// What the show server answers; every method is routed by the raw target alone.
class ShowRunner final : public HttpRequestRunner {
 public:
  ShowRunner() {
    // Requests carry no body; a peer's request is never larger than this.
    set_payload_max_length(kMaxRequestPayload);
    set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      fill_response(answer_show_request(req.target), res);
      return httplib::Server::HandlerResponse::Handled;
    });
  }
};

// One request per connection, one connection at a time on this thread: a peer has 5 s for its
// request head (at most 4 KiB) and for taking each part of the reply, so one slow peer holds
// the only serving thread no longer.
const HttpServeOptions kShowServeOptions{.max_head = 4 * 1024,
                                         .head_deadline = kRequestReadLimit,
                                         .read_limit = kRequestReadLimit,
                                         .write_limit = kReplyWriteLimit,
                                         .max_discarded_on_close = kMaxDiscardedOnClose};

void nap(milliseconds length, const std::atomic<bool>& stop) {
  const auto until = Clock::now() + length;
  while (!stop.load() && Clock::now() < until) {
    std::this_thread::sleep_for(
        std::min(kStopCheck, std::chrono::duration_cast<milliseconds>(until - Clock::now())));
  }
}

}  // namespace

ShowAnswer answer_show_request(std::string_view target, std::string_view group,
                               std::string_view name) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == kShowPath) return answer_show(target, group, name);
  if (path.size() >= kAudioPrefix.size() && path.starts_with(kAudioPrefix)) {
    return answer_audio(path.substr(kAudioPrefix.size()));
  }
  return not_found();
}

ShowAnswer answer_show_request(std::string_view target) {
  const BackupConfig config = backup_config_snapshot();
  return answer_show_request(target, config.group, config.name);
}

void run_show_server(const std::function<bool()>& enabled, const std::function<uint16_t()>& port,
                     const std::atomic<bool>& stop) {
  const std::function<bool()> keep_serving = [&] { return !stop.load() && enabled(); };
  while (!stop.load()) {
    if (!enabled()) {
      nap(kIdlePoll, stop);
      continue;
    }
    Result<UniqueFd> listener = listen_tcp_exclusive(INADDR_ANY, port(), kListenBacklog);
    if (!listener) {
      nap(kShowServerBindRetry, stop);  // port taken or refused: nothing to report, try again
      continue;
    }
    HttpRunners runners;
    runners.serving = make_http_runner<ShowRunner>();
    serve_http(listener->get(), kShowServeOptions, runners, keep_serving);
    // The listener closes here: the port is free while backup is off.
  }
}

void backup_http_main() {
  static const std::atomic<bool> kNeverStops{false};
  for (;;) run_show_server(backup_enabled, backup_http_port, kNeverStops);
}

}  // namespace orv
