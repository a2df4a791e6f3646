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
#include "base/http_socket_stream.h"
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

// A request thread waits this long for each part of the request and for the client to take
// each part of the reply; a client that stalls longer is dropped.
constexpr milliseconds kBpmRequestReadLimit{5000};
constexpr milliseconds kBpmRequestWriteLimit{5000};
// The accepting thread answers "busy" itself; a client that dawdles holds it at most this long.
constexpr milliseconds kAcceptThreadLimit{1000};
// The accepting thread looks at its stop flag this often.
constexpr int kAcceptSliceMs = 500;
constexpr int kBpmListenBacklog = 16;
// At most this much of a request left unread is read away before the connection is closed.
constexpr size_t kBpmMaxDiscardedOnClose = size_t{1} << 20;
// A request's head is kept for the header checks up to this size.
constexpr size_t kMaxKeptHead = size_t{64} << 10;

const std::string kPlainText = "text/plain; charset=UTF-8";

// One accepted connection as the HTTP library reads and writes it: every wait bounded, no
// SIGPIPE when the client has gone.
class BpmConnectionStream final : public SocketHttpStream {
 public:
  BpmConnectionStream(int fd, milliseconds read_limit, milliseconds write_limit)
      : SocketHttpStream(fd), read_limit_(read_limit), write_limit_(write_limit) {}

  bool is_readable() const override { return wait_for_socket(fd(), POLLIN, read_limit_); }
  bool is_writable() const override { return wait_for_socket(fd(), POLLOUT, write_limit_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!is_readable()) return -1;
    const ssize_t n = recv_some(fd(), ptr, size);
    if (n > 0) keep_head(ptr, static_cast<size_t>(n));
    return n;
  }

  // The request line and headers as they arrived, without the blank line that ends them.
  std::string_view head() const { return head_; }

 private:
  void keep_head(const char* data, size_t length) {
    if (head_complete_) return;
    const size_t scan_from = head_.size() >= 3 ? head_.size() - 3 : 0;
    head_.append(data, length);
    if (const size_t end = head_.find("\r\n\r\n", scan_from); end != std::string::npos) {
      head_.resize(end);
      head_complete_ = true;
    } else if (head_.size() > kMaxKeptHead) {
      head_complete_ = true;  // the library refuses a head this long anyway
    }
  }

  milliseconds read_limit_;
  milliseconds write_limit_;
  std::string head_;
  bool head_complete_ = false;
};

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

// The request handling of the HTTP library, fed with connections this server accepts itself.
class BpmRequestServer : public httplib::Server {
 public:
  BpmRequestServer(int listener, BpmLinkState& state, BpmLinkContext context, Answer answer)
      : state_(state), context_(std::move(context)), answer_(answer) {
    // The library writes a streamed body only while it believes it has a server socket; the
    // socket is ours, but the library must know it is there.
    svr_sock_ = listener;
    set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return route(req, res); });
    // Only a POST to "/pads" gets past the routing above; its body is read here.
    Post("[\\s\\S]*", [this](const httplib::Request&, httplib::Response& res,
                             const httplib::ContentReader& reader) { receive_pads(res, reader); });
  }

  // Reads one request from the connection, answers it and closes the connection. Never
  // throws: a failure ends this one connection, not the thread's program.
  void serve_connection(int fd, milliseconds read_limit, milliseconds write_limit) {
    try {
      BpmConnectionStream stream(fd, read_limit, write_limit);
      bool closed = false;
      (void)process_request(stream, /*close_connection=*/true, closed,
                            [&stream](httplib::Request& req) {
                              restore_empty_check_headers(stream.head(), req);
                              // The body of "/pads" is read as the bytes that were sent: no
                              // decompression and no multipart parsing by the library; and every
                              // reply is whole, never a range of it.
                              req.headers.erase("Content-Encoding");
                              req.headers.erase("Content-Type");
                              req.ranges.clear();
                            });
    } catch (...) {
    }
    close_after_reply(fd, kBpmMaxDiscardedOnClose);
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

// The HTTP library's server ignores SIGPIPE for the whole process when it is made. This server
// never needs that (every send says MSG_NOSIGNAL), so the process keeps the disposition it had.
std::shared_ptr<BpmRequestServer> make_request_server(int listener, BpmLinkState& state,
                                                      const BpmLinkContext& context,
                                                      Answer answer) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  auto server = std::make_shared<BpmRequestServer>(listener, state, context, answer);
  ::sigaction(SIGPIPE, &before, nullptr);
  return server;
}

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
  // Raised by the accepting thread only, before it starts a request thread, and lowered by
  // that thread when its request is answered: the test for 8 and the raise cannot race.
  std::shared_ptr<std::atomic<uint32_t>> in_flight = std::make_shared<std::atomic<uint32_t>>(0);
  std::shared_ptr<BpmRequestServer> serving;
  std::shared_ptr<BpmRequestServer> busy;
  std::shared_ptr<BpmRequestServer> dropped;

  void dispatch(int connection) {
    if (in_flight->load() >= kBpmMaxRequestsInFlight) {
      busy->serve_connection(connection, kAcceptThreadLimit, kAcceptThreadLimit);
      return;
    }
    in_flight->fetch_add(1);
    const bool started =
        os::start_thread("bpm-link-req", [server = serving, count = in_flight, connection] {
          server->serve_connection(connection, kBpmRequestReadLimit, kBpmRequestWriteLimit);
          count->fetch_sub(1);
        });
    if (!started) {
      in_flight->fetch_sub(1);
      dropped->serve_connection(connection, kAcceptThreadLimit, kAcceptThreadLimit);
    }
  }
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
        listen_tcp_exclusive(INADDR_LOOPBACK, static_cast<uint16_t>(port), kBpmListenBacklog);
    if (bound) parts->listener = std::move(*bound);
  }
  if (!parts->listener.valid()) return Error{"no free port"};
  // The port actually bound: with a first port of 0 the system chose it.
  parts->port = local_port(parts->listener.get());
  const int listener = parts->listener.get();
  parts->serving = make_request_server(listener, state, context, Answer::Serve);
  parts->busy = make_request_server(listener, state, context, Answer::Busy);
  parts->dropped = make_request_server(listener, state, context, Answer::Dropped);
  state.http_port.store(parts->port);
  return std::unique_ptr<BpmHttpServer>(new BpmHttpServer(std::move(parts)));
}

uint16_t BpmHttpServer::port() const {
  return parts_->port;
}

void BpmHttpServer::serve(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    if (!wait_for_socket(parts_->listener.get(), POLLIN, milliseconds(kAcceptSliceMs))) continue;
    const int connection = ::accept4(parts_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // Out of descriptors or memory: the pending connection stays queued, so wait a moment
      // rather than spin on it. Any other failure concerns that one connection only.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      continue;
    }
    parts_->dispatch(connection);
  }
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
