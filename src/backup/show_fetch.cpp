// Placeholder: replaced by the show fetch.
#include "backup/show_fetch.h"

namespace orv {
std::atomic<uint64_t> applied_show_hash{0};
std::atomic<bool> show_fetch_busy{false};
std::string sync_status_json() {
  return "null";
}
void set_sync_status(std::string) {}
Result<std::string> backup_http_get(const std::string&, uint16_t, const std::string&,
                                    const FetchLimits&) {
  return Error{"todo"};
}
Result<std::string> fetch_leader_show(const std::string&, uint16_t, const std::string&,
                                      const std::string&) {
  return Error{"todo"};
}
void backup_show_main(std::string, std::string, uint16_t, std::string) {
  show_fetch_busy.store(false);
}
void backup_applied(std::string_view, std::string_view) {}
void reset_show_fetch_for_test() {}
}  // namespace orv
