// The real orvtime-headless as a child process, driven over its stdin/stdout protocol: one JSON
// object a line each way (commands and replies, events, dialogs).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_files.h"

extern char** environ;

namespace orv::test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class Headless {
 public:
  // `extra_env` entries ("NAME=value") are added to the child's environment, replacing one of
  // the same name (PATH, say).
  explicit Headless(std::vector<std::string> extra_args = {},
                    std::vector<std::string> extra_env = {})
      : own_data_(std::in_place, "orv-headless"), data_(own_data_->path()) {
    start(std::move(extra_args), std::move(extra_env));
  }
  // A host on the caller's data folder, which outlives it: a restart on the same folder.
  Headless(std::filesystem::path data_home, std::vector<std::string> extra_args)
      : data_(std::move(data_home)) {
    start(std::move(extra_args));
  }
  // A host run through `launcher`, a program and its first arguments that then execute the
  // host itself (nsenter into another network namespace, say), on the caller's data folder.
  Headless(std::filesystem::path data_home, std::vector<std::string> extra_args,
           std::vector<std::string> extra_env, std::vector<std::string> launcher)
      : data_(std::move(data_home)) {
    start(std::move(extra_args), std::move(extra_env), std::move(launcher));
  }
  ~Headless() {
    if (to_child_ >= 0) ::close(to_child_);
    kill_now();
    ::close(from_child_);
  }

  // Ends the child at once with SIGKILL, as a crash or a forced exit would.
  void kill_now() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      exit_code_ = -1;
    }
  }

 private:
  void start(std::vector<std::string> extra_args, std::vector<std::string> extra_env = {},
             std::vector<std::string> launcher = {}) {
    // A child that dies fails the test at its next write, rather than ending the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = std::move(launcher);
    // ORV_HEADLESS runs the same tests against another build of the host (an older one, to
    // compare); by default the host of this build.
    const char* other = std::getenv("ORV_HEADLESS");
    args.push_back(other != nullptr && *other != '\0' ? other : ORV_HEADLESS_PATH);
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + data_.string(),
                                         "HOME=" + data_.string(), "PATH=/usr/bin:/bin",
                                         "TMPDIR=" + data_.string()};
    for (auto& extra : extra_env) {
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env_text, [&](const std::string& e) { return e.starts_with(name); });
      env_text.push_back(std::move(extra));
    }
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }

 public:
  void send(const Json& line) { send_raw(line.dump() + "\n"); }
  // Bytes as they are, for lines no JSON writer would make.
  void send_raw(const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      ssize_t n = ::write(to_child_, text.data() + sent, text.size() - sent);
      ASSERT_GT(n, 0);
      sent += static_cast<size_t>(n);
    }
  }
  void signal(int sig) { ::kill(pid_, sig); }
  void close_input() {
    ::close(to_child_);
    to_child_ = -1;
  }

  // The next protocol line, or null after the time limit.
  Json next(std::chrono::milliseconds limit = 10s) {
    auto line = next_line(limit);
    return line ? Json::parse(*line) : Json();
  }
  // The next line of stdout as it was written, or nothing after the time limit.
  std::optional<std::string> next_line(std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // One look even when the time is up: a limit shorter than a millisecond still drains
      // what the child has written, so its pipe cannot fill while a test polls briefly.
      pollfd p{from_child_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (ready <= 0) {
        if (left.count() <= 0) return std::nullopt;
        continue;
      }
      char chunk[65536];
      ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The next line that satisfies `match`, skipping others.
  template <class Match>
  Json next_where(Match match, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      Json line = next(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (line.is_null()) break;
      if (match(line)) return line;
    }
    return nullptr;
  }
  // Every call is answered, so this wait only catches a host that hangs: it is long enough for
  // a loaded machine under the sanitizers.
  Json reply(int id) {
    return next_where([id](const Json& l) { return l.value("id", -1) == id; }, 60s);
  }
  Json call(int id, const std::string& cmd, Json args = Json::object()) {
    send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    return reply(id);
  }
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_code_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  const std::filesystem::path& data() const { return data_; }
  pid_t pid() const { return pid_; }

 private:
  std::optional<TempDir> own_data_;  // removed after the child has ended
  std::filesystem::path data_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  std::optional<int> exit_code_;
};

inline bool is_event(const Json& l, const char* name) {
  return l.value("event", "") == name;
}

}  // namespace orv::test
