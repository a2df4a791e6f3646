/*
 * Wraps POSIX socket calls as free functions that keep no state. The polling, reading and sending
 * calls repeat themselves while a signal interrupts them. A failed read or send comes back as -1
 * with errno set, so the caller has to look at errno before its next system call. Both address
 * lookups feed one shared formatter, and the closing call drains input through the same
 * non-blocking read that callers use.
 */
#include "base/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orv {

bool wait_for_socket(int fd, short events, std::chrono::milliseconds limit) {
  pollfd p{fd, events, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  // A timeout (0) and a poll error (-1) both give false.
  return ready > 0;
}

ssize_t recv_some(int fd, char* data, size_t size) {
  ssize_t n = 0;
  do {
    n = ::recv(fd, data, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t send_some(int fd, const char* data, size_t size) {
  ssize_t n = 0;
  do {
    n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void socket_address_text(const sockaddr_storage& storage, std::string& ip, int& port) {
  // Sized for the longest IPv6 text, so IPv4 fits as well; the zero fill gives the empty text for
  // other families.
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

void peer_address_text(int fd, std::string& ip, int& port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // When the lookup fails, ip and port keep what the caller put in them.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    socket_address_text(storage, ip, port);
  }
}

void local_address_text(int fd, std::string& ip, int& port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    socket_address_text(storage, ip, port);
  }
}

void close_after_reply(int fd, size_t max_discarded) {
  ::shutdown(fd, SHUT_WR);
  char unread[16384];
  // Takes only what has already arrived: 0 (the peer has finished sending) or -1 (nothing waiting,
  // or an error) ends the loop, so a slow client cannot hold the close up.
  for (size_t discarded = 0; discarded < max_discarded;) {
    const ssize_t n = recv_some(fd, unread, sizeof unread);
    if (n <= 0) break;
    discarded += static_cast<size_t>(n);
  }
  ::close(fd);
}

Result<UniqueFd> listen_tcp_exclusive(uint32_t address, uint16_t port, int backlog) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Error{errno_text(errno)};
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(address);
  // listen runs only after bind has succeeded, so errno belongs to whichever of the two failed.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), backlog) != 0) {
    return Error{errno_text(errno)};
  }
  return fd;
}

}  // namespace orv
