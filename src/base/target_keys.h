// How backup peers name an OSC receiver so that all machines name one receiver alike: "address:
// port", a receiver on this machine once per own non-loopback IPv4 address. The schedule's
// target list and the backup machine's decisions both use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// This machine's IPv4 addresses (not 127.x) and their broadcast addresses, in the same order;
// read from the system at most every 3 s.
struct LocalIpv4Info {
  std::vector<std::string> addresses;
  std::vector<std::string> broadcasts;
};
LocalIpv4Info local_ipv4_info();

struct TargetKeys {
  std::vector<std::string> keys;
  bool local = false;
};
TargetKeys target_keys(std::string_view host, uint16_t port);
// Pure form for tests: with the given own addresses.
TargetKeys target_keys_with(std::string_view host, uint16_t port,
                            const std::vector<std::string>& own_addresses);
bool is_local_host(std::string_view host);
bool is_local_host_with(std::string_view host, const std::vector<std::string>& own_addresses);

}  // namespace orv
