// Placeholder: replaced by the target keys.
#include "base/target_keys.h"

namespace orv {
LocalIpv4Info local_ipv4_info() {
  return {};
}
TargetKeys target_keys(std::string_view host, uint16_t port) {
  return target_keys_with(host, port, {});
}
TargetKeys target_keys_with(std::string_view host, uint16_t port, const std::vector<std::string>&) {
  return {{std::string(host) + ":" + std::to_string(port)}, false};
}
bool is_local_host(std::string_view) {
  return false;
}
bool is_local_host_with(std::string_view, const std::vector<std::string>&) {
  return false;
}
}  // namespace orv
