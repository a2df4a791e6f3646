/*
 * Holds the backup settings and identity of this process behind one lock and a few atomics. At
 * start-up load_backup_state fills the machine id, then the configuration, then the data folder,
 * and ends in apply_backup_config, which turns the stored record into the on/off flag and starts
 * or idles the threads. An edit from the panel goes through the reader, the normaliser, the shared
 * slot and the file before it reaches the same apply step. Until the folder is known, edits live
 * in memory alone.
 */
#include "backup/config.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include "backup/net_thread.h"
#include "backup/peers.h"
#include "backup/send_decision.h"
#include "backup/show_server.h"
#include "base/atomic_write.h"
#include "base/env_port.h"
#include "base/files.h"
#include "base/integer_text.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"

namespace orv {

// The network loop takes a request with exchange(false), so several raised between two of its
// looks end in one announcement.
std::atomic<bool> announce_now{false};

namespace {

constexpr std::string_view kDefaultGroup = "ORVL";
constexpr size_t kMaxTextCodePoints = 40;
constexpr size_t kMaxPeers = 8;
constexpr uint16_t kDefaultUdpPort = 40404;
constexpr uint16_t kDefaultHttpPort = 40405;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Follows config.enabled each time apply_backup_config runs, so that backup_enabled can answer
// without the slot's lock.
std::atomic<bool> g_enabled{false};
// Raised by backup_leave and lowered by the test reset alone: once leaving, the process stays so.
std::atomic<bool> g_leaving{false};
// 0 means not loaded yet; neither new_random_id nor parse_machine_id ever yields it.
std::atomic<uint64_t> g_machine_id{0};

// The record goes in and out as a whole copy, under the shared lock for readers and the exclusive
// one for the writer, so that nobody sees half an edit. It is built on first use, which is also
// when the default machine name is looked up.
struct ConfigSlot {
  std::shared_mutex lock;
  BackupConfig config = default_backup_config();
};
ConfigSlot& config_slot() {
  static ConfigSlot slot;
  return slot;
}

// The data folder and the "backup-id" path, set by load_backup_state.
struct Paths {
  std::mutex lock;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> backup_id;
};
Paths& paths() {
  static Paths p;
  return p;
}
// A copy, so that the slow file write happens after the lock is released.
std::optional<std::filesystem::path> data_dir_copy() {
  std::lock_guard guard(paths().lock);
  return paths().data_dir;
}
std::optional<std::filesystem::path> backup_id_path_copy() {
  std::lock_guard guard(paths().lock);
  return paths().backup_id;
}

// An empty starter means os::start_thread. The started mark says that the start was tried, not
// that both threads run.
struct Threads {
  std::mutex lock;
  BackupThreadStarter starter;
  std::once_flag once;
  std::atomic<bool> started{false};
};
Threads& threads() {
  static Threads t;
  return t;
}

// A trimmed environment value, when it is set, valid text and not blank.
std::optional<std::string> trimmed_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Trimmed, then cut to 40 characters; the cut may leave a blank at the end.
std::string trim_and_cut(std::string_view text) {
  return std::string(first_code_points(trim_white_space(text), kMaxTextCodePoints));
}

// Reads one member into the record. A wrong type gives the reader's error and leaves that member
// as it was, while members taken earlier stay changed, so a caller has to drop the record on an
// error.
Status read_member(std::string_view key, const jr::Json& value, BackupConfig& config) {
  auto take_bool = [&](bool& into) -> Status {
    auto r = jr::read_bool(value);
    if (!r) return Error{r.error()};
    into = *r;
    return {};
  };
  auto take_text = [&](std::string& into) -> Status {
    auto r = jr::read_text(value);
    if (!r) return Error{r.error()};
    into = std::move(*r);
    return {};
  };
  if (key == "enabled") return take_bool(config.enabled);
  if (key == "group") return take_text(config.group);
  if (key == "role") {
    // This bounds the role to 0..255; the narrowing to 1..3 is left to normalize_backup_config.
    auto r = jr::read_u8(value);
    if (!r) return Error{r.error()};
    config.role = static_cast<uint8_t>(*r);
    return {};
  }
  if (key == "name") return take_text(config.name);
  if (key == "peers") {
    auto r = jr::read_list<std::string>(value, jr::read_text);
    if (!r) return Error{r.error()};
    config.peers = std::move(*r);
    return {};
  }
  if (key == "follow") return take_bool(config.follow);
  return {};  // a member the record does not have
}

// The array form has no keys, so the position picks the member: [true,"A"] sets enabled and group
// and leaves the rest at their defaults. Another order here would read existing arrays into the
// wrong members.
constexpr std::string_view kMemberOrder[] = {"enabled", "group", "role", "name", "peers", "follow"};

void store_config(const BackupConfig& config) {
  std::unique_lock guard(config_slot().lock);
  config_slot().config = config;
}

// The starter is copied under the lock and called outside it, so a starter that itself sets
// another one does not deadlock.
bool start_named_thread(std::string_view name, std::function<void()> body) {
  std::function<bool(std::string_view, std::function<void()>)> starter;
  {
    std::lock_guard guard(threads().lock);
    starter = threads().starter;
  }
  if (starter) return starter(name, std::move(body));
  return os::start_thread(name, std::move(body));
}

}  // namespace

BackupConfig default_backup_config() {
  BackupConfig config;
  config.name = machine_name_default();
  return config;
}

Result<BackupConfig> read_backup_config_value(const jr::Json& value) {
  BackupConfig config = default_backup_config();
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      // The first bad member ends the read, and the half-filled record goes with it.
      if (Status taken = read_member(key, member, config); !taken) return Error{taken.error()};
    }
    return config;
  }
  if (value.is_array()) {
    const size_t n = value.size();
    // Six members at most: a seventh element is an error and not ignored, unlike an unknown key of
    // the object form.
    if (n > std::size(kMemberOrder)) {
      return Error{"invalid length " + std::to_string(n) + ", expected fewer elements in array"};
    }
    for (size_t i = 0; i < n; ++i) {
      if (Status taken = read_member(kMemberOrder[i], value[i], config); !taken) {
        return Error{taken.error()};
      }
    }
    return config;
  }
  return jr::invalid_type(value, "struct BackupConfig");
}

Result<BackupConfig> read_backup_config(std::string_view json_text) {
  // A byte-order mark is not JSON white space.
  if (json_text.starts_with(kByteOrderMark)) return Error{"a byte-order mark before the value"};
  // Repeats are refused here, during the parse; read_backup_config_value makes no such check of
  // its own.
  auto parsed = parse_json_rejecting_repeats(json_text);
  if (!parsed) return Error{parsed.error()};
  return read_backup_config_value(*parsed);
}

// Brings any record that could be read into the range the rest relies on, without ever failing:
// role 0 becomes 1, role 7 becomes 3, and a blank group or name gets its default.
BackupConfig normalize_backup_config(BackupConfig config) {
  if (config.role == 0) config.role = 1;
  if (config.role > 3) config.role = 3;
  config.group = trim_and_cut(config.group);
  if (config.group.empty()) config.group = kDefaultGroup;
  config.name = trim_and_cut(config.name);
  if (config.name.empty()) config.name = machine_name_default();  // whole, not cut
  std::vector<std::string> peers;
  // Blank entries take no place. Eight names with blanks between them all stay, in their order,
  // and a ninth ends the loop. Duplicates are kept.
  for (const auto& peer : config.peers) {
    std::string_view trimmed = trim_white_space(peer);
    if (trimmed.empty()) continue;
    if (peers.size() == kMaxPeers) break;
    peers.emplace_back(trimmed);
  }
  config.peers = std::move(peers);
  return config;
}

// Each value is first turned into JSON text, then the members are strung together, so the three
// forms differ only in order and white space.
std::string write_backup_config(const BackupConfig& config, BackupConfigForm form) {
  // The members with their values as compact JSON, in the record's order.
  const std::string enabled = config.enabled ? "true" : "false";
  const std::string follow = config.follow ? "true" : "false";
  const std::string role = std::to_string(config.role);
  std::string group, name, peers;
  json_write_str(group, config.group);
  json_write_str(name, config.name);
  const std::string& indent = form == BackupConfigForm::File ? "\n    " : "";
  peers += '[';
  // With peers a and b the file form puts each on a line of its own, four blanks deep, with the
  // closing bracket two blanks deep. An empty list is "[]" in every form.
  for (size_t i = 0; i < config.peers.size(); ++i) {
    if (i) peers += ',';
    peers += indent;
    json_write_str(peers, config.peers[i]);
  }
  if (!config.peers.empty() && form == BackupConfigForm::File) peers += "\n  ";
  peers += ']';
  std::vector<std::pair<std::string_view, const std::string*>> members = {
      {"enabled", &enabled}, {"group", &group}, {"role", &role},
      {"name", &name},       {"peers", &peers}, {"follow", &follow}};
  if (form == BackupConfigForm::StatusMember) {
    // Pairs compare by key first and the keys are distinct, so the pointers never decide. The
    // result is enabled, follow, group, name, peers, role.
    std::sort(members.begin(), members.end());
  }

  const bool pretty = form == BackupConfigForm::File;
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) out += ',';
    if (pretty) out += "\n  ";
    json_write_str(out, members[i].first);
    out += pretty ? ": " : ":";
    out += *members[i].second;
  }
  out += pretty ? "\n}" : "}";
  return out;
}

std::string backup_config_json(const BackupConfig& config) {
  return write_backup_config(config, BackupConfigForm::Compact);
}

std::string backup_config_file_text(const BackupConfig& config) {
  return write_backup_config(config, BackupConfigForm::File);
}

BackupConfig backup_config_snapshot() {
  std::shared_lock guard(config_slot().lock);
  return config_slot().config;
}

// The first source that is not blank wins: the two environment values, the host name file, then a
// fixed word. The result is never empty, which normalize_backup_config needs for its fallback.
std::string machine_name_default() {
  if (auto name = trimmed_env("COMPUTERNAME")) return *name;
  if (auto name = trimmed_env("HOSTNAME")) return *name;
  if (auto file = read_whole_file("/etc/hostname"); file && is_valid_utf8(*file)) {
    std::string_view trimmed = trim_white_space(*file);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Orvalis";
}

uint64_t new_random_id() {
  // Only has to differ between machines, processes, threads and calls: the monotonic clock,
  // the process, the machine's name, the thread and the wall clock, mixed by FNV-1a.
  std::ostringstream seed;
  seed << std::chrono::steady_clock::now().time_since_epoch().count() << ::getpid()
       << machine_name_default() << std::this_thread::get_id();
  const std::string text = seed.str();

  constexpr uint64_t kFnvPrime = 0x100000001b3ull;
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char byte : text) h = (h ^ byte) * kFnvPrime;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The wall clock as an unsigned 128-bit number, least significant byte first.
  const uint64_t low = since_epoch > 0 ? static_cast<uint64_t>(since_epoch) : 0;
  // The upper eight bytes are zero, since the time fits 64 bits, yet their rounds still multiply
  // and so change the result.
  for (int i = 0; i < 16; ++i) {
    const uint64_t byte = i < 8 ? (low >> (8 * i)) & 0xff : 0;
    h = (h ^ byte) * kFnvPrime;
  }
  int local = 0;
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local));
  // The address lies on the calling thread's stack. Rotating it left by 29 bits spreads its low
  // bits into the upper half before the last multiplication.
  h ^= (address << 29) | (address >> 35);
  h *= 0x9e3779b97f4a7c15ull;
  // 0 is kept for "no id".
  return h == 0 ? 1 : h;
}

// Fills from the right, lowest four bits first, so leading zeros stay: 0x2f gives fourteen zeros
// and then "2f".
std::string hex16(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return out;
}

std::optional<uint64_t> parse_hex_u64(std::string_view text) {
  return parse_integer<uint64_t>(text, {.base = 16});
}

std::optional<uint64_t> parse_machine_id(std::string_view text) {
  auto id = parse_hex_u64(trim_white_space(text));
  if (!id || *id == 0) return std::nullopt;
  return id;
}

// A file that cannot be read and one whose text is no id end alike: a new id is made and written
// over it.
uint64_t load_or_create_machine_id(const std::filesystem::path& file) {
  if (auto text = read_whole_file(file)) {
    if (auto id = parse_machine_id(*text)) return *id;  // kept as written, whatever its case
  }
  const uint64_t id = new_random_id();
  // Unwritten, the id lives for this run only; the next start makes another.
  (void)write_file_atomic(file, hex16(id), false);
  return id;
}

uint64_t machine_id() {
  return g_machine_id.load();
}

// Made once, at the first call. A restart gives another instance id while the machine id stays.
uint64_t instance_id() {
  static const uint64_t id = new_random_id();
  return id;
}

void renew_machine_id() {
  const uint64_t id = new_random_id();
  g_machine_id.store(id);
  if (auto path = backup_id_path_copy()) (void)write_file_atomic(*path, hex16(id), false);
}

uint16_t backup_udp_port() {
  return port_from_env("ORVA_BACKUP_PORT").value_or(kDefaultUdpPort);
}

uint16_t backup_http_port() {
  return port_from_env("ORVA_BACKUP_HTTP").value_or(kDefaultHttpPort);
}

// Relaxed is enough because the flag guards no other data: whoever needs the settings takes them
// through the slot's lock.
bool backup_enabled() {
  return g_enabled.load(std::memory_order_relaxed);
}

bool backup_leaving() {
  return g_leaving.load();
}

// The id must be in place before the last step, which may start the thread that announces it.
void load_backup_state(const std::filesystem::path& data_dir) {
  std::error_code ec;
  // A failure here does not stop the start: the reads below then find nothing and the run goes on
  // with defaults.
  std::filesystem::create_directories(data_dir, ec);
  const std::filesystem::path id_file = data_dir / "backup-id";
  g_machine_id.store(load_or_create_machine_id(id_file));
  {
    std::lock_guard guard(paths().lock);
    paths().backup_id = id_file;
  }
  // A missing or unreadable file leaves the defaults, and the file as it is.
  if (auto text = read_whole_file(data_dir / "backup.json")) {
    if (auto config = read_backup_config(*text)) store_config(normalize_backup_config(*config));
  }
  {
    // Set after the file was read: backup_set_config writes nothing while this is unset, so an
    // edit during the load cannot replace the file first.
    std::lock_guard guard(paths().lock);
    paths().data_dir = data_dir;
  }
  apply_backup_config();
}

void apply_backup_config() {
  const BackupConfig config = backup_config_snapshot();
  // Raised before the threads start. Otherwise the network loop could find backup off on its first
  // look and sleep 200 ms.
  g_enabled.store(config.enabled, std::memory_order_relaxed);
  if (config.enabled) {
    peer_table_unpark();
    // Does nothing from the second call on; a network loop already running sees the flag after its
    // current sleep.
    start_backup_threads();
    return;
  }
  // The threads idle. Messages held back for a peer go: switched on again before any peer is
  // heard, this machine would otherwise send every one of them, doubling what the main sent.
  peer_table_park();
  clear_held_queue();
}

void start_backup_threads() {
  std::call_once(threads().once, [] {
    threads().started.store(true);
    // A thread that cannot start is not tried again.
    (void)start_named_thread("backup-net", [] { backup_net_main(); });
    (void)start_named_thread("backup-http", [] { backup_http_main(); });
  });
}

bool backup_threads_started() {
  return threads().started.load();
}

void set_backup_thread_starter_for_test(BackupThreadStarter starter) {
  std::lock_guard guard(threads().lock);
  threads().starter = std::move(starter);
}

std::string backup_get_config() {
  return backup_config_json(backup_config_snapshot());
}

// Normalised first, so that the slot, the file and the reply carry the same record.
std::string backup_set_config(BackupConfig config) {
  config = normalize_backup_config(std::move(config));
  store_config(config);
  // Without a data folder, or when the write fails, the setting still holds for this run.
  if (auto dir = data_dir_copy()) {
    (void)write_file_atomic(*dir / "backup.json", backup_config_file_text(config), false);
  }
  apply_backup_config();
  // Peers learn of a new group, role or name without waiting for the next period. With backup off
  // the request stays raised until the loop runs again.
  announce_now.store(true, std::memory_order_release);
  return backup_config_json(config);
}

Result<std::string> backup_set_config(std::string_view config_json) {
  auto config = read_backup_config(config_json);
  if (!config) return Error{config.error()};
  return backup_set_config(std::move(*config));
}

void backup_leave() {
  if (!backup_enabled()) return;
  // Raised before the wait: from here net_pass replays no held message. The caller is blocked for
  // at least 23 ms, 8 here and three gaps of 5 in the goodbyes.
  g_leaving.exchange(true);
  // Lets a cue message already past the leaving check reach the wire before the goodbyes.
  std::this_thread::sleep_for(std::chrono::milliseconds(8));
  send_goodbyes();
}

// The threads, their once flag and a test's starter are left as they are, so a second test in the
// same process cannot see the threads start again.
void reset_backup_config_for_test() {
  store_config(default_backup_config());
  {
    std::lock_guard guard(paths().lock);
    paths().data_dir.reset();
    paths().backup_id.reset();
  }
  g_machine_id.store(0);
  g_enabled.store(false);
  g_leaving.store(false);
  announce_now.store(false);
}

}  // namespace orv
