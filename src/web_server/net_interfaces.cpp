/*
 * Turns the system's IPv4 enumeration into a ranked, tagged list and picks one address for URLs.
 * Addresses pass through build_interface_list, which filters them, tags them with interface_kind
 * and sorts them by interface_rank. The choice of a single address is separate: choose_lan_ip
 * follows enumeration order and ignores the ranks, and the routing table is consulted only when no
 * private address exists. Nothing is cached or shared here, so list_interfaces and
 * preferred_lan_ip each see the state of the moment.
 */
#include "web_server/net_interfaces.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/integer_text.h"
#include "base/json_write.h"

namespace orv {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return contains(text, part); });
}

// The four numbers of a dotted IPv4 text, or nothing when it is not exactly that.
std::optional<std::array<unsigned, 4>> dotted_quad(std::string_view ip) {
  std::array<unsigned, 4> parts{};
  size_t index = 0;
  size_t pos = 0;
  while (true) {
    size_t end = ip.find('.', pos);
    std::string_view piece = ip.substr(pos, end == std::string_view::npos ? ip.npos : end - pos);
    // Checked before the store below, so a fifth piece never writes past the array: "1.2.3.4.5"
    // and "1.2.3.4." both stop here with index 4. An empty piece, as in "1..2.3", stops here too,
    // while "1.2.3" leaves the loop with index 3 and fails the last check.
    if (index == 4 || piece.empty()) return std::nullopt;
    const std::optional<unsigned> value = parse_integer<unsigned>(piece, {.sign = false});
    if (!value || *value > 255) return std::nullopt;
    parts[index++] = *value;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (index != 4) return std::nullopt;
  return parts;
}

bool loopback_or_unset(std::string_view ip) {
  auto quad = dotted_quad(ip);
  if (!quad) return true;  // not an IPv4 text: nothing to list
  if ((*quad)[0] == 127) return true;
  return (*quad)[0] == 0 && (*quad)[1] == 0 && (*quad)[2] == 0 && (*quad)[3] == 0;
}

std::string read_whole(const char* path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  // Files under /proc report a size of 0, so the text is streamed to its end and not read by size.
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string interface_kind(std::string_view name, std::string_view ip) {
  // The leading blank lets " lan" match only at the start of a word: "LAN 2" becomes " lan 2" and
  // matches, "vlan5" does not. The starts_with tests below use the name as given, so they are
  // case-sensitive.
  std::string match = " ";
  for (char c : name) match += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // The first match wins, so the order is part of the result. A link-local address is "direct"
  // whatever the interface is called, and an iPhone name beats the 172.20.10.x range, which would
  // otherwise give "hotspot".
  if (ip.starts_with("169.254.")) return "direct";
  if (contains_any(match, {"iphone", "ipad", "ipheth"})) return "iphone";
  if (ip.starts_with("172.20.10.")) return "hotspot";
  if (contains_any(match, {"wi-fi", "wifi", "wlan", "wireless", "airport"}) ||
      name.starts_with("wl")) {
    return "wifi";
  }
  if (contains(match, "bridge")) return "bridge";
  if (contains_any(match, {"usb", "rndis"})) return "usb";
  // Prefixes catch names without the full word: "eth0" and "enp3s0" are both "ethernet". "br0"
  // matches nothing and ends as "lan".
  if (contains_any(match, {"ethernet", " lan"}) || name.starts_with("eth") ||
      name.starts_with("en")) {
    return "ethernet";
  }
  return "lan";
}

bool is_private_ipv4(std::string_view ip) {
  auto quad = dotted_quad(ip);
  if (!quad) return false;
  auto [a, b, c, d] = *quad;
  (void)c;
  (void)d;
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

unsigned interface_rank(const NetInterface& iface) {
  const std::string& kind = iface.kind;
  // These kinds need a private address for rank 0. With a public one, "ethernet" falls through to
  // 4, behind even a "direct" link.
  if ((kind == "ethernet" || kind == "lan" || kind == "wifi") && is_private_ipv4(iface.ip))
    return 0;
  if (kind == "iphone" || kind == "hotspot") return 1;
  if (kind == "usb" || kind == "bridge") return 2;
  if (kind == "direct") return 3;
  return 4;
}

std::vector<NetInterface> build_interface_list(const std::vector<LocalIface>& addresses,
                                               std::string_view fallback_ip) {
  std::vector<NetInterface> list;
  for (const LocalIface& address : addresses) {
    if (loopback_or_unset(address.ip)) continue;
    bool seen = std::any_of(list.begin(), list.end(),
                            [&](const NetInterface& entry) { return entry.ip == address.ip; });
    if (seen) continue;
    list.push_back(NetInterface{address.name, address.ip, address.netmask, "",
                                interface_kind(address.name, address.ip)});
  }
  if (list.empty()) {
    list.push_back(NetInterface{"local", std::string(fallback_ip), "", "", "lan"});
  }
  // Stable, so addresses of equal rank keep the system's order.
  std::stable_sort(list.begin(), list.end(), [](const NetInterface& a, const NetInterface& b) {
    return interface_rank(a) < interface_rank(b);
  });
  return list;
}

std::string choose_lan_ip(const std::vector<LocalIface>& addresses,
                          const std::vector<std::string>& default_route_ips) {
  for (const LocalIface& address : addresses) {
    // The private ranges contain neither 127.x nor 169.254.x, so loopback and link-local addresses
    // need no test of their own.
    if (is_private_ipv4(address.ip)) return address.ip;
  }
  for (const std::string& ip : default_route_ips) {
    if (dotted_quad(ip)) return ip;
  }
  return "127.0.0.1";
}

std::vector<std::string> default_route_ips(std::string_view proc_net_route,
                                           const std::vector<LocalIface>& addresses) {
  // Lines after the header: interface, destination (hex), gateway, flags, ... separated by
  // blanks or tabs.
  std::vector<std::string> ips;
  std::istringstream lines{std::string(proc_net_route)};
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (header) {
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string iface, destination;
    if (!(fields >> iface >> destination)) continue;
    if (destination != "00000000") continue;
    // An interface with two addresses contributes both, and one with several matching routes adds
    // each address only once.
    for (const LocalIface& address : addresses) {
      if (address.name != iface) continue;
      if (std::find(ips.begin(), ips.end(), address.ip) == ips.end()) ips.push_back(address.ip);
    }
  }
  return ips;
}

std::vector<NetInterface> list_interfaces() {
  std::vector<LocalIface> addresses = local_ipv4_ifaces();
  // The fallback entry is made only when the enumeration leaves nothing, so the preferred
  // address (a second enumeration) is asked for only then.
  std::vector<NetInterface> list = build_interface_list(addresses, "");
  // The empty address is what identifies the fallback entry. A real interface named "local" cannot
  // be mistaken for it, because build_interface_list drops texts that are not dotted IPv4.
  if (list.size() == 1 && list.front().name == "local" && list.front().ip.empty()) {
    list.front().ip = preferred_lan_ip();
  }
  return list;
}

std::string preferred_lan_ip() {
  const std::vector<LocalIface> addresses = local_ipv4_ifaces();
  std::string chosen = choose_lan_ip(addresses, {});
  // Loopback is never private, so with no route addresses given this value can only mean that no
  // private address was found.
  if (chosen != "127.0.0.1") return chosen;
  // The routing table of the calling thread's network namespace, which is the process's own
  // unless the thread was moved into another.
  return choose_lan_ip(addresses,
                       default_route_ips(read_whole("/proc/thread-self/net/route"), addresses));
}

bool is_local_client(std::string_view client_ip, const std::vector<NetInterface>& own) {
  if (client_ip.empty()) return false;
  // inet_pton needs zero-terminated text, which a string_view does not promise.
  std::string text(client_ip);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return true;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return std::any_of(own.begin(), own.end(),
                     [&](const NetInterface& iface) { return iface.ip == client_ip; });
}

std::string net_interfaces_json(const std::vector<NetInterface>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    JsonObj obj(out);
    json_field_str(obj, "name", list[i].name);
    json_field_str(obj, "ip", list[i].ip);
    json_field_str(obj, "netmask", list[i].netmask);
    json_field_str(obj, "port", list[i].port);
    json_field_str(obj, "kind", list[i].kind);
    json_struct_end(obj);
  }
  out += ']';
  return out;
}

}  // namespace orv
