// HTTP load from wrk (the Debian package) on a thread of its own: 64 connections rotating over
// the remote page's paths, with wrk's own figures handed back by its Lua "done" hook rather than
// scraped from its report.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::bench {

struct WrkFigures {
  int64_t requests = 0;
  int64_t duration_us = 0;
  int64_t p50_us = 0, p99_us = 0;  // request latency
  int64_t connect_errors = 0, read_errors = 0, write_errors = 0, timeouts = 0;
  int64_t bad_status = 0;  // replies other than 2xx and 3xx
  double requests_per_second() const {
    return duration_us > 0 ? static_cast<double>(requests) * 1e6 / static_cast<double>(duration_us)
                           : 0.0;
  }
  int64_t errors() const {
    return connect_errors + read_errors + write_errors + timeouts + bad_status;
  }
};

// Each wrk thread walks the paths in turn; "done" prints one line that wrk_figures reads.
inline std::string wrk_script(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list += (list.empty() ? "\"" : ", \"") + path + "\"";
  return "local paths = {" + list +
         "}\n"
         "local n = 0\n"
         "request = function()\n"
         "  n = n + 1\n"
         "  return wrk.format(\"GET\", paths[(n % #paths) + 1])\n"
         "end\n"
         "done = function(summary, latency, requests)\n"
         "  local e = summary.errors\n"
         "  io.write(string.format(\"wrk-figures %d %d %d %d %d %d %d %d %d\\n\",\n"
         "    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),\n"
         "    e.connect, e.read, e.write, e.timeout, e.status))\n"
         "end\n";
}

inline std::optional<WrkFigures> wrk_figures(const std::string& output) {
  const size_t at = output.find("wrk-figures ");
  if (at == std::string::npos) return std::nullopt;
  WrkFigures f;
  long long v[9];
  if (std::sscanf(output.c_str() + at, "wrk-figures %lld %lld %lld %lld %lld %lld %lld %lld %lld",
                  &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) != 9) {
    return std::nullopt;
  }
  f.requests = v[0];
  f.duration_us = v[1];
  f.p50_us = v[2];
  f.p99_us = v[3];
  f.connect_errors = v[4];
  f.read_errors = v[5];
  f.write_errors = v[6];
  f.timeouts = v[7];
  f.bad_status = v[8];
  return f;
}

// `wrk -t2 -c64 -dNs --latency -s script http://127.0.0.1:port` from the constructor on; wait()
// gives its figures (nullopt when wrk could not run or said nothing usable, its output on
// stderr).
class WrkRun {
 public:
  WrkRun(uint16_t port, int64_t seconds, const std::vector<std::string>& paths)
      : script_(std::filesystem::temp_directory_path() /
                ("orv-wrk-" + std::to_string(::getpid()) + ".lua")) {
    std::ofstream(script_) << wrk_script(paths);
    thread_ = std::thread([this, port, seconds] { run(port, seconds); });
  }
  ~WrkRun() {
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    std::filesystem::remove(script_, ignored);
  }
  WrkRun(const WrkRun&) = delete;
  WrkRun& operator=(const WrkRun&) = delete;

  std::optional<WrkFigures> wait() {
    if (thread_.joinable()) thread_.join();
    auto figures = wrk_figures(output_);
    if (!figures) std::fprintf(stderr, "wrk gave no figures:\n%s\n", output_.c_str());
    return figures;
  }

 private:
  void run(uint16_t port, int64_t seconds) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {
        "wrk",       "-t2", "-c64",           "-d" + std::to_string(seconds) + "s",
        "--latency", "-s",  script_.string(), "http://127.0.0.1:" + std::to_string(port) + "/"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "wrk", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
      output_.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (pid > 0) {
      ::waitpid(pid, nullptr, 0);
    } else {
      output_ = "wrk could not be started (scripts/setup.sh --test installs it)";
    }
  }

  std::filesystem::path script_;
  std::string output_;
  std::thread thread_;
};

}  // namespace orv::bench
