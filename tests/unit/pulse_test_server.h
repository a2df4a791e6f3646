// A private PulseAudio server for tests of the real audio host: its own runtime folder, an
// anonymous unix socket and one null sink, whose monitor is a capture source. While it
// runs, PULSE_SERVER points this process's audio clients at it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_files.h"

extern char** environ;

namespace orv::test {

class PulseTestServer {
 public:
  struct Sink {
    std::string name;
    std::string description;  // without blanks
  };

  // `sink_description` names the sink; its monitor source is "Monitor of <description>".
  PulseTestServer(const std::string& sink_name, const std::string& sink_description)
      : PulseTestServer(std::vector<Sink>{{sink_name, sink_description}}) {}
  // Several null sinks; the first is the server's default.
  explicit PulseTestServer(const std::vector<Sink>& sinks) {
    if (!std::filesystem::exists("/usr/bin/pulseaudio")) return;
    dir_.emplace("orv-pulse");
    const std::filesystem::path& dir = dir_->path();
    socket_ = dir / "native";
    const auto config = dir / "server.pa";
    {
      std::ofstream out(config);
      for (const Sink& sink : sinks) {
        out << "load-module module-null-sink sink_name=" << sink.name
            << " rate=48000 channels=2 sink_properties=device.description=" << sink.description
            << "\n";
      }
      out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_.string()
          << "\n";
    }
    std::vector<std::string> args = {"/usr/bin/pulseaudio",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "--log-target=stderr",
                                     "--log-level=error",
                                     "-n",
                                     "-F",
                                     config.string()};
    std::vector<std::string> env_text = {"XDG_RUNTIME_DIR=" + dir.string(), "HOME=" + dir.string(),
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
      return;
    }
    // The socket is made by the last module loaded: once it exists, the sink is there too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(socket_) && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!std::filesystem::exists(socket_)) return;
    ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    ready_ = true;
  }
  ~PulseTestServer() {
    if (ready_) ::unsetenv("PULSE_SERVER");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PulseTestServer(const PulseTestServer&) = delete;
  PulseTestServer& operator=(const PulseTestServer&) = delete;

  bool ready() const { return ready_; }
  // Ends the server at once, as a crash would, in the middle of whatever its clients do.
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::filesystem::path& socket() const { return socket_; }

 private:
  std::optional<TempDir> dir_;  // removed after the server has ended
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace orv::test
