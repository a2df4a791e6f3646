// This machine's IPv4 addresses as the remote web server and its panel show them: every usable
// address with a kind tag, best candidates first, and the one private address put in URLs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/net_ifaces.h"

namespace orv {

// One address as shown to the user; every member is text.
struct NetInterface {
  std::string name;     // the system's interface name; "local" for the fallback entry
  std::string ip;       // dotted decimal
  std::string netmask;  // dotted decimal; empty for the fallback entry
  std::string port;     // always empty
  std::string kind;     // "direct", "iphone", "hotspot", "wifi", "bridge", "usb", "ethernet", "lan"
};

// The kind tag of an address on an interface of this name.
std::string interface_kind(std::string_view name, std::string_view ip);
// 0 (a private wired, Wi-Fi or LAN address) to 4 (anything else); lower is better.
unsigned interface_rank(const NetInterface& iface);
// Whether the text is four decimal numbers 0..255 in 10/8, 172.16/12 or 192.168/16.
bool is_private_ipv4(std::string_view ip);

// The list made from an enumeration (IPv4, in the system's order): loopback and 0.0.0.0 dropped,
// each address once (the first stays), kinds filled, stably sorted by rank; `fallback_ip` makes the
// single "local" entry when nothing is left.
std::vector<NetInterface> build_interface_list(const std::vector<LocalIface>& addresses,
                                               std::string_view fallback_ip);
// The first private, non-loopback, non-link-local address of `addresses`; else the first of
// `default_route_ips`; else "127.0.0.1".
std::string choose_lan_ip(const std::vector<LocalIface>& addresses,
                          const std::vector<std::string>& default_route_ips);

// Enumerates afresh on every call; never empty.
std::vector<NetInterface> list_interfaces();
// One IPv4 address in dotted decimal, "127.0.0.1" when nothing better exists.
std::string preferred_lan_ip();

// The IPv4 addresses of the interfaces holding a route to 0.0.0.0, parsed from the text of
// /proc/net/route in its order.
std::vector<std::string> default_route_ips(std::string_view proc_net_route,
                                           const std::vector<LocalIface>& addresses);

// Whether a client at this address (text) is this machine: loopback (127.x, ::1) or one of
// the `own` interface addresses. An empty or absent address is not local.
bool is_local_client(std::string_view client_ip, const std::vector<NetInterface>& own);

// JSON array of NetInterface objects, members in declaration order.
std::string net_interfaces_json(const std::vector<NetInterface>& list);

}  // namespace orv
