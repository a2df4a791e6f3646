// An encoded message sent over UDP on loopback to liblo's oscdump, a real OSC receiver.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "osc_engine/osc_codec.h"

extern char** environ;

namespace orv {
namespace {

class UdpSocket {
 public:
  UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A UDP port that was free a moment ago.
uint16_t free_udp_port() {
  UdpSocket s;
  sockaddr_in addr = loopback(0);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  socklen_t len = sizeof addr;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// oscdump running on a port, its standard output in a pipe; stopped when the test ends.
class OscDump {
 public:
  explicit OscDump(uint16_t port) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    out_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string port_text = std::to_string(port);
    char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"),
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

  // The first line printed within `wait`, calling `poke` before each short wait (oscdump
  // gives no sign of being ready, so the datagram is sent until it shows up).
  std::string first_line(std::chrono::milliseconds wait, const std::function<void()>& poke) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      poke();
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      if (auto eol = text.find('\n'); eol != std::string::npos) return text.substr(0, eol);
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(OscOscdump, PrintsOurDatagram) {
  const uint16_t port = free_udp_port();
  ASSERT_NE(port, 0);
  OscDump dump(port);
  ASSERT_TRUE(dump.running()) << "oscdump (package liblo-tools) is needed";

  const std::vector<OscArg> args = {
      OscArg::Int(-42),
      OscArg::Float(0.5f),
      OscArg::Str("cue 1"),
      OscArg::Str(""),
      OscArg::Float(std::numeric_limits<float>::infinity()),
      OscArg::Bool(true),
      OscArg::Bool(false),
  };
  std::vector<uint8_t> packet(512);
  auto size = encode_osc_message("/composition/layers/2/clips/5/connect", args, packet);
  ASSERT_TRUE(size);
  packet.resize(*size);

  UdpSocket sender;
  const sockaddr_in to = loopback(port);
  const std::string line = dump.first_line(std::chrono::seconds(10), [&] {
    ::sendto(sender.fd(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  });
  // oscdump starts each line with the arrival time tag; the rest is the message.
  const auto blank = line.find(' ');
  ASSERT_NE(blank, std::string::npos) << line;
  EXPECT_EQ(
      line.substr(blank + 1),
      R"(/composition/layers/2/clips/5/connect ifssfTF -42 0.500000 "cue 1" "" 0.000000 #T #F)");
}

}  // namespace
}  // namespace orv
