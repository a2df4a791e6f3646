// The backup machine's own settings and identity: the configuration the backup panel edits and
// "backup.json" keeps, this machine's id ("backup-id") and this run's instance id, the two port
// settings, and the switch that starts and quietens the backup threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"

namespace orv {

struct BackupConfig {
  bool enabled = false;
  std::string group = "ORVL";
  uint8_t role = 1;  // 1 main, 2 backup 1, 3 backup 2
  std::string name;  // filled with machine_name_default() by default_backup_config()
  std::vector<std::string> peers;
  bool follow = true;
};

// The defaults, the name taken from machine_name_default() now.
BackupConfig default_backup_config();
// Reads a configuration from JSON text (an object, or an array in member order): a repeated
// member, a wrong type, null, a role outside 0..255 or trailing text is an error. A missing
// member keeps its default (the name: machine_name_default()).
Result<BackupConfig> read_backup_config(std::string_view json_text);
// The same rules for a value already parsed (the command's argument).
Result<BackupConfig> read_backup_config_value(const jr::Json& value);
BackupConfig normalize_backup_config(BackupConfig config);
// The one writer of the configuration, in each form it takes.
enum class BackupConfigForm {
  Compact,       // members enabled, group, role, name, peers, follow (the commands' replies)
  File,          // the same order, "backup.json": two-blank indentation, no final line end
  StatusMember,  // compact, members in byte order of their keys (the status's "config")
};
std::string write_backup_config(const BackupConfig& config, BackupConfigForm form);
std::string backup_config_json(const BackupConfig& config);
std::string backup_config_file_text(const BackupConfig& config);

// A copy of the stored configuration.
BackupConfig backup_config_snapshot();

std::string machine_name_default();
// An identifier (not a secret), never 0.
uint64_t new_random_id();
// 16 lower-case hexadecimal digits.
std::string hex16(uint64_t value);
// An optional "+" and 1.. hexadecimal digits of at most 64 bits of value; no trimming.
std::optional<uint64_t> parse_hex_u64(std::string_view text);

// A "backup-id" text: trimmed, then parse_hex_u64; 0 gives nothing.
std::optional<uint64_t> parse_machine_id(std::string_view text);
// The id in `file`, or a new one written there.
uint64_t load_or_create_machine_id(const std::filesystem::path& file);
uint64_t machine_id();
uint64_t instance_id();
// A new machine id, written to "backup-id" when setup found the data folder.
void renew_machine_id();

// The ports from ORVA_BACKUP_PORT (default 40404) and ORVA_BACKUP_HTTP (default 40405), read
// anew at every call.
uint16_t backup_udp_port();
uint16_t backup_http_port();

bool backup_enabled();
bool backup_leaving();
// Asks the network thread for an announcement at once.
extern std::atomic<bool> announce_now;

// Start-up: machine id, stored configuration, then apply_backup_config().
void load_backup_state(const std::filesystem::path& data_dir);
void apply_backup_config();
void start_backup_threads();

// The two commands of the backup panel. set: the stored (normalised) configuration as compact
// JSON, or the reader's error text for a bad argument (nothing changed then).
std::string backup_get_config();
Result<std::string> backup_set_config(std::string_view config_json);
// A configuration already read: normalised, stored, written to "backup.json", applied, and
// announced at once.
std::string backup_set_config(BackupConfig config);

// The first step of quitting: with backup on, stop sending cues and say goodbye three times.
void backup_leave();

// Tests: back to the state at process start (defaults, flags down, no data folder, machine id
// 0).
void reset_backup_config_for_test();
// Tests: what starts the two backup threads (by default named detached threads). Whether they
// were started already in this process (they start once).
using BackupThreadStarter = std::function<bool(std::string_view name, std::function<void()> body)>;
void set_backup_thread_starter_for_test(BackupThreadStarter starter);
bool backup_threads_started();

// The command argument is read by the configuration's own rules.
template <>
struct ValueTraits<BackupConfig> {
  static Result<BackupConfig> read(const jr::Json& value) {
    return read_backup_config_value(value);
  }
};

}  // namespace orv
