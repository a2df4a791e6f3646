#include "base/os.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/app_identity.h"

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

std::optional<fs::path> data_dir() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg / kAppIdentifier;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / kAppIdentifier;
  return std::nullopt;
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

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"no program"};
  auto args = c_argv(argv);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orv::os
