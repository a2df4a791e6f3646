#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "backup/backup.h"
#include "base/atomic_write.h"
#include "base/text.h"

namespace orv {
namespace {
std::atomic<uint64_t> g_machine_id{0};
std::atomic<bool> g_backup_enabled{false};
}  // namespace

uint64_t machine_id() {
  return g_machine_id.load();
}

uint64_t new_random_id() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          (static_cast<uint64_t>(std::random_device{}()) << 32)};
  uint64_t id = 0;
  while (id == 0) id = rng();
  return id;
}

std::optional<uint64_t> parse_machine_id(std::string_view text) {
  // Unicode white space, not only ASCII blanks: an editor's no-break space around valid digits
  // must not make this machine a new one.
  text = trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  int significant = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (significant > 0 || digit != 0) ++significant;
    if (significant > 16) return std::nullopt;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  if (value == 0) return std::nullopt;
  return value;
}

uint64_t load_or_create_machine_id(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    if (auto id = parse_machine_id(text.str())) return *id;
  }
  uint64_t id = new_random_id();
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
  // Atomic, so that a torn write can never change this machine's identity.
  (void)write_file_atomic(file, std::string_view(hex, 16), false);
  return id;
}

void load_backup_state(const std::filesystem::path& data_dir) {
  g_machine_id.store(load_or_create_machine_id(data_dir / "backup-id"));
  // The backup configuration ("backup.json") is read here once the backup machine is built;
  // until then backup stays off with its defaults.
}

bool backup_enabled() {
  return g_backup_enabled.load();
}

void backup_leave() {
  if (!backup_enabled()) return;
}

}  // namespace orv
