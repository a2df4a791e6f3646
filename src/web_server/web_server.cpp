#include "web_server/web_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/http_socket_stream.h"
#include "base/os.h"
#include "base/result.h"
#include "base/socket_io.h"
#include "base/text.h"
#include "web_server/mdns_advert.h"
#include "web_server/net_interfaces.h"
#include "web_server/web_clients.h"
#include "web_server/web_routes.h"

namespace orv {
namespace {

using std::chrono::milliseconds;
using HandlerResponse = httplib::Server::HandlerResponse;

// The accepting thread and idle connections look at the stop flag this often.
constexpr int kStopCheckMs = 200;
// A client has this long for each part of a request and to take each part of a reply.
constexpr milliseconds kIoLimit{5000};
// An idle kept-alive connection is closed after this long, and after this many requests.
constexpr milliseconds kKeepAliveIdle{5000};
constexpr size_t kKeepAliveMaxRequests = 1000;
// Connections served at once, each on a thread of its own; one more is closed at once.
constexpr uint32_t kMaxConnections = 128;
constexpr int kWebListenBacklog = 128;
// Request bodies are never read; anything longer than this is refused by the library.
constexpr size_t kPayloadLimit = 4096;
// At most this much of a request left unread is read away before the connection is closed.
constexpr size_t kWebMaxDiscardedOnClose = size_t{1} << 20;

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct WebServerSlot {
  std::mutex mutex;
  StopFlag stop;
  uint16_t port = 0;
};

WebServerSlot& server_slot() {
  static WebServerSlot slot;
  return slot;
}

struct MdnsSlot {
  std::mutex mutex;
  std::shared_ptr<MdnsResponder> responder;
  std::shared_ptr<MdnsRegistration> registration;
};

MdnsSlot& mdns_slot() {
  static MdnsSlot slot;
  return slot;
}

// Empties the mDNS slot: the responder goes first (its thread ends), then the registration.
void clear_mdns_slot() {
  std::shared_ptr<MdnsResponder> responder;
  std::shared_ptr<MdnsRegistration> registration;
  {
    MdnsSlot& slot = mdns_slot();
    std::lock_guard lock(slot.mutex);
    responder = std::move(slot.responder);
    registration = std::move(slot.registration);
  }
  if (responder) release_mdns_responder(responder);
  responder.reset();
  registration.reset();
}

// One kept-alive connection as the HTTP library reads and writes it: reads go through a buffer
// that outlives each request (pipelined requests are not lost), every wait is bounded, and a
// client that has gone raises no SIGPIPE.
class WebConnectionStream final : public SocketHttpStream {
 public:
  explicit WebConnectionStream(int fd) : SocketHttpStream(fd) {}

  bool has_buffered() const { return begin_ < end_; }

  bool is_readable() const override {
    return has_buffered() || wait_for_socket(fd(), POLLIN, kIoLimit);
  }
  bool is_writable() const override { return wait_for_socket(fd(), POLLOUT, kIoLimit); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      if (!wait_for_socket(fd(), POLLIN, kIoLimit)) return -1;
      const ssize_t n = recv_some(fd(), buffer_, sizeof buffer_);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

 private:
  char buffer_[8192];
  size_t begin_ = 0;
  size_t end_ = 0;
};

std::optional<std::string> first_header(const httplib::Request& req, const char* name) {
  // The library compares header names without regard to case.
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

void respond(const WebReply& reply, httplib::Response& res) {
  res.status = reply.status;
  if (reply.is_embedded()) {
    const std::span<const uint8_t> bytes = reply.embedded;
    res.set_content(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    reply.content_type);
  } else {
    res.set_content(reply.body, reply.content_type);
  }
  // set_header leaves out a value the library refuses (a line break in it).
  if (reply.attachment) {
    res.set_header("Content-Disposition", "attachment; filename=\"" + *reply.attachment + "\"");
  }
  res.set_header("Cache-Control", reply.is_embedded() ? "public, max-age=86400" : "no-store");
}

// The HTTP library's request handling, fed with the connections the accepting thread takes.
// Every method is routed by its raw target alone, before the library's own routing.
class WebRequestServer : public httplib::Server {
 public:
  WebRequestServer(int listener, EventSink* events, StopFlag stop)
      : events_(events), stop_(std::move(stop)) {
    // The library writes a reply only while it believes it has a server socket; the socket
    // is ours, but the library must know it is there.
    svr_sock_ = listener;
    set_payload_max_length(kPayloadLimit);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
      return HandlerResponse::Handled;
    });
  }

  // Serves the connection's requests until the client closes it, stays idle too long, sends a
  // body, or the server stops. Never throws.
  void serve_connection(int fd) {
    try {
      WebConnectionStream stream(fd);
      for (size_t count = 0; count < kKeepAliveMaxRequests; ++count) {
        if (!stream.has_buffered() && !wait_idle(fd)) break;
        bool closed = false;
        bool close_after = false;
        const bool last = count + 1 == kKeepAliveMaxRequests || stop_->load();
        const bool ok = process_request(stream, last, closed, [&](httplib::Request& req) {
          // A body is never read: after one, the connection cannot carry another request.
          if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
            if (req.get_header_value("Content-Length") != "0") {
              close_after = true;
              req.headers.erase("Connection");
              req.headers.emplace("Connection", "close");
            }
          }
          // Whole replies as built, never ranges of them or recompressed.
          req.ranges.clear();
          req.headers.erase("Accept-Encoding");
        });
        if (!ok || closed || close_after || last) break;
      }
    } catch (...) {
    }
    close_after_reply(fd, kWebMaxDiscardedOnClose);
  }

 private:
  // Waits for the next request of a kept-alive connection, looking at the stop flag meanwhile.
  bool wait_idle(int fd) const {
    for (auto waited = milliseconds(0); waited < kKeepAliveIdle;
         waited += milliseconds(kStopCheckMs)) {
      if (stop_->load()) return false;
      if (wait_for_socket(fd, POLLIN, milliseconds(kStopCheckMs))) return true;
    }
    return false;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& url = req.target;
    WebRequestContext context;
    context.host = req.get_header_value("Host");
    if (!req.remote_addr.empty()) context.client_ip = req.remote_addr;
    context.origin = first_header(req, "Origin");
    context.referer = first_header(req, "Referer");
    context.sec_fetch_site = first_header(req, "Sec-Fetch-Site");
    if (context.client_ip && !url.starts_with("/favicon")) {
      record_web_client(*context.client_ip, req.get_header_value("User-Agent"), url);
    }
    respond(route_request(url, events_, context), res);
  }

  EventSink* events_;
  StopFlag stop_;
};

// The HTTP library's server ignores SIGPIPE for the whole process when it is made. This server
// never needs that (every send says MSG_NOSIGNAL), so the process keeps the disposition it had.
std::shared_ptr<WebRequestServer> make_request_server(int listener, EventSink* events,
                                                      StopFlag stop) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  auto server = std::make_shared<WebRequestServer>(listener, events, std::move(stop));
  ::sigaction(SIGPIPE, &before, nullptr);
  return server;
}

struct StartBundle {
  EventSink* events = nullptr;
  UniqueFd listener;
  StopFlag stop;
};

// The body of "web-remote-" + port: accepts until the stop flag is raised, each connection served
// on a thread of its own; then lets go of the listening socket. Connections still open end at
// their next look at the flag.
void web_request_loop(StartBundle bundle) {
  const int listener = bundle.listener.get();
  auto server = make_request_server(listener, bundle.events, bundle.stop);
  auto in_flight = std::make_shared<std::atomic<uint32_t>>(0);
  while (!bundle.stop->load()) {
    if (!wait_for_socket(listener, POLLIN, milliseconds(kStopCheckMs))) continue;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
        std::this_thread::sleep_for(milliseconds(50));
      }
      continue;
    }
    // The library writes a reply's head and body in separate sends; without this the body
    // would wait for the client's delayed acknowledgement of the head (about 40 ms).
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (in_flight->load() >= kMaxConnections) {
      close_after_reply(connection, kWebMaxDiscardedOnClose);
      continue;
    }
    in_flight->fetch_add(1);
    const bool started = os::start_thread("web-remote-req", [server, in_flight, connection] {
      server->serve_connection(connection);
      in_flight->fetch_sub(1);
    });
    if (!started) {
      in_flight->fetch_sub(1);
      close_after_reply(connection, kWebMaxDiscardedOnClose);
    }
  }
}

}  // namespace

Result<std::string> start_web_server(EventSink* events, uint16_t port) {
  if (port == 0) return Error{"port 0 is not valid"};
  const std::string address = "http://" + preferred_lan_ip() + ":" + std::to_string(port);
  {
    WebServerSlot& slot = server_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.stop && slot.port == port && !slot.stop->load()) return address;

    std::string last_error;
    UniqueFd listener;
    for (int attempt = 0; attempt < kWebBindAttempts; ++attempt) {
      Result<UniqueFd> bound = listen_tcp_exclusive(INADDR_ANY, port, kWebListenBacklog);
      if (bound) {
        listener = std::move(*bound);
        break;
      }
      last_error = bound.error();
      std::this_thread::sleep_for(milliseconds(kWebBindRetryMs));
    }
    if (!listener.valid()) {
      return Error{"could not start web server on port " + std::to_string(port) + ": " +
                   last_error};
    }

    if (StopFlag old = std::exchange(slot.stop, nullptr)) old->store(true);
    slot.port = 0;

    auto stop = std::make_shared<std::atomic<bool>>(false);
    StartBundle bundle{events, std::move(listener), stop};
    const std::string thread_name = "web-remote-" + std::to_string(port);
    try {
      std::thread([thread_name, bundle = std::move(bundle)]() mutable {
        // Too long a name is shortened by the platform layer; naming never stops the server.
        os::set_current_thread_name(thread_name);
        web_request_loop(std::move(bundle));
      }).detach();
    } catch (const std::system_error& e) {
      return Error{"cannot start web server thread: " + e.code().message()};
    }
    slot.stop = std::move(stop);
    slot.port = port;
  }

  clear_mdns_slot();
  if (auto responder = start_mdns_responder(milliseconds(kMdnsStartWaitMs))) {
    auto registration = mdns_register_http(responder, port);
    std::shared_ptr<MdnsResponder> old_responder;
    std::shared_ptr<MdnsRegistration> old_registration;
    {
      MdnsSlot& slot = mdns_slot();
      std::lock_guard lock(slot.mutex);
      old_responder = std::exchange(slot.responder, std::move(responder));
      old_registration = std::exchange(slot.registration, std::move(registration));
    }
    if (old_responder) release_mdns_responder(old_responder);
  }
  return address;
}

void stop_web_server() {
  {
    WebServerSlot& slot = server_slot();
    std::lock_guard lock(slot.mutex);
    if (StopFlag old = std::exchange(slot.stop, nullptr)) old->store(true);
    slot.port = 0;
  }
  clear_mdns_slot();
}

std::optional<uint16_t> web_server_port() {
  WebServerSlot& slot = server_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.stop || slot.stop->load()) return std::nullopt;
  return slot.port;
}

}  // namespace orv
