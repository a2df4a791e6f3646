#include "base/http_client.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/files.h"
#include "base/socket_io.h"
#include "base/text.h"

namespace orv {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole milliseconds from now to `end`, rounded up so a wait never ends just short of it.
milliseconds until(SteadyClock::time_point end) {
  const auto left = end - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return milliseconds{0};
  return std::chrono::ceil<milliseconds>(left);
}

// What ended the exchange, where the library only says "read error" or "connection error".
struct Exchange {
  const HttpGetLimits& limits;
  SteadyClock::time_point deadline;
  std::optional<std::string> failure;
  std::string head;  // the bytes up to the blank line after the headers, as they arrived
  bool head_complete = false;
  uint64_t received = 0;
  uint64_t body_received = 0;

  bool fail(std::string text) {
    if (!failure) failure = std::move(text);
    return false;
  }
  std::string deadline_text() const {
    return "download not complete after " + duration_text(limits.deadline);
  }
  std::string too_long_text() const {
    return "reply longer than " + std::to_string(limits.max_body) + " bytes";
  }

  // Waits within both the single-wait time-out and the deadline.
  bool wait(int fd, short events) {
    const milliseconds left = until(deadline);
    if (left.count() == 0) return fail(deadline_text());
    const bool deadline_first = left < limits.wait_timeout;
    if (wait_for_socket(fd, events, deadline_first ? left : limits.wait_timeout)) return true;
    return fail(deadline_first ? deadline_text() : errno_text(EAGAIN));
  }

  // Keeps the head as it passes, and bounds everything received.
  bool count(const char* data, size_t size) {
    received += size;
    const uint64_t cap =
        limits.max_body > UINT64_MAX - kHttpHeadRoom ? UINT64_MAX : limits.max_body + kHttpHeadRoom;
    if (received > cap) return fail(too_long_text());
    if (head_complete) return true;
    const size_t scan_from = head.size() >= 3 ? head.size() - 3 : 0;
    head.append(data, std::min<size_t>(size, kHttpHeadRoom + 4 - head.size()));
    if (const size_t end = head.find("\r\n\r\n", scan_from); end != std::string::npos) {
      head.resize(end);
      head_complete = true;
    } else if (head.size() > kHttpHeadRoom) {
      return fail(too_long_text());
    }
    return true;
  }

  // The reply's first line, as the failure text of a status that is not accepted or of a
  // head the library could not read.
  std::string status_line() const {
    std::string line = utf8_lossy(std::string_view(head).substr(0, head.find('\n')));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
};

// The connection as the library reads and writes it: reads go through a buffer (the library
// reads the head a byte at a time), every wait is bounded by the exchange's limits, and the
// bytes are counted before the library sees them.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(int fd, Exchange& exchange) : fd_(fd), exchange_(exchange) {}

  bool is_readable() const override { return begin_ < end_ || exchange_.wait(fd_, POLLIN); }
  bool is_writable() const override { return exchange_.wait(fd_, POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!is_readable()) return -1;
      const ssize_t n = recv_some(fd_, buffer_, sizeof buffer_);
      if (n < 0) {
        exchange_.fail(errno_text(errno));
        return -1;
      }
      if (n == 0) return 0;
      if (!exchange_.count(buffer_, static_cast<size_t>(n))) return -1;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    const ssize_t n = send_some(fd_, ptr, size);
    if (n < 0) exchange_.fail(errno_text(errno));
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    peer_address_text(fd_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    local_address_text(fd_, ip, port);
  }
  int socket() const override { return fd_; }

 private:
  int fd_;
  Exchange& exchange_;
  char buffer_[16384];
  size_t begin_ = 0;
  size_t end_ = 0;
};

// cpp-httplib's client with the two things it does not offer: the system's text for a failed
// connect (it reports only "connection error"), and a stream whose waits keep a deadline for
// the whole exchange and whose reads bound the reply's head (the library bounds each header
// line, not their number). Both are the library's own extension points.
class BoundedClient final : public httplib::ClientImpl {
 public:
  BoundedClient(const HttpGetRequest& request, Exchange& exchange)
      : httplib::ClientImpl(request.address, request.port), request_(request), exchange_(exchange) {
    set_keep_alive(false);
    set_decompress(false);
  }

 protected:
  bool create_and_connect_socket(Socket& socket, httplib::Error& error) override {
    sockaddr_storage storage{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, request_.address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(request_.port);
      size = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, request_.address.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(request_.port);
      size = sizeof(sockaddr_in6);
    } else {
      return refuse(error, errno_text(EINVAL));
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return refuse(error, errno_text(errno));
    UniqueFd guard(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), size) != 0) {
      if (errno != EINPROGRESS) return refuse(error, errno_text(errno));
      const milliseconds wait =
          std::min(exchange_.limits.connect_timeout, until(exchange_.deadline));
      if (!wait_for_socket(fd, POLLOUT, wait)) {
        error = httplib::Error::ConnectionTimeout;
        exchange_.fail("connection timed out");
        return false;
      }
      int failed = 0;
      socklen_t failed_size = sizeof failed;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failed, &failed_size) != 0) failed = errno;
      if (failed != 0) return refuse(error, errno_text(failed));
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    socket.sock = guard.release();
    return true;
  }

 private:
  bool process_socket(const Socket& socket,
                      std::function<bool(httplib::Stream& strm)> callback) override {
    BoundedStream stream(socket.sock, exchange_);
    return callback(stream);
  }

  bool refuse(httplib::Error& error, std::string text) {
    error = httplib::Error::Connection;
    exchange_.fail(std::move(text));
    return false;
  }

  const HttpGetRequest& request_;
  Exchange& exchange_;
};

}  // namespace

std::string duration_text(milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

Result<HttpReply> http_get(const HttpGetRequest& request, const HttpGetLimits& limits,
                           const std::function<bool(int status)>& accept_status,
                           const HttpBodySink& sink) {
  Exchange exchange{limits, SteadyClock::now() + limits.deadline};
  httplib::Headers headers;
  for (const auto& [name, value] : request.headers) headers.emplace(name, value);
  // The body as it was sent: the library would otherwise ask for a compressed one.
  if (!headers.count("Accept-Encoding")) headers.emplace("Accept-Encoding", "identity");

  HttpReply reply;
  bool refused_status = false;
  auto on_reply = [&](const httplib::Response& response) {
    reply.status = response.status;
    reply.status_line = exchange.status_line();
    if (!accept_status(response.status)) {
      refused_status = true;
      return false;
    }
    // A body announced longer than the cap is refused before any of it is read.
    if (response.has_header("Content-Length")) {
      const std::string length = response.get_header_value("Content-Length");
      uint64_t announced = 0;
      const auto [end, error] =
          std::from_chars(length.data(), length.data() + length.size(), announced);
      if (error == std::errc::result_out_of_range ||
          (error == std::errc() && end == length.data() + length.size() &&
           announced > limits.max_body)) {
        return exchange.fail(exchange.too_long_text());
      }
    }
    return true;
  };
  auto on_body = [&](const char* data, size_t size) {
    exchange.body_received += size;
    if (exchange.body_received > limits.max_body) return exchange.fail(exchange.too_long_text());
    if (SteadyClock::now() > exchange.deadline) return exchange.fail(exchange.deadline_text());
    if (!sink(std::string_view(data, size))) return exchange.fail("stopped by the receiver");
    return true;
  };

  BoundedClient client(request, exchange);
  httplib::Result result = client.Get(request.path, headers, on_reply, on_body);
  if (refused_status) {
    if (reply.status_line.empty()) return Error{"error"};
    return Error{reply.status_line};
  }
  if (exchange.failure) return Error{*exchange.failure};
  if (result && result.error() == httplib::Error::Success) {
    // A reply without a body (204, 304) never reaches the handler above.
    reply.status = result->status;
    reply.status_line = exchange.status_line();
    if (!accept_status(reply.status)) {
      return Error{reply.status_line.empty() ? std::string("error") : reply.status_line};
    }
    return reply;
  }
  // The library could not read what arrived: no whole head, or a body cut short, is no reply
  // at all; a head it could not take is reported by its first line, as a refused status is.
  if (!exchange.head_complete || reply.status != 0) return Error{"bad reply"};
  const std::string line = exchange.status_line();
  if (line.empty()) return Error{"error"};
  return Error{line};
}

}  // namespace orv
