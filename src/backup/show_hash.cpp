// Placeholder: replaced by the show fingerprint.
#include "backup/show_hash.h"

namespace orv {
uint64_t show_fingerprint(std::string_view) {
  return 0;
}
std::string canonical_show_json(std::string_view) {
  return {};
}
uint64_t my_show_hash() {
  return 0;
}
uint64_t alias_show_hash(uint64_t f) {
  return f;
}
void set_show_alias_pending(uint64_t) {}
void refresh_show_hash(std::string_view) {}
std::string percent_encode(std::string_view t) {
  return std::string(t);
}
void reset_show_hash_for_test() {}
}  // namespace orv
namespace orv {
std::atomic<uint64_t> show_hash_cache{0};
}
