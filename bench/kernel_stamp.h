// Datagrams with the kernel's receive stamp (SO_TIMESTAMPNS, CLOCK_REALTIME): the instant the
// datagram reached the socket, without the receiving thread's own scheduling delay.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace orv::bench {

inline void enable_kernel_stamps(int fd) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

struct StampedDatagram {
  size_t size = 0;
  int64_t stamp_ns = 0;  // CLOCK_REALTIME nanoseconds
};

// Waits up to `wait` for the next datagram on `fd` (kernel stamps enabled) and reads it into
// `buffer`; nothing when none came, the read failed or it carried no stamp.
inline std::optional<StampedDatagram> receive_stamped(int fd, std::span<uint8_t> buffer,
                                                      std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  iovec iov{buffer.data(), buffer.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &msg, 0);
  if (n < 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts{};
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      return StampedDatagram{static_cast<size_t>(n),
                             static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec};
    }
  }
  return std::nullopt;
}

}  // namespace orv::bench
