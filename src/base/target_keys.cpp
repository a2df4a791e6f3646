/*
 * Turns a host text and a port into the keys that name a receiver. The host is trimmed and
 * lower-cased, then judged local or not against a list of this machine's IPv4 addresses. No name
 * is looked up, so "localhost" is the one host name that counts as local. The plain functions take
 * the list from a mutex-guarded cache shared by the process and hand it to the forms that end in
 * _with, which touch no shared state.
 */
#include "base/target_keys.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "base/text.h"

namespace orv {
namespace {

constexpr auto kReadEvery = std::chrono::seconds(3);

std::string ipv4_dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

LocalIpv4Info read_local_ipv4_info() {
  LocalIpv4Info info;
  ifaddrs* list = nullptr;
  // A failed query gives empty lists, which are cached like any other result.
  if (::getifaddrs(&list) != 0) return info;
  for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // An interface without an address is listed with a null ifa_addr, so the pointer is tested
    // before the family.
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
    const in_addr ip = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr;
    // s_addr is in network byte order; after ntohl the first number of the address is in the top
    // eight bits, so the shift leaves 127 for the whole loopback range.
    if ((ntohl(ip.s_addr) >> 24) == 127) continue;
    in_addr broadcast{};
    if ((ifa->ifa_flags & IFF_BROADCAST) && ifa->ifa_broadaddr &&
        ifa->ifa_broadaddr->sa_family == AF_INET) {
      broadcast = reinterpret_cast<const sockaddr_in*>(ifa->ifa_broadaddr)->sin_addr;
    } else {
      in_addr mask{};
      if (ifa->ifa_netmask && ifa->ifa_netmask->sa_family == AF_INET) {
        mask = reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr;
      }
      // Sets every host bit. An address byte of 20 becomes 255 under a mask byte of 0 and stays 20
      // under 255; with no IPv4 mask the result is all ones. Both operands share one byte order,
      // so nothing is converted.
      broadcast.s_addr = ip.s_addr | ~mask.s_addr;
    }
    info.addresses.push_back(ipv4_dotted(ip));
    info.broadcasts.push_back(ipv4_dotted(broadcast));
  }
  ::freeifaddrs(list);
  return info;
}

// Host texts compare after trimming and lower-casing A-Z only.
std::string host_text(std::string_view host) {
  return ascii_lower(trim_white_space(host));
}

std::optional<in_addr> parse_ipv4(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return address;
}

bool is_local_text(const std::string& host, const std::vector<std::string>& own_addresses) {
  if (host == "localhost" || host == "0.0.0.0" || host == "::1") return true;
  // inet_pton reads only up to the first NUL, so without this test a loopback address followed by
  // NUL and more text would pass as local.
  if (host.find('\0') != std::string::npos) return false;
  if (std::optional<in_addr> v4 = parse_ipv4(host)) {
    if ((ntohl(v4->s_addr) >> 24) == 127) return true;
    for (const std::string& own : own_addresses) {
      std::optional<in_addr> mine = parse_ipv4(own);
      if (mine && mine->s_addr == v4->s_addr) return true;
    }
    return false;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    // Catches other spellings of the loopback address, such as "0:0:0:0:0:0:0:1". The machine's
    // other IPv6 addresses count as remote, since the own list holds IPv4 only.
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

}  // namespace

LocalIpv4Info local_ipv4_info() {
  using Clock = std::chrono::steady_clock;
  static std::mutex mutex;
  static std::optional<Clock::time_point> read_at;
  static bool reading = false;
  static LocalIpv4Info cached;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mutex);
    // A reading stamped later than now (cannot happen with a steady clock) is kept. While one
    // caller reads the interfaces the others take the last list: the send path of a time source
    // asks here for every cue and must never wait on the system's interface list.
    const bool due = !read_at || (now > *read_at && now - *read_at > kReadEvery);
    // Until a first list exists there is nothing to hand out, so callers arriving then each read
    // the interfaces themselves.
    if (!due || (reading && read_at)) return cached;
    reading = true;
  }
  LocalIpv4Info fresh = read_local_ipv4_info();
  std::lock_guard lock(mutex);
  reading = false;
  // The age counts from before the read began, so time spent reading is part of the 3 s.
  read_at = now;
  cached = std::move(fresh);
  return cached;
}

TargetKeys target_keys(std::string_view host, uint16_t port) {
  return target_keys_with(host, port, local_ipv4_info().addresses);
}

// With two own addresses, " LocalHost " and port 9000 give two keys, each an own address followed
// by ":9000". "Desk-2" gives the single key "desk-2:9000".
TargetKeys target_keys_with(std::string_view host, uint16_t port,
                            const std::vector<std::string>& own_addresses) {
  TargetKeys out;
  const std::string port_text = std::to_string(port);
  const std::string text = host_text(host);
  if (!is_local_text(text, own_addresses)) {
    out.keys.push_back(text + ":" + port_text);
    return out;
  }
  out.local = true;
  // The loopback key keeps the list from being empty when no own address is known.
  if (own_addresses.empty()) {
    out.keys.push_back("127.0.0.1:" + port_text);
    return out;
  }
  out.keys.reserve(own_addresses.size());
  for (const std::string& address : own_addresses) out.keys.push_back(address + ":" + port_text);
  return out;
}

bool is_local_host(std::string_view host) {
  return is_local_host_with(host, local_ipv4_info().addresses);
}

bool is_local_host_with(std::string_view host, const std::vector<std::string>& own_addresses) {
  return is_local_text(host_text(host), own_addresses);
}

}  // namespace orv
