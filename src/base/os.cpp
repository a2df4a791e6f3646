#include "base/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/app_identity.h"
#include "base/files.h"
#include "base/integer_text.h"

extern char** environ;

namespace orv::os {
namespace fs = std::filesystem;
namespace {

constexpr size_t kKernelThreadNameMax = 15;

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

namespace {

// $`variable` when absolute, else `under_home` in $HOME, joined with the application identifier.
std::optional<fs::path> xdg_app_dir(const char* variable, const fs::path& under_home) {
  if (auto xdg = absolute_env(variable)) return *xdg / kAppIdentifier;
  if (auto home = absolute_env("HOME")) return *home / under_home / kAppIdentifier;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> data_dir() {
  return xdg_app_dir("XDG_DATA_HOME", fs::path(".local") / "share");
}

std::optional<fs::path> cache_dir() {
  return xdg_app_dir("XDG_CACHE_HOME", ".cache");
}

std::optional<fs::path> state_dir() {
  return xdg_app_dir("XDG_STATE_HOME", fs::path(".local") / "state");
}

fs::path temp_dir() {
  if (auto tmp = absolute_env("TMPDIR")) return *tmp;
  return "/tmp";
}

std::optional<fs::path> documents_dir() {
  auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
    if (line.rfind(kKey, 0) != 0 || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.rfind("$HOME", 0) == 0) return *home / fs::path(value.substr(5)).relative_path();
    if (fs::path(value).is_absolute()) return fs::path(value);
  }
  return *home / "Documents";
}

std::string thread_name_for_kernel(std::string_view name) {
  std::string out(name);
  if (out.size() > kKernelThreadNameMax) {
    auto hyphen = out.rfind('-');
    if (hyphen != std::string::npos) out.erase(hyphen, 1);
  }
  if (out.size() > kKernelThreadNameMax) out.resize(kKernelThreadNameMax);
  return out;
}

void set_current_thread_name(std::string_view name) {
  if (name.empty()) return;
  pthread_setname_np(pthread_self(), thread_name_for_kernel(name).c_str());
}

void set_current_thread_time_critical() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 10;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
  // No real-time rights: take the lowest nice value this thread may have.
  auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  for (int nice = -20; nice < 0; ++nice) {
    if (setpriority(PRIO_PROCESS, tid, nice) == 0) return;
  }
}

void set_current_thread_normal_priority() {
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, tid, 0);
}

void wait_for_word_change(const std::atomic<uint32_t>& word, uint32_t seen,
                          std::chrono::steady_clock::time_point deadline) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                std::atomic<uint32_t>::is_always_lock_free);
  // steady_clock is CLOCK_MONOTONIC, the clock FUTEX_WAIT_BITSET takes its absolute time on.
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  if (since_epoch <= 0) return;
  timespec until{};
  until.tv_sec = static_cast<time_t>(since_epoch / 1'000'000'000);
  until.tv_nsec = static_cast<long>(since_epoch % 1'000'000'000);
  // Returns at once when the word changed already; EINTR and a deadline in the past just return.
  ::syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word),
            FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void wake_word_waiters(std::atomic<uint32_t>& word) {
  word.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG,
            INT32_MAX, nullptr, nullptr, 0);
}

bool start_thread(std::string_view name, std::function<void()> body) {
  try {
    std::thread([n = std::string(name), body = std::move(body)] {
      set_current_thread_name(n);
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

namespace {

// A writer whose process started this much after the file's last change is taken for a new
// process under a reused id. The margin covers a small step of the system clock between the two
// instants; an id is reused only after the whole id range has been handed out.
constexpr int64_t kReuseMarginNs = 2'000'000'000;

int64_t timespec_ns(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<int> parse_decimal_pid(std::string_view digits) {
  if (digits.size() > 9) return std::nullopt;
  const auto value = parse_integer<int>(digits, {.sign = false});
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

}  // namespace

bool file_writer_gone(int pid, const timespec& modified) {
  if (pid <= 0) return false;
  // kill(0) tells whether the id exists even where /proc hides other users' processes.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  auto stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) {
    std::error_code ec;
    return !fs::exists("/proc/" + std::to_string(pid), ec) && !ec;
  }
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so the fields are
  // counted from the last ")". The state is the first of them, the start time the twentieth.
  auto close = stat->rfind(')');
  if (close == std::string::npos) return false;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  while (!rest.empty() && fields.size() < 20) {
    auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (fields.size() < 20) return false;
  if (fields[0] == "Z" || fields[0] == "X") return true;  // exited, not yet reaped

  const auto ticks = parse_integer<uint64_t>(fields[19], {.sign = false});
  if (!ticks) return false;
  const uint64_t start_ticks = *ticks;
  long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return false;
  // The start is counted from boot; the file's time is wall-clock time.
  timespec boot_now{}, wall_now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &boot_now) != 0 ||
      ::clock_gettime(CLOCK_REALTIME, &wall_now) != 0) {
    return false;
  }
  auto start_since_boot_ns =
      static_cast<int64_t>(start_ticks / static_cast<uint64_t>(ticks_per_second) * 1'000'000'000 +
                           start_ticks % static_cast<uint64_t>(ticks_per_second) * 1'000'000'000 /
                               static_cast<uint64_t>(ticks_per_second));
  int64_t start_wall_ns = timespec_ns(wall_now) - (timespec_ns(boot_now) - start_since_boot_ns);
  return start_wall_ns > timespec_ns(modified) + kReuseMarginNs;
}

std::optional<TempNameParts> parse_temp_name(std::string_view name, bool counted) {
  constexpr std::string_view kTmp = ".tmp";
  if (name.size() < 1 + kTmp.size() || name.front() != '.' || !name.ends_with(kTmp)) {
    return std::nullopt;
  }
  std::string_view inner = name.substr(1, name.size() - 1 - kTmp.size());
  auto dot = inner.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view id = inner.substr(dot + 1);
  if (counted) {
    auto dash = id.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view count = id.substr(dash + 1);
    if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    id = id.substr(0, dash);
  }
  auto pid = parse_decimal_pid(id);
  if (!pid) return std::nullopt;
  return TempNameParts{inner.substr(0, dot), *pid};
}

size_t remove_temp_files_of_gone_writers(const fs::path& folder, const TempFileWriter& writer_of) {
  UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return 0;
  DIR* dir = ::fdopendir(::dup(dir_fd.get()));
  if (!dir) return 0;
  // Names first, removals after: the folder is not changed while it is read.
  std::vector<std::pair<std::string, int>> candidates;
  while (dirent* entry = ::readdir(dir)) {
    if (auto pid = writer_of(entry->d_name)) candidates.emplace_back(entry->d_name, *pid);
  }
  ::closedir(dir);
  size_t removed = 0;
  for (const auto& [name, pid] : candidates) {
    struct stat st {};
    if (::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || !file_writer_gone(pid, st.st_mtim)) continue;
    if (::unlinkat(dir_fd.get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::optional<std::string> find_program(std::string_view name) {
  if (name.find('/') != std::string_view::npos) {
    return access(std::string(name).c_str(), X_OK) == 0 ? std::optional(std::string(name))
                                                        : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

namespace {

// How every child of the back end starts: stdin and stdout on /dev/null, because the headless
// host's protocol runs on them and a child must neither take its input nor write into it; stderr
// kept for diagnostics or discarded; no signal blocked, because the hosts block their quit
// signals in every thread and a child would inherit that.
class ChildSetup {
 public:
  explicit ChildSetup(bool keep_stderr) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    if (!keep_stderr) posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK);
  }
  ~ChildSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  ChildSetup(const ChildSetup&) = delete;
  ChildSetup& operator=(const ChildSetup&) = delete;

  // 0, or the error number.
  int spawn(pid_t& pid, std::vector<char*>& argv) {
    return posix_spawnp(&pid, argv[0], &actions_, &attr_, argv.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"no program"};
  auto args = c_argv(argv);
  pid_t pid = 0;
  int rc = ChildSetup(true).spawn(pid, args);
  if (rc != 0) return Error{errno_text(rc)};
  // Reap the child whenever it ends, so that no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

int run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  auto args = c_argv(argv);
  pid_t pid = 0;
  if (ChildSetup(false).spawn(pid, args) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orv::os
