// This machine's network interfaces, as the link diagnostics, the follow targets, the web
// server and the backup machine need them.
#pragma once

#include <string>
#include <vector>

namespace orv {

struct LocalIface {
  std::string name;
  std::string ip;       // dotted decimal
  std::string netmask;  // dotted decimal
};

// This machine's IPv4 addresses except the loopback ones, in the system's order.
std::vector<LocalIface> local_ipv4_ifaces();

}  // namespace orv
