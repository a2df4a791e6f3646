// The Web Remote panel's diagnostics: whether the server runs, this machine's addresses, the
// devices that used the page lately and the host firewall's state (which this system cannot
// query or change), plus the check that something accepts TCP connections on the port.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "web_server/net_interfaces.h"
#include "web_server/web_clients.h"

namespace orv {

using DiagClock = std::chrono::steady_clock;

struct FirewallStatus {
  bool supported = false;
  std::optional<bool> enabled;
  std::optional<bool> block_all;
  std::string app = "unknown";
  std::string app_path;
};

struct WebClientStatus {
  std::string ip;
  std::string device;
  uint64_t ago_ms = 0;
  uint64_t hits = 0;
  std::string path;
  bool local = false;
};

struct WebDiag {
  bool running = false;
  uint16_t port = 0;
  std::vector<NetInterface> ifaces;
  std::vector<WebClientStatus> clients;
  FirewallStatus firewall;
};

inline constexpr size_t kWebDiagMaxClients = 12;
inline constexpr int64_t kWebClientRecentSeconds = 1800;
inline constexpr int64_t kFirewallCacheSeconds = 8;

// The clients seen less than 1800 whole seconds before `now` (a future instant counts as 0 s),
// most recent first (stable), at most 12; `local` against the machine's addresses `own`.
std::vector<WebClientStatus> web_clients_status(const WebClientMap& table,
                                                const std::vector<NetInterface>& own,
                                                DiagClock::time_point now);

// The diagnostics from values already read: the running server's port (none when stopped),
// a copy of the client table, the interface list and, for the `local` test, the machine's
// addresses from a second enumeration.
WebDiag diagnose_web(std::optional<uint16_t> server_port, const WebClientMap& table,
                     std::vector<NetInterface> ifaces, const std::vector<NetInterface>& own,
                     FirewallStatus firewall, DiagClock::time_point now);
// Reads the server slot, the client table, the interfaces and the firewall cache now.
WebDiag diagnose_web();

std::string firewall_status_json(const FirewallStatus& status);
std::string web_diag_json(const WebDiag& diag);

// The program's path, or the nearest folder above it (itself first) whose name ends in ".app"
// after at least one other character; empty for an empty path.
std::string app_path_for(const std::filesystem::path& exe);
// The status made afresh: unsupported, with this program's path from /proc/self/exe.
FirewallStatus make_firewall_status();

// The last status and when it was made; a status younger than 8 whole seconds is reused.
class FirewallCache {
 public:
  FirewallStatus get(DiagClock::time_point now, const std::function<FirewallStatus()>& make);

 private:
  std::mutex mutex_;
  std::optional<std::pair<FirewallStatus, DiagClock::time_point>> entry_;
};
// The process-wide cache, through which `diagnose_web()` reads.
FirewallStatus firewall_status(DiagClock::time_point now);

// Always fails on this system: "not supported on this system".
Result<FirewallStatus> fix_firewall();

// Tries TCP connections to the preferred LAN address, then 127.0.0.1, each with a 1.5 s
// time-out. "http://" + lan + ":" + port, or "no TCP connection to port P (server not
// listening?)".
Result<std::string> probe_web_port(uint16_t port);
Result<std::string> probe_web_port(uint16_t port, const std::string& lan);

}  // namespace orv
