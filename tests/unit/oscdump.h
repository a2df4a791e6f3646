// liblo's oscdump (package liblo-tools) as a real OSC receiver on a loopback port, its standard
// output in a pipe; stopped when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

extern char** environ;

namespace orv::test {

class OscDump {
 public:
  enum class Output {
    Lines,  // -L: one text line a message, the arrival time tag first
    Raw,    // -r: each datagram, byte for byte
  };

  OscDump(uint16_t port, Output output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    out_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string port_text = std::to_string(port);
    char* argv[] = {const_cast<char*>("oscdump"),
                    const_cast<char*>(output == Output::Lines ? "-L" : "-r"),
                    const_cast<char*>(port_text.c_str()), nullptr};
    if (posix_spawnp(&pid_, "oscdump", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
  }
  ~OscDump() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  OscDump(const OscDump&) = delete;
  OscDump& operator=(const OscDump&) = delete;

  bool running() const { return pid_ > 0; }

  // oscdump gives no sign of being ready, so both reads call `poke` (which sends the message)
  // before each short wait until the output shows up or `wait` has passed.

  // The first line printed (without its end), or what came before the time ran out.
  std::string first_line(std::chrono::milliseconds wait, const std::function<void()>& poke) {
    std::string text = read_until(
        wait, poke, [](const std::string& out) { return out.find('\n') != std::string::npos; });
    return text.substr(0, text.find('\n'));
  }

  // At least `size` bytes of output, or what came before the time ran out.
  std::string read(size_t size, std::chrono::milliseconds wait, const std::function<void()>& poke) {
    return read_until(wait, poke, [size](const std::string& out) { return out.size() >= size; });
  }

 private:
  std::string read_until(std::chrono::milliseconds wait, const std::function<void()>& poke,
                         const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string out;
    while (!done(out) && std::chrono::steady_clock::now() < deadline) {
      poke();
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace orv::test
