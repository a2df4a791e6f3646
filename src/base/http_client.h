// One HTTP GET to a peer on the network or on this machine, through cpp-httplib's client, in
// bounded time and memory: a connect time-out, a time-out for each wait, a deadline for the
// whole exchange, a cap on the reply's head and one on its body, each ending the exchange as soon
// as it is passed. The body is handed over piece by piece as it arrives, so a caller decides
// where it goes (memory, a file) and never has to hold more than it chose to.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace orv {

struct HttpGetLimits {
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds wait_timeout{10000};  // each wait to send or receive
  std::chrono::milliseconds deadline{30000};      // the whole exchange, connect included
  uint64_t max_body = uint64_t{64} << 20;
};
// The status line and headers may take this much on top of the body.
inline constexpr uint64_t kHttpHeadRoom = 64 * 1024;

struct HttpGetRequest {
  std::string address;  // an IPv4 or IPv6 address (no brackets), never a name
  uint16_t port = 0;
  std::string path;  // sent as it is: path and query
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpReply {
  int status = 0;
  // The reply's first line as it arrived, without its line end (invalid UTF-8 replaced).
  std::string status_line;
};

// Receives the body in pieces; false stops the exchange ("stopped by the receiver").
using HttpBodySink = std::function<bool(std::string_view piece)>;

// Which status counts as success is the caller's: the body of every reply goes to `sink`, unless
// `accept_status` refuses the status first (the failure text is then the status line, or
// "error" when it is empty). Failure texts: "connection timed out", the system's error text of a
// failed connect, send or receive (a wait longer than wait_timeout gives the text of EAGAIN),
// "download not complete after <deadline>", "reply longer than <max_body> bytes", "bad reply"
// (the connection ended before a whole reply), "stopped by the receiver".
Result<HttpReply> http_get(const HttpGetRequest& request, const HttpGetLimits& limits,
                           const std::function<bool(int status)>& accept_status,
                           const HttpBodySink& sink);

// "10 s" for whole seconds, else "250 ms".
std::string duration_text(std::chrono::milliseconds d);

}  // namespace orv
