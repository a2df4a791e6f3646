// Machines of their own on one private LAN: a network namespace per machine, each joined by a
// veth pair to a bridge in a "hub" namespace, so that several programs can use the same ports
// and broadcast to each other while nothing reaches this namespace or beyond. Needs root (or
// root of a user namespace) and the kernel's bridge and veth drivers; `PrivateLan::missing()`
// says why not. With a UDP collector that keeps the kernel's receive stamps. Free of
// GoogleTest, so that the benchmarks can use it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::test {

// Runs a program (searched on PATH) with this process's environment, its output discarded;
// its exit status, or -1.
inline int run_quietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty network namespace kept alive by a holder process (`unshare --net sleep infinity`,
// killed with this object, or with this process through its death signal).
class NetNamespace {
 public:
  NetNamespace() {
    std::vector<std::string> args = {"setpriv", "--pdeathsig", "KILL",    "unshare",
                                     "--net",   "sleep",       "infinity"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&holder_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      holder_ = -1;
      return;
    }
    const auto ours = std::filesystem::read_symlink("/proc/self/ns/net");
    for (int tries = 0; tries < 200; ++tries) {
      std::error_code ec;
      const auto theirs = std::filesystem::read_symlink(path(), ec);
      if (!ec && theirs != ours) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~NetNamespace() {
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
  }
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool ready() const { return ready_; }
  std::string path() const { return "/proc/" + std::to_string(holder_) + "/ns/net"; }
  // The prefix that runs a program inside: nsenter only switches the namespace and then
  // executes the program itself, so its pid is the program's.
  std::vector<std::string> launcher() const { return {"/usr/bin/nsenter", "--net=" + path()}; }
  // Runs a command (program and arguments) inside; its exit status.
  int run(std::vector<std::string> command) const {
    std::vector<std::string> args = launcher();
    args.insert(args.end(), command.begin(), command.end());
    return run_quietly(std::move(args));
  }
  // A socket made inside (a thread of this process enters the namespace for the call); -1 on
  // failure. The socket stays in that namespace wherever it is used from.
  int socket(int type) const {
    int fd = -1;
    std::thread([&] {
      const int ns = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0) return;
      if (::setns(ns, CLONE_NEWNET) == 0) fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
      ::close(ns);
    }).join();
    return fd;
  }

 private:
  pid_t holder_ = -1;
  bool ready_ = false;
};

// A LAN 10.78.0.0/24: the hub namespace holds the bridge at 10.78.0.1; machine k (from 0) gets
// its own namespace with interface eth0 at 10.78.0.(11 + k), a route for the limited broadcast
// as a LAN machine has, and loopback up.
class PrivateLan {
 public:
  static constexpr const char* kHubAddress = "10.78.0.1";

  // Why the LAN cannot be made here, or nothing when it can.
  std::optional<std::string> missing() const { return missing_; }

  PrivateLan() {
    if (::geteuid() != 0) {
      missing_ = "needs root (scripts/test.sh runs the tests as root of a private namespace)";
      return;
    }
    if (!hub_.ready()) {
      missing_ = "no network namespace could be made (unshare --net)";
      return;
    }
    if (hub_.run({"ip", "link", "add", "br0", "type", "bridge"}) != 0) {
      missing_ = "`ip link add type bridge` failed (no bridge driver?)";
      return;
    }
    if (hub_.run({"ip", "addr", "add", "10.78.0.1/24", "broadcast", "10.78.0.255", "dev", "br0"}) !=
            0 ||
        hub_.run({"ip", "link", "set", "br0", "up"}) != 0 ||
        hub_.run({"ip", "link", "set", "lo", "up"}) != 0) {
      missing_ = "the bridge could not be set up";
    }
  }

  // Adds a machine; its index, or nothing when its namespace or link failed.
  std::optional<size_t> add_machine() {
    const size_t k = machines_.size();
    auto& ns = machines_.emplace_back(std::make_unique<NetNamespace>());
    if (!ns->ready()) return std::nullopt;
    const std::string veth = "vm" + std::to_string(k);
    const std::string address = machine_address(k);
    const bool ok = hub_.run({"ip", "link", "add", veth, "type", "veth", "peer", "name", "eth0",
                              "netns", ns->path()}) == 0 &&
                    hub_.run({"ip", "link", "set", veth, "master", "br0"}) == 0 &&
                    hub_.run({"ip", "link", "set", veth, "up"}) == 0 &&
                    ns->run({"ip", "link", "set", "lo", "up"}) == 0 &&
                    ns->run({"ip", "addr", "add", address + "/24", "broadcast", "10.78.0.255",
                             "dev", "eth0"}) == 0 &&
                    ns->run({"ip", "link", "set", "eth0", "up"}) == 0 &&
                    ns->run({"ip", "route", "add", "255.255.255.255/32", "dev", "eth0"}) == 0;
    if (!ok) return std::nullopt;
    return k;
  }

  static std::string machine_address(size_t k) { return "10.78.0." + std::to_string(11 + k); }
  const NetNamespace& hub() const { return hub_; }
  const NetNamespace& machine(size_t k) const { return *machines_.at(k); }
  size_t machines() const { return machines_.size(); }

 private:
  NetNamespace hub_;
  std::vector<std::unique_ptr<NetNamespace>> machines_;
  std::optional<std::string> missing_;
};

// Binds `fd` to address:port (port 0: any free one); the bound port, or 0 on failure.
inline uint16_t bind_udp(int fd, const char* address, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// CLOCK_REALTIME in nanoseconds, the clock of the kernel's receive stamps.
inline int64_t wall_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What reached a UDP socket: its kernel stamp (CLOCK_REALTIME), sender, the header's
// destination address and the bytes.
struct StampedDatagram {
  int64_t stamp_ns = 0;
  std::string from;
  std::string to;
  std::string bytes;
};

// A UDP socket that collects every datagram on a thread of its own.
class StampCollector {
 public:
  // `fd`: a socket, already bound, that this object owns from now on. With `only_from`, the
  // datagrams of every other sender are dropped as they are read, unkept.
  explicit StampCollector(int fd, std::string only_from = {})
      : fd_(fd), only_from_(std::move(only_from)) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    thread_ = std::thread([this] { run(); });
  }
  ~StampCollector() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  StampCollector(const StampCollector&) = delete;
  StampCollector& operator=(const StampCollector&) = delete;

  std::vector<StampedDatagram> all() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

 private:
  void run() {
    std::vector<char> buffer(65536);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      alignas(cmsghdr) char control[512];
      iovec iov{buffer.data(), buffer.size()};
      sockaddr_in from{};
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd_, &msg, 0);
      if (n < 0) continue;
      StampedDatagram d;
      d.bytes.assign(buffer.data(), static_cast<size_t>(n));
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      d.from = text;
      if (!only_from_.empty() && d.from != only_from_) continue;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts{};
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          d.stamp_ns = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        }
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info{};
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
          d.to = text;
        }
      }
      if (d.stamp_ns == 0) d.stamp_ns = wall_clock_ns();
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(d));
    }
  }

  int fd_;
  std::string only_from_;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  std::vector<StampedDatagram> received_;
  std::thread thread_;
};

}  // namespace orv::test
