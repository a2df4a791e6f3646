// One orvtime-headless behind a launcher (nsenter into a machine of a PrivateLan), driven over
// its stdin and stdout by the benchmarks: calls with their replies, the events they watch for,
// its process id for /proc readings. Its stdout is read on a thread of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/integration/netns.h"

namespace orv::bench {

using Json = nlohmann::json;

// Starts a child process with pipes on its stdin and stdout and turns its line-based JSON output
// into two lookups that callers can query. A call writes one line with a fresh id and then sleeps
// until the reader thread has filed a reply under that id. Lines with an event name are stored as
// arrival times instead. The reply and event maps are shared between the two threads under one
// mutex. The pid is outside that mutex, and the usage readings go through /proc with it, so they
// need the process to be still there.
class LanHost {
 public:
  LanHost(const std::string& program, const std::vector<std::string>& launcher,
          const std::string& data) {
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of other children. A second host that inherited a
    // write end would hold the pipe open, and the reader would never see end of file. The dup2
    // actions below produce copies without the flag, so the child still gets its stdin and stdout.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = launcher;
    args.push_back(program);
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + data, "HOME=" + data, "TMPDIR=" + data,
                                         "PATH=/usr/bin:/bin"};
    // These pointers refer to the strings in args and env_text, so neither vector may change
    // before the spawn.
    std::vector<char*> argv, env;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // No PATH search happens here: the first launcher entry, or the program itself when the
    // launcher is empty, must be a usable path.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) {
      std::fprintf(stderr, "cannot start %s\n", program.c_str());
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // Started last, because the thread reads from_ as soon as it runs.
    reader_ = std::thread([this] { read_lines(); });
  }
  ~LanHost() {
    // The order matters: the kill closes the child's end of stdout, which lets the blocked read
    // return, so the join can finish. from_ is closed only once the reader no longer uses it.
    kill_now();
    ::close(to_);
    reader_.join();
    ::close(from_);
  }
  LanHost(const LanHost&) = delete;
  LanHost& operator=(const LanHost&) = delete;

  pid_t pid() const { return pid_; }

  void kill_now() {
    // The guard matters because kill with pid -1 would signal every process the user may signal.
    // It also makes a second call harmless.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // Whether the process still runs (a crash ends it).
  bool alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG gives 0 while the child runs. Once it has exited, this call reaps it, and the pid
    // must be forgotten because the system may reuse the number.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Gives a null value when the line could not be written whole or no reply came within the limit.
  // Replies stay in the map, so a late one is kept but never matches a later id.
  Json call(const std::string& cmd, Json args = Json::object(),
            std::chrono::seconds limit = std::chrono::seconds(30)) {
    const int id = ++next_id_;
    const std::string line =
        Json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a reply that was filed before the lock was taken
    // is not missed.
    cv_.wait_for(lock, limit, [&] { return replies_.count(id) > 0; });
    return replies_.count(id) ? replies_[id] : Json();
  }

  // Wall instants (CLOCK_REALTIME) at which each event of this name was read.
  std::vector<int64_t> events(const std::string& name) {
    std::lock_guard lock(mutex_);
    return events_[name];
  }

  // A line of /proc/<pid>/status ("VmRSS", "VmHWM") in KiB.
  long status_kib(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // The colon stops a key from matching a longer one that starts the same way. stol skips the
      // padding and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
      if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
  }

  // The CPU time (user and system, in clock ticks) of this process's threads of that name.
  long thread_ticks(const std::string& name) const {
    long ticks = 0;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream stat(task.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // A thread name may itself contain spaces or parentheses, so it is taken from the first
      // opening to the last closing one. An unreadable stat file gives empty text and is skipped.
      const size_t open = text.find('('), close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      if (text.substr(open + 1, close - open - 1) != name) continue;
      // Fields after the name: state is 3rd, utime 14th, stime 15th of the whole line.
      std::istringstream rest(text.substr(close + 2));
      std::string field;
      for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stol(field);
      }
    }
    return ticks;
  }

 private:
  void read_lines() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      // End of file or an error ends the thread; an unfinished last line is dropped.
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
      for (size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        // Tested on the raw text to save parsing these lines; they are not recorded as events
        // either.
        if (line.find("\"timecode-tick\"") != std::string::npos) continue;
        // With exceptions off, bad JSON becomes a discarded value for which contains() is false,
        // so the line is ignored.
        const Json parsed = Json::parse(line, nullptr, false);
        std::lock_guard lock(mutex_);
        if (parsed.contains("id") && parsed["id"].is_number_integer()) {
          replies_[parsed["id"].get<int>()] = parsed;
          cv_.notify_all();
        } else if (parsed.contains("event") && parsed["event"].is_string()) {
          events_[parsed["event"].get<std::string>()].push_back(orv::test::wall_clock_ns());
        }
      }
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int next_id_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, Json> replies_;
  std::map<std::string, std::vector<int64_t>> events_;
  std::thread reader_;
};

struct Percentiles {
  int64_t p50 = 0, p99 = 0, max = 0;
};
// Takes a copy to sort. The index is q times the count, rounded down: with 10 values p50 is v[5]
// and p99 is v[9], here also the maximum. Empty input gives zeros.
inline Percentiles percentiles(std::vector<int64_t> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
  return {at(0.5), at(0.99), v.back()};
}

}  // namespace orv::bench
