// Placeholder: replaced by the configuration and identity code.
#include "backup/config.h"

namespace orv {
std::atomic<bool> announce_now{false};
BackupConfig default_backup_config() {
  return {};
}
Result<BackupConfig> read_backup_config(std::string_view) {
  return Error{"todo"};
}
BackupConfig normalize_backup_config(BackupConfig c) {
  return c;
}
std::string backup_config_json(const BackupConfig&) {
  return "{}";
}
std::string backup_config_file_text(const BackupConfig&) {
  return "{}";
}
BackupConfig backup_config_snapshot() {
  return {};
}
std::string machine_name_default() {
  return "Orvalis";
}
uint64_t new_random_id() {
  return 1;
}
std::string hex16(uint64_t) {
  return "0000000000000000";
}
std::optional<uint64_t> parse_hex_u64(std::string_view) {
  return std::nullopt;
}
std::optional<uint64_t> parse_machine_id(std::string_view) {
  return std::nullopt;
}
uint64_t load_or_create_machine_id(const std::filesystem::path&) {
  return 1;
}
uint64_t machine_id() {
  return 0;
}
uint64_t instance_id() {
  return 1;
}
void renew_machine_id() {}
uint16_t backup_udp_port() {
  return 40404;
}
uint16_t backup_http_port() {
  return 40405;
}
bool backup_enabled() {
  return false;
}
bool backup_leaving() {
  return false;
}
void load_backup_state(const std::filesystem::path&) {}
void apply_backup_config() {}
void start_backup_threads() {}
std::string backup_get_config() {
  return "{}";
}
Result<std::string> backup_set_config(std::string_view) {
  return Error{"todo"};
}
void backup_leave() {}
void reset_backup_config_for_test() {}
}  // namespace orv
