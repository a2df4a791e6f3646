// Helps the user get OSC flowing to a video server: which local subnet reaches a host
// (osc_route_check), whether a target answers the tempo probe (osc_link_test), and which of a
// few hosts and ports answers it (osc_discover).
//
// The probe asks "/composition/tempocontroller/tempo" "?"; the server answers to its OSC
// output, which normally points at our input listener, and the listeners hand every packet to
// capture_tempo_echo while a probe waits. The answer is matched to the probe by its sender's
// IP address.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_write.h"
#include "base/net_ifaces.h"

namespace orv {

inline constexpr std::string_view kTempoAddress = "/composition/tempocontroller/tempo";

// One IPv4 or IPv6 address, compared by family and bytes.
struct IpAddr {
  int family = AF_INET;
  std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four
  bool operator==(const IpAddr&) const = default;

  static IpAddr v4(in_addr a);
  static IpAddr v6(const in6_addr& a);
  bool is_loopback() const;
  bool is_unspecified() const;
};

// A dotted-decimal IPv4 address (no leading zeros) or an IPv6 address in its text form.
std::optional<IpAddr> parse_ip_literal(std::string_view text);
// The address of a socket address; nothing for other families.
std::optional<IpAddr> ip_of(const sockaddr_storage& address);
// "192.168.1.20:7000", "[::1]:7000".
std::string endpoint_text(const sockaddr_storage& address);

// ------------------------------------------------ routes

struct RouteInfo {
  std::vector<LocalIface> local;
  std::optional<std::string> via;   // the first interface whose subnet holds the host
  std::optional<bool> same_subnet;  // nothing: the host is not a comparable IPv4 address
};

// The route towards `host` given the local addresses.
RouteInfo route_with(std::string_view host, std::vector<LocalIface> local);
RouteInfo route_to_host(std::string_view host);
inline RouteInfo route_check(std::string_view host) {
  return route_to_host(host);
}

// {"sameSubnet":..,"via":..,"local":[{"name":..,"ip":..,"netmask":..},...]}
void write_route_json(const RouteInfo& route, std::string& out);
void json_field_route(JsonObj& obj, const RouteInfo& route);

// ------------------------------------------------ neighbours

struct NeighborInfo {
  bool present = false;
  std::optional<std::string> mac;  // "0a:0b:0c:0d:0e:0f", only when present
};

// The entry for `ip` in the text of the kernel's neighbour table (/proc/net/arp). Nothing
// when the table has no complete entry for it; {present: false} when its hardware address is
// not a usable one.
std::optional<NeighborInfo> neighbor_from_arp_table(std::string_view table, std::string_view ip);
std::optional<NeighborInfo> arp_neighbor(in_addr address);

void json_field_neighbor(JsonObj& obj, const std::optional<NeighborInfo>& neighbor);

// ------------------------------------------------ echo probes

// One probe waiting for its echo, registered for its lifetime. While any is registered the
// listeners hand their packets to capture_tempo_echo.
class EchoProbe {
 public:
  explicit EchoProbe(std::vector<IpAddr> accepted);
  ~EchoProbe();
  EchoProbe(const EchoProbe&) = delete;
  EchoProbe& operator=(const EchoProbe&) = delete;

  // The sender of the first accepted echo, once one came.
  std::optional<std::string> echo_from() const;

 private:
  uint64_t id_;
};

// ------------------------------------------------ the three commands

struct LinkTestResult {
  std::string state = "no_echo";  // "echo", "no_echo", "self", "error"
  std::optional<std::string> kind;
  std::optional<std::string> error;
  std::optional<std::string> echo_from;
  uint16_t listen_port = 0;
  bool local_target = false;
  std::optional<NeighborInfo> neighbor;
  RouteInfo route;
};

struct DiscoverHit {
  std::string host;
  uint16_t port = 0;
  std::string echo_from;
};

// Probes host:port and waits up to 1.6 s for the echo. `listen_port` is the input
// listener's port (0 when none runs); the first form asks the listener.
LinkTestResult link_test(std::string_view host, uint16_t port);
LinkTestResult link_test(std::string_view host, uint16_t port, uint16_t listen_port);

// Tries each host with each port, up to 300 ms a pair, until one answers.
std::optional<DiscoverHit> discover_resolume(const std::vector<std::string>& hosts,
                                             const std::vector<uint16_t>& ports);
std::optional<DiscoverHit> discover_resolume(const std::vector<std::string>& hosts,
                                             const std::vector<uint16_t>& ports,
                                             uint16_t listen_port);

std::string link_test_json(const LinkTestResult& result);
std::string discover_json(const std::optional<DiscoverHit>& hit);

}  // namespace orv
