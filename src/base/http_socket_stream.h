// The part every HTTP server of the program shares when it hands the HTTP library a connection
// it accepted itself: writes that wait until the socket takes more, and the addresses. Each
// server says how long a read may wait (and reads its own way); the library then parses the
// request and writes the reply. Header only: it compiles with the library's defines of the
// subsystem that includes it.
#pragma once

#include <httplib.h>

#include <string>

#include "base/socket_io.h"

namespace orv {

class SocketHttpStream : public httplib::Stream {
 public:
  explicit SocketHttpStream(int fd) : fd_(fd) {}

  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return send_some(fd_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    peer_address_text(fd_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    local_address_text(fd_, ip, port);
  }
  int socket() const override { return fd_; }

 protected:
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace orv
