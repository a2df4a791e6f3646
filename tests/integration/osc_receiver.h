// A UDP receiver on 127.0.0.1 that collects every OSC message arriving on its port, on a
// thread of its own, so that a test can read the program's output meanwhile.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "osc_engine/osc_codec.h"

namespace orv::test {

struct ReceivedOsc {
  std::string address;
  int32_t value = 0;  // the first argument when it is an int, else 0
};

class OscReceiver {
 public:
  OscReceiver() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    int size = 4 << 20;  // room for a burst while the test thread is busy
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    thread_ = std::thread([this] { run(); });
  }
  ~OscReceiver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  OscReceiver(const OscReceiver&) = delete;
  OscReceiver& operator=(const OscReceiver&) = delete;

  uint16_t port() const { return port_; }

  // Waits until `count` messages arrived (or the limit passed) and returns all of them.
  std::vector<ReceivedOsc> wait_for(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    return received_;
  }
  std::vector<ReceivedOsc> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(received_, {});
  }

 private:
  void run() {
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) continue;
      auto packet =
          orv::decode_osc_packet(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
      const orv::OscMessage* msg = packet ? packet->message() : nullptr;
      if (!msg) {
        ADD_FAILURE() << "not one OSC message";
        continue;
      }
      ReceivedOsc r{msg->address, 0};
      if (!msg->args.empty()) {
        if (auto* i = std::get_if<int32_t>(&msg->args[0].value)) r.value = *i;
      }
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(r));
      cv_.notify_all();
    }
  }

  int fd_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ReceivedOsc> received_;
  std::thread thread_;
};

// The addresses of `received`, in order.
inline std::vector<std::string> addresses(const std::vector<ReceivedOsc>& received) {
  std::vector<std::string> out;
  for (const auto& r : received) out.push_back(r.address);
  return out;
}

}  // namespace orv::test
