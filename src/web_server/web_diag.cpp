/*
 * Gathers the web server's state, interfaces, recent clients and firewall status into one WebDiag
 * and writes it as JSON. The diagnose_web without arguments samples the live sources and hands
 * them to the overload that only assembles, so that one depends on nothing but its arguments.
 * Firewall status goes through a process-wide, time-limited cache. Separately, probe_web_port
 * tests whether the port accepts a TCP connection, and blocks its caller while it does.
 */
#include "web_server/web_diag.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/json_write.h"
#include "base/text.h"
#include "web_server/web_server.h"

namespace orv {
namespace {

// Applies to the connection wait of one host. probe_web_port tries two, so two silent hosts cost
// about 3000 ms.
constexpr auto kProbeTimeout = std::chrono::milliseconds(1500);

// Whole seconds and milliseconds since `then`; an instant in the future counts as 0.
DiagClock::duration diag_age(DiagClock::time_point then, DiagClock::time_point now) {
  return now > then ? now - then : DiagClock::duration::zero();
}

// The last path component has a dot that is not its first character, followed by exactly "app".
bool is_app_bundle_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  // "Orvalis.app" passes; ".app" fails because its dot comes first, and "Orvalis.app.old" because
  // its last extension is "old".
  return dot != std::string::npos && dot != 0 &&
         name.compare(dot + 1, std::string::npos, "app") == 0;
}

// One TCP connection to host:port within the time-out, closed at once.
bool tcp_connects(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
  // Only the first result is tried. This copies the structure but not the address it points to, so
  // the address bytes are copied as well before freeaddrinfo releases them.
  const addrinfo first = *found;
  sockaddr_storage address{};
  std::memcpy(&address, first.ai_addr, std::min<size_t>(first.ai_addrlen, sizeof address));
  const socklen_t length = first.ai_addrlen;
  ::freeaddrinfo(found);

  // Non-blocking, so that connect returns at once with EINPROGRESS and the wait is bounded by
  // poll, not by the system's much longer connection time-out.
  const int fd = ::socket(first.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  if (!connected && errno == EINPROGRESS) {
    const auto deadline = DiagClock::now() + kProbeTimeout;
    for (;;) {
      // Recomputed on each pass, so a signal does not restart the full wait. Rounding up turns a
      // remaining 0.4 ms into 1 ms instead of ending early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - DiagClock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        int error = 0;
        socklen_t len = sizeof error;
        // A refused connection also wakes poll, so readiness alone proves nothing: SO_ERROR must
        // be 0.
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return connected;
}

FirewallCache& process_firewall_cache() {
  static FirewallCache cache;
  return cache;
}

}  // namespace

std::vector<WebClientStatus> web_clients_status(const WebClientMap& table,
                                                const std::vector<NetInterface>& own,
                                                DiagClock::time_point now) {
  std::vector<WebClientStatus> list;
  for (const auto& [ip, client] : table) {
    const auto ago = diag_age(client.last_seen, now);
    // The age is cut to whole seconds first, so a client is listed up to one instant before the
    // limit and dropped exactly at it.
    if (std::chrono::floor<std::chrono::seconds>(ago).count() >= kWebClientRecentSeconds) continue;
    const auto ago_ms = std::chrono::floor<std::chrono::milliseconds>(ago).count();
    list.push_back(WebClientStatus{ip, client.device, static_cast<uint64_t>(ago_ms), client.hits,
                                   client.path, is_local_client(ip, own)});
  }
  std::stable_sort(
      list.begin(), list.end(),
      [](const WebClientStatus& a, const WebClientStatus& b) { return a.ago_ms < b.ago_ms; });
  // Cut after sorting, so the clients seen longest ago are the ones left out.
  if (list.size() > kWebDiagMaxClients) list.resize(kWebDiagMaxClients);
  return list;
}

WebDiag diagnose_web(std::optional<uint16_t> server_port, const WebClientMap& table,
                     std::vector<NetInterface> ifaces, const std::vector<NetInterface>& own,
                     FirewallStatus firewall, DiagClock::time_point now) {
  WebDiag diag;
  diag.running = server_port.has_value();
  diag.port = server_port.value_or(0);
  diag.ifaces = std::move(ifaces);
  diag.clients = web_clients_status(table, own, now);
  diag.firewall = std::move(firewall);
  return diag;
}

WebDiag diagnose_web() {
  const std::optional<uint16_t> port = web_server_port();
  std::vector<NetInterface> ifaces = list_interfaces();
  // A second list, because the first is moved into the result while this one is still needed to
  // mark local clients.
  const std::vector<NetInterface> own = list_interfaces();
  const WebClientMap table = web_clients_copy();
  // Taken after the table copy, so no copied last_seen lies later than this.
  const DiagClock::time_point now = DiagClock::now();
  return diagnose_web(port, table, std::move(ifaces), own, firewall_status(now), now);
}

std::string firewall_status_json(const FirewallStatus& status) {
  std::string out;
  JsonObj obj(out);
  json_field_bool(obj, "supported", status.supported);
  json_field_opt_bool(obj, "enabled", status.enabled);
  json_field_opt_bool(obj, "blockAll", status.block_all);
  json_field_str(obj, "app", status.app);
  json_field_str(obj, "appPath", status.app_path);
  json_struct_end(obj);
  return out;
}

std::string web_diag_json(const WebDiag& diag) {
  // Built in its own string because the outer object takes it as one finished value. The fields
  // added with json_field_raw must already be valid JSON, as they are not quoted.
  std::string clients = "[";
  for (size_t i = 0; i < diag.clients.size(); ++i) {
    const WebClientStatus& client = diag.clients[i];
    if (i) clients += ',';
    JsonObj obj(clients);
    json_field_str(obj, "ip", client.ip);
    json_field_str(obj, "device", client.device);
    json_field_u64(obj, "agoMs", client.ago_ms);
    json_field_u64(obj, "hits", client.hits);
    json_field_str(obj, "path", client.path);
    json_field_bool(obj, "local", client.local);
    json_struct_end(obj);
  }
  clients += ']';

  std::string out;
  JsonObj obj(out);
  json_field_bool(obj, "running", diag.running);
  json_field_u16(obj, "port", diag.port);
  json_field_raw(obj, "ifaces", net_interfaces_json(diag.ifaces));
  json_field_raw(obj, "clients", clients);
  json_field_raw(obj, "firewall", firewall_status_json(diag.firewall));
  json_struct_end(obj);
  return out;
}

std::string app_path_for(const std::filesystem::path& exe) {
  if (exe.empty()) return {};
  // Walks up from the executable and stops at the nearest bundle: "/opt/Orvalis.app/bin/orvalis"
  // gives "/opt/Orvalis.app". "/usr/bin/orvalis" has none and comes back whole. A relative path
  // ends the loop when its parent becomes empty.
  for (std::filesystem::path at = exe; !at.empty(); at = at.parent_path()) {
    if (is_app_bundle_name(at.filename().string())) return utf8_lossy(at.string());
    if (at == at.parent_path()) break;  // the root is its own parent
  }
  return utf8_lossy(exe.string());
}

FirewallStatus make_firewall_status() {
  FirewallStatus status;
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // On failure the path keeps its default. The error_code overload is what keeps a failed read
  // from throwing.
  if (!error) status.app_path = app_path_for(exe);
  return status;
}

FirewallStatus FirewallCache::get(DiagClock::time_point now,
                                  const std::function<FirewallStatus()>& make) {
  {
    std::lock_guard lock(mutex_);
    // The age counts from the time passed by the caller that stored the entry, before its make()
    // ran. Another thread may have stored a slightly later time than this `now`; diag_age counts
    // that as 0, so the entry is fresh.
    if (entry_ && std::chrono::floor<std::chrono::seconds>(diag_age(entry_->second, now)).count() <
                      kFirewallCacheSeconds) {
      return entry_->first;
    }
  }
  // Made without the lock: two callers that find it stale both make one; the later store wins.
  FirewallStatus fresh = make();
  std::lock_guard lock(mutex_);
  entry_.emplace(fresh, now);
  return fresh;
}

FirewallStatus firewall_status(DiagClock::time_point now) {
  return process_firewall_cache().get(now, make_firewall_status);
}

Result<FirewallStatus> fix_firewall() {
  return Error{"not supported on this system"};
}

Result<std::string> probe_web_port(uint16_t port, const std::string& lan) {
  for (const std::string& host : {lan, std::string("127.0.0.1")}) {
    // The LAN address is tried first and loopback second. The URL names `lan` whichever of them
    // answered.
    if (tcp_connects(host, port)) return "http://" + lan + ":" + std::to_string(port);
  }
  return Error{"no TCP connection to port " + std::to_string(port) + " (server not listening?)"};
}

Result<std::string> probe_web_port(uint16_t port) {
  return probe_web_port(port, preferred_lan_ip());
}

}  // namespace orv
