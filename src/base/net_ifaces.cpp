/*
 * Walks the system's interface list once and copies each IPv4 address outside loopback into
 * strings, so the result holds no pointer into the list freed at the end.
 */
#include "base/net_ifaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace orv {
namespace {

std::string dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

std::vector<LocalIface> local_ipv4_ifaces() {
  std::vector<LocalIface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
    const in_addr ip = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr;
    if ((ntohl(ip.s_addr) >> 24) == 127) continue;
    in_addr mask{};
    if (ifa->ifa_netmask && ifa->ifa_netmask->sa_family == AF_INET) {
      mask = reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr;
    }
    out.push_back(LocalIface{ifa->ifa_name ? ifa->ifa_name : "", dotted(ip), dotted(mask)});
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace orv
