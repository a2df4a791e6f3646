#include "web_server/web_server.h"

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/http_server.h"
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

constexpr int kListenBacklog = 128;

// How the remote serves its connections: kept alive for a page's polling, each on a thread of its
// own, no client address holding more than its share, and every request head whole within 16 KiB
// and 10 s, so clients that drip or pile up header lines neither hold the memory nor lock the
// remote out for the others.
const HttpServeOptions kRemoteServeOptions{.max_head = 16 * 1024,
                                           .head_deadline = milliseconds(10000),
                                           .max_requests = 1000,
                                           .max_connections = 128,
                                           .thread_name = "web-remote-req",
                                           .per_address = 16};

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

// What the remote answers, routed by the raw target alone for every method.
class RemoteRunner final : public HttpRequestRunner {
 public:
  explicit RemoteRunner(EventSink* events) : events_(events) {
    // Request bodies are never read; anything longer than this is refused by the library.
    set_payload_max_length(4096);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
      return HandlerResponse::Handled;
    });
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& url = req.target;
    WebRequestContext context;
    context.host = req.get_header_value("Host");
    if (!req.remote_addr.empty()) context.client_ip = req.remote_addr;
    context.origin = first_header(req, "Origin");
    context.referer = first_header(req, "Referer");
    context.sec_fetch_site = first_header(req, "Sec-Fetch-Site");
    context.token = first_header(req, kRemoteTokenHeader);
    if (HttpConnection* connection = HttpConnection::current()) {
      std::string local_ip;
      int local_port = 0;
      connection->get_local_ip_and_port(local_ip, local_port);
      context.local_ip = std::move(local_ip);
    }
    if (context.client_ip && !url.starts_with("/favicon")) {
      record_web_client(*context.client_ip, req.get_header_value("User-Agent"), url);
    }
    respond(route_request(url, events_, context), res);
  }

  EventSink* events_;
};

struct StartBundle {
  EventSink* events = nullptr;
  UniqueFd listener;
  StopFlag stop;
};

// The body of "web-remote-" + port: accepts until the stop flag is raised; then lets go of the
// listening socket. Connections still open end at their next look at the flag.
void web_request_loop(StartBundle bundle) {
  HttpRunners runners;
  runners.serving = make_http_runner<RemoteRunner>(bundle.events);
  StopFlag stop = bundle.stop;
  serve_http(bundle.listener.get(), kRemoteServeOptions, runners, [stop] { return !stop->load(); });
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
      Result<UniqueFd> bound = listen_tcp_exclusive(INADDR_ANY, port, kListenBacklog);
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
