#include "bpm_link/bpm_http.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/app_identity.h"
#include "base/env_port.h"
#include "base/http_server.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/socket_io.h"
#include "base/text.h"
#include "project_io/audio_store.h"

namespace orv {
namespace {

using std::chrono::milliseconds;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr int kListenBacklog = 16;

// Up to 8 requests at once, each on a thread of its own with 5 s for each part of the request
// (its head whole within 16 KiB) and for the client to take each part of the reply. A ninth
// takes the slot of the one whose head has waited longest; with 8 whole requests in hand it is
// answered "busy" by the accepting thread.
const HttpServeOptions kBpmServeOptions{.head_deadline = milliseconds(5000),
                                        .max_connections = kBpmMaxRequestsInFlight,
                                        .thread_name = "bpm-link-req"};

const std::string kPlainText = "text/plain; charset=UTF-8";

// The HTTP library leaves out every header whose value is empty. The caller checks still see
// one: an empty X-OrvBPM is present all the same, and an empty Host names no allowed machine.
void restore_empty_check_headers(std::string_view head, httplib::Request& req) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    at += 2;
    const size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end == std::string_view::npos ? end : end - at);
    at = end;
    const size_t colon = line.find(':');
    // Blanks and tabs only, as the library trims them.
    if (colon == std::string_view::npos ||
        line.find_first_not_of(" \t", colon + 1) != std::string_view::npos) {
      continue;
    }
    const std::string name(line.substr(0, colon));
    const std::string lower = ascii_lower(name);
    if (lower == "host" || lower == "x-orvbpm") req.headers.emplace(name, std::string());
  }
}

void reply_plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, kPlainText);
}

// The reply body straight from a shared immutable buffer: the library writes from it, and the
// share keeps it alive until the reply is done, whatever its owner does meanwhile.
void reply_shared(httplib::Response& res, std::shared_ptr<const std::string> bytes,
                  const std::string& content_type) {
  res.status = 200;
  if (bytes->empty()) {
    // A provider of no bytes would be asked for more for ever.
    res.set_content(std::string(), content_type);
    return;
  }
  const size_t length = bytes->size();
  res.set_content_provider(
      length, content_type,
      [bytes = std::move(bytes)](size_t offset, size_t count, httplib::DataSink& sink) {
        return sink.write(bytes->data() + offset, count);
      });
}

// A request comes from the BPM program, not from a page in a browser that was pointed here:
// every Host header names this machine, and the program's own header is present.
bool request_allowed(const httplib::Request& req) {
  auto [first, last] = req.headers.equal_range("Host");
  for (auto it = first; it != last; ++it) {
    if (!bpm_host_allowed(it->second)) return false;
  }
  return req.has_header("X-OrvBPM");
}

// How the handler answers the requests of one connection.
enum class Answer {
  Serve,    // on a request thread of its own
  Busy,     // on the accepting thread, with 8 requests in flight
  Dropped,  // on the accepting thread, when no request thread could be started
};

// What the server answers, as a request thread (Serve) or the accepting thread (Busy, Dropped).
class BpmRunner final : public HttpRequestRunner {
 public:
  BpmRunner(BpmLinkState& state, BpmLinkContext context, Answer answer)
      : state_(state), context_(std::move(context)), answer_(answer) {
    set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return route(req, res); });
    // Only a POST to "/pads" gets past the routing above; its body is read here.
    Post("[\\s\\S]*", [this](const httplib::Request&, httplib::Response& res,
                             const httplib::ContentReader& reader) { receive_pads(res, reader); });
  }

 protected:
  void prepare(httplib::Request& req, const HttpRawRequest& raw) override {
    restore_empty_check_headers(raw.head, req);
    // The body of "/pads" is read as the bytes that were sent: no decompression and no
    // multipart parsing by the library.
    req.headers.erase("Content-Encoding");
    req.headers.erase("Content-Type");
  }

 private:
  HandlerResponse route(const httplib::Request& req, httplib::Response& res) {
    if (!request_allowed(req)) {
      reply_plain(res, 403, "forbidden");
      return HandlerResponse::Handled;
    }
    if (answer_ == Answer::Busy) {
      reply_plain(res, 503, "busy");
      return HandlerResponse::Handled;
    }
    if (answer_ == Answer::Dropped) {
      res.status = 500;
      return HandlerResponse::Handled;
    }
    switch (bpm_route(req.method, req.target)) {
      case BpmRoute::Ping:
        reply_plain(res, 200, std::string(kAppName) + " " + std::string(kAppVersion));
        break;
      case BpmRoute::State:
        reply_state(res);
        break;
      case BpmRoute::Audio:
        reply_audio(bpm_audio_id(req.target), res);
        break;
      case BpmRoute::Pads:
        return HandlerResponse::Unhandled;
      case BpmRoute::NotFound:
        reply_plain(res, 404, "not found");
        break;
    }
    return HandlerResponse::Handled;
  }

  void reply_state(httplib::Response& res) {
    std::shared_ptr<const std::string> text;
    {
      std::lock_guard lock(state_.text_mutex);
      text = state_.state_text;
    }
    // Read after the text: at least as new as the text it is sent with.
    res.set_header("X-SV", std::to_string(state_.sv.load()));
    reply_shared(res, std::move(text), "application/json");
  }

  static void reply_audio(std::string_view id, httplib::Response& res) {
    std::string mime;
    AudioBytes bytes;
    if (!id.empty()) {
      LockedAudioStore locked = lock_audio_store();
      if (const AudioEntry* entry = audio_store_get(locked.store, id)) {
        mime = entry->mime;
        bytes = entry->bytes;
      }
    }
    if (!bytes) {
      reply_plain(res, 404, "no such audio");
      return;
    }
    reply_shared(res, std::move(bytes), mime.empty() ? "application/octet-stream" : mime);
  }

  void receive_pads(httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    bool capped = false;
    const bool read_whole = reader([&](const char* data, size_t length) {
      const size_t room = kBpmMaxPadsBody - body.size();
      if (length > room) {
        body.append(data, room);
        capped = true;
        return false;  // reading stops at the cap; what was read is judged as it is
      }
      body.append(data, length);
      return true;
    });
    std::optional<nlohmann::json> value;
    if ((read_whole || capped) && is_valid_utf8(body)) {
      value = jr::parse_json_bounded(body, kBpmMaxPadsNesting);
    }
    if (!value) {
      reply_plain(res, 400, "bad json");
      return;
    }
    if (context_.events != nullptr)
      (void)context_.events->emit_all("bpm-pads", json_compact(*value));
    reply_plain(res, 200, "ok");
  }

  BpmLinkState& state_;
  BpmLinkContext context_;
  Answer answer_;
};

uint16_t local_port(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace

struct BpmHttpServer::Parts {
  UniqueFd listener;
  uint16_t port = 0;
  HttpRunners runners;
};

uint16_t bpm_http_first_port() {
  return port_from_env("ORVA_BPM_HTTP").value_or(kDefaultBpmHttpPort);
}

uint16_t bpm_http_last_port(uint16_t first) {
  return static_cast<uint16_t>(
      std::min<uint32_t>(uint32_t{first} + kBpmHttpPortsAfterFirst, UINT16_MAX));
}

bool bpm_host_allowed(std::string_view host) {
  std::string name = ascii_lower(host);
  if (const size_t colon = name.rfind(':'); colon != std::string::npos) name.resize(colon);
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

BpmRoute bpm_route(std::string_view method, std::string_view target) {
  if (target.starts_with("/ping")) return BpmRoute::Ping;
  if (target.starts_with("/state")) return BpmRoute::State;
  if (target.starts_with("/audio/")) return BpmRoute::Audio;
  if (target.starts_with("/pads") && method == "POST") return BpmRoute::Pads;
  return BpmRoute::NotFound;
}

std::string_view bpm_audio_id(std::string_view target) {
  constexpr std::string_view kPrefix = "/audio/";
  if (!target.starts_with(kPrefix)) return {};
  const std::string_view rest = target.substr(kPrefix.size());
  const auto is_id_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  const auto end = std::find_if_not(rest.begin(), rest.end(), is_id_char);
  return rest.substr(0, static_cast<size_t>(end - rest.begin()));
}

BpmHttpServer::BpmHttpServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
BpmHttpServer::~BpmHttpServer() = default;

Result<std::unique_ptr<BpmHttpServer>> BpmHttpServer::bind(uint16_t first, uint16_t last,
                                                           BpmLinkState& state,
                                                           const BpmLinkContext& context) {
  auto parts = std::make_unique<Parts>();
  for (uint32_t port = first; port <= last && !parts->listener.valid(); ++port) {
    // Exclusive: a port another socket listens on is refused, so the next one is tried.
    Result<UniqueFd> bound =
        listen_tcp_exclusive(INADDR_LOOPBACK, static_cast<uint16_t>(port), kListenBacklog);
    if (bound) parts->listener = std::move(*bound);
  }
  if (!parts->listener.valid()) return Error{"no free port"};
  // The port actually bound: with a first port of 0 the system chose it.
  parts->port = local_port(parts->listener.get());
  parts->runners.serving = make_http_runner<BpmRunner>(state, context, Answer::Serve);
  parts->runners.when_full = make_http_runner<BpmRunner>(state, context, Answer::Busy);
  parts->runners.without_thread = make_http_runner<BpmRunner>(state, context, Answer::Dropped);
  state.http_port.store(parts->port);
  return std::unique_ptr<BpmHttpServer>(new BpmHttpServer(std::move(parts)));
}

uint16_t BpmHttpServer::port() const {
  return parts_->port;
}

void BpmHttpServer::serve(const std::atomic<bool>& stop) {
  serve_http(parts_->listener.get(), kBpmServeOptions, parts_->runners,
             [&stop] { return !stop.load(); });
}

std::unique_ptr<BpmHttpServer> bind_bpm_link_http_server(const BpmLinkContext& context) {
  const uint16_t first = bpm_http_first_port();
  const uint16_t last = bpm_http_last_port(first);
  auto server = BpmHttpServer::bind(first, last, bpm_link_record(), context);
  if (!server) {
    std::fprintf(stderr, "[bpm-link] no free HTTP port %u..%u\n", static_cast<unsigned>(first),
                 static_cast<unsigned>(last));
    return nullptr;
  }
  return std::move(*server);
}

void bpm_link_http_server(BpmHttpServer& server) {
  static const std::atomic<bool> kNeverStops{false};
  server.serve(kNeverStops);
}

}  // namespace orv
