// Real UDP peers on loopback for the OSC sender and link tests: a plain socket, a stand-in
// video server that answers the tempo probe, and a stand-in input listener that hands what it
// hears to the echo capture.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "osc_engine/link_diag.h"
#include "osc_engine/osc_codec.h"
#include "osc_engine/osc_links.h"

namespace orv::test {

struct Datagram {
  std::vector<uint8_t> bytes;
  sockaddr_storage from{};
  std::chrono::steady_clock::time_point at;
};

// A UDP socket bound to 127.0.0.1 (port 0: any free port).
class UdpPeer {
 public:
  explicit UdpPeer(uint16_t port = 0) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr = loopback(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~UdpPeer() { ::close(fd_); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  uint16_t port() const { return port_; }

  std::optional<Datagram> receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    Datagram d;
    d.bytes.resize(65536);
    socklen_t len = sizeof d.from;
    const ssize_t n = ::recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0,
                                 reinterpret_cast<sockaddr*>(&d.from), &len);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<size_t>(n));
    d.at = std::chrono::steady_clock::now();
    return d;
  }

  void send_to(uint16_t port, std::span<const uint8_t> bytes) {
    const sockaddr_in to = loopback(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

inline std::vector<uint8_t> encode(std::string_view address, const std::vector<OscArg>& args) {
  std::vector<uint8_t> bytes(osc_message_size(address, args));
  (void)encode_osc_message(address, args, bytes);
  return bytes;
}

inline bool is_tempo_probe(const Datagram& d) {
  auto packet = decode_osc_packet(d.bytes);
  if (!packet || !packet->message()) return false;
  const OscMessage& m = *packet->message();
  return m.address == kTempoAddress && m.args.size() == 1 &&
         m.args[0].value == OscValue{std::string("?")}.value;
}

// Runs `body` for every datagram a socket receives, on a thread of its own, until destroyed.
class UdpLoop {
 public:
  template <class Body>
  UdpLoop(UdpPeer& socket, Body body)
      : thread_([this, &socket, body] {
          while (!stop_) {
            if (auto d = socket.receive(std::chrono::milliseconds(20))) body(*d);
          }
        }) {}
  ~UdpLoop() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Answers each tempo probe the way the video server does: the tempo, as a float, sent to its
// OSC output (here 127.0.0.1:`output_port`).
class FakeVideoServer {
 public:
  explicit FakeVideoServer(uint16_t output_port)
      : output_port_(output_port), loop_(socket_, [this](const Datagram& d) {
          if (!is_tempo_probe(d)) return;
          ++probes_;
          socket_.send_to(output_port_, encode(kTempoAddress, {OscArg::Float(0.5f)}));
        }) {}
  uint16_t port() const { return socket_.port(); }
  int probes() const { return probes_; }

 private:
  uint16_t output_port_;
  std::atomic<int> probes_{0};
  UdpPeer socket_;
  UdpLoop loop_;
};

// Hears datagrams on a port and, while a probe waits, hands them to the echo capture, as the
// input listener does.
class StandInListener {
 public:
  StandInListener()
      : loop_(socket_, [this](const Datagram& d) {
          if (is_tempo_probe(d)) ++probes_;
          if (!echo_probe_active.load()) return;
          if (auto packet = decode_osc_packet(d.bytes)) capture_tempo_echo(*packet, d.from, 0);
        }) {}
  uint16_t port() const { return socket_.port(); }
  int probes() const { return probes_; }

 private:
  std::atomic<int> probes_{0};
  UdpPeer socket_;
  UdpLoop loop_;
};

}  // namespace orv::test
