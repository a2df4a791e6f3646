#include "base/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/os.h"
#include "base/socket_io.h"
#include "base/text.h"

namespace orv {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices this long, so that a server that stops is noticed at once.
constexpr milliseconds kStopCheck{50};
// The accepting loop looks at its stop condition this often.
constexpr milliseconds kAcceptSlice{200};
// What a connection that finds no free slot may take of the accepting thread.
constexpr milliseconds kFullLimit{1000};
constexpr size_t kReadSize = 16384;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

thread_local HttpConnection* g_current_connection = nullptr;

// The methods the library parses; any other is shown to it as GET.
bool library_knows(std::string_view method) {
  static constexpr std::string_view kMethods[] = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                  "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
}

void send_head_too_large(int fd) {
  static constexpr std::string_view kReply =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\n"
      "Content-Length: 22\r\nConnection: close\r\n\r\nrequest head too large";
  std::string_view rest = kReply;
  while (!rest.empty() && wait_for_socket(fd, POLLOUT, kFullLimit)) {
    const ssize_t n = send_some(fd, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

HttpSlotTable::HttpSlotTable(const HttpServeOptions& options)
    : limit_(options.max_connections), share_(options.per_address), grace_(options.head_grace) {}

std::optional<uint64_t> HttpSlotTable::take(const std::string& address, int fd,
                                            Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (share_ != 0 && held_by(address) >= share_) {
    const auto victim = victim_for_share(address);
    if (victim == entries_.end()) return std::nullopt;
    evict(victim);
  }
  if (used_ >= limit_) {
    const auto victim = victim_for_room(address, now);
    if (victim == entries_.end()) return std::nullopt;
    evict(victim);
  }
  ++by_address_[address];
  ++used_;
  const uint64_t id = next_id_++;
  entries_.emplace(id, Entry{address, fd, now, false});
  return id;
}

void HttpSlotTable::head_awaited(uint64_t id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(id); it != entries_.end()) it->second.waiting = now;
}

bool HttpSlotTable::head_done(uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  it->second.waiting.reset();
  return !it->second.evicted;
}

void HttpSlotTable::give_back(uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (!it->second.evicted) release(it->second.address);
  entries_.erase(it);
}

void HttpSlotTable::release(const std::string& address) {
  --used_;
  const auto it = by_address_.find(address);
  if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
}

uint32_t HttpSlotTable::held_by(const std::string& address) const {
  const auto it = by_address_.find(address);
  return it == by_address_.end() ? 0 : it->second;
}

// The caller holds the mutex in these. Waits compare by their start, then by the order of the
// connections; an entry not waiting never has its socket touched, so its thread may close it.
HttpSlotTable::Entries::iterator HttpSlotTable::victim_for_share(const std::string& address) {
  auto longest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Entry& entry = it->second;
    if (entry.evicted || !entry.waiting || entry.address != address) continue;
    if (longest == entries_.end() || *entry.waiting < *longest->second.waiting) longest = it;
  }
  return longest;
}

HttpSlotTable::Entries::iterator HttpSlotTable::victim_for_room(const std::string& address,
                                                                Clock::time_point now) {
  // Past its grace, any connection still waiting may go, the one waiting longest first.
  auto longest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Entry& entry = it->second;
    if (entry.evicted || !entry.waiting || now - *entry.waiting < grace_) continue;
    if (longest == entries_.end() || *entry.waiting < *longest->second.waiting) longest = it;
  }
  if (longest != entries_.end()) return longest;
  // Within their grace, only the connections of the address holding the most slots, when it
  // holds more than the newcomer's: clients that never send their request make room for each
  // other, not at the cost of one of another address that is about to.
  const uint32_t newcomer_holds = held_by(address);
  auto chosen = entries_.end();
  uint32_t chosen_holds = newcomer_holds;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Entry& entry = it->second;
    if (entry.evicted || !entry.waiting) continue;
    const uint32_t holds = held_by(entry.address);
    if (holds <= newcomer_holds) continue;
    if (chosen == entries_.end() || holds > chosen_holds ||
        (holds == chosen_holds && *entry.waiting < *chosen->second.waiting)) {
      chosen = it;
      chosen_holds = holds;
    }
  }
  if (chosen != entries_.end()) return chosen;
  // Last, one of the newcomer's own address, as when its share is taken.
  return victim_for_share(address);
}

void HttpSlotTable::evict(Entries::iterator victim) {
  Entry& entry = victim->second;
  entry.evicted = true;
  entry.waiting.reset();
  ::shutdown(entry.fd, SHUT_RDWR);
  release(entry.address);
}

namespace {

// A connection served on the accepting thread, within short limits.
void serve_here(const std::shared_ptr<HttpRequestRunner>& runner, int fd,
                const HttpServeOptions& options, const std::function<bool()>& keep_serving) {
  if (!runner) {
    ::close(fd);
    return;
  }
  HttpServeOptions brief = options;
  brief.head_deadline = std::min(options.head_deadline, kFullLimit);
  brief.read_limit = std::min(options.read_limit, kFullLimit);
  brief.write_limit = std::min(options.write_limit, kFullLimit);
  brief.max_requests = 1;
  {
    HttpConnection connection(fd, brief, keep_serving);
    runner->run(connection, brief, keep_serving);
  }
  close_after_reply(fd, brief.max_discarded_on_close);
}

}  // namespace

KeepSigpipeDisposition::KeepSigpipeDisposition() {
  ::sigaction(SIGPIPE, nullptr, &before_);
}
KeepSigpipeDisposition::~KeepSigpipeDisposition() {
  ::sigaction(SIGPIPE, &before_, nullptr);
}

std::optional<HttpLineRewrite> rewrite_request_line(std::string_view line) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  HttpLineRewrite rewrite;
  rewrite.method = line.substr(0, first);
  rewrite.target = line.substr(first + 1, second - first - 1);
  // The target goes to the handler as it was sent; the library, which would refuse a second
  // "?" or a long one, sees the root.
  rewrite.line = library_knows(rewrite.method) ? std::string(rewrite.method) : "GET";
  rewrite.line += " / ";
  rewrite.line += line.substr(second + 1);
  return rewrite;
}

// ------------------------------------------------ the connection

HttpConnection::HttpConnection(int fd, const HttpServeOptions& options,
                               const std::function<bool()>& keep_serving)
    : fd_(fd), options_(options), keep_serving_(keep_serving) {}

HttpConnection* HttpConnection::current() {
  return g_current_connection;
}

bool HttpConnection::wait(short events, milliseconds limit) const {
  const auto until = SteadyClock::now() + limit;
  while (keep_serving_()) {
    const auto left = std::chrono::ceil<milliseconds>(until - SteadyClock::now());
    if (left.count() <= 0) return false;
    if (wait_for_socket(fd_, events, std::min(left, kStopCheck))) return true;
  }
  return false;
}

bool HttpConnection::is_readable() const {
  return has_buffered() || wait(POLLIN, options_.read_limit);
}

bool HttpConnection::is_writable() const {
  return wait(POLLOUT, options_.write_limit);
}

ssize_t HttpConnection::read(char* ptr, size_t size) {
  if (!has_buffered()) {
    if (!wait(POLLIN, options_.read_limit)) return -1;
    buffer_.resize(kReadSize);
    const ssize_t n = recv_some(fd_, buffer_.data(), buffer_.size());
    buffer_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    begin_ = 0;
    if (n <= 0) return n;
  }
  const size_t count = std::min(size, buffer_.size() - begin_);
  std::memcpy(ptr, buffer_.data() + begin_, count);
  begin_ += count;
  return static_cast<ssize_t>(count);
}

HttpConnection::Head HttpConnection::read_head(size_t& length) {
  // What earlier requests left unread is kept; what they read is let go.
  buffer_.erase(0, begin_);
  begin_ = 0;
  const auto deadline = SteadyClock::now() + options_.head_deadline;
  size_t scan = 0;
  for (;;) {
    const size_t end = buffer_.find(kHeadEnd, scan);
    if (end != std::string::npos) {
      if (end + kHeadEnd.size() > options_.max_head) return Head::TooLarge;
      length = end + kHeadEnd.size();
      return Head::Read;
    }
    if (buffer_.size() > options_.max_head) return Head::TooLarge;
    scan = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
    const auto left = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0 || !wait(POLLIN, left)) return Head::Gone;
    const size_t have = buffer_.size();
    buffer_.resize(have + kReadSize);
    const ssize_t n = recv_some(fd_, buffer_.data() + have, kReadSize);
    buffer_.resize(have + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n <= 0) return Head::Gone;
  }
}

bool HttpConnection::wait_next_request() {
  return has_buffered() || wait(POLLIN, options_.idle_limit);
}

ssize_t HttpConnection::write(const char* ptr, size_t size) {
  if (omit_content_type_ && !head_written_) return write_head_part(ptr, size);
  if (!is_writable()) return -1;
  return send_some(fd_, ptr, size);
}

// Gathers the reply's head, then sends it without its Content-Type line.
ssize_t HttpConnection::write_head_part(const char* ptr, size_t size) {
  reply_head_.append(ptr, size);
  const size_t end = reply_head_.find(kHeadEnd);
  if (end == std::string::npos) return static_cast<ssize_t>(size);
  head_written_ = true;
  std::string out;
  size_t at = 0;
  while (at < end + 2) {
    const size_t line_end = reply_head_.find("\r\n", at) + 2;
    const std::string_view line(reply_head_.data() + at, line_end - at);
    if (!ascii_lower(line).starts_with("content-type:")) out += line;
    at = line_end;
  }
  out.append(reply_head_, end + 2);
  if (!send_all(out)) return -1;
  return static_cast<ssize_t>(size);
}

bool HttpConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!is_writable()) return false;
    const ssize_t n = send_some(fd_, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void HttpConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
  peer_address_text(fd_, ip, port);
}

void HttpConnection::get_local_ip_and_port(std::string& ip, int& port) const {
  local_address_text(fd_, ip, port);
}

// ------------------------------------------------ the requests of one connection

void HttpRequestRunner::prepare(httplib::Request&, const HttpRawRequest&) {}

void HttpRequestRunner::run(HttpConnection& connection, const HttpServeOptions& options,
                            const std::function<bool()>& keep_serving) {
  struct Current {
    explicit Current(HttpConnection& c) { g_current_connection = &c; }
    ~Current() { g_current_connection = nullptr; }
  } current(connection);
  try {
    for (size_t count = 0; count < options.max_requests; ++count) {
      if (count > 0) {
        if (connection.slot_.table != nullptr)
          connection.slot_.table->head_awaited(connection.slot_.id, SteadyClock::now());
        if (!connection.wait_next_request()) break;
      }
      if (!keep_serving()) break;
      size_t length = 0;
      const HttpConnection::Head head = connection.read_head(length);
      if (head == HttpConnection::Head::TooLarge) {
        send_head_too_large(connection.socket());
        break;
      }
      if (head == HttpConnection::Head::Gone) break;
      // A connection that gave its slot up to a newer one is not served.
      if (connection.slot_.table != nullptr &&
          !connection.slot_.table->head_done(connection.slot_.id)) {
        break;
      }

      const std::string raw_head = connection.buffer_.substr(0, length - kHeadEnd.size());
      const std::string_view line = std::string_view(raw_head).substr(0, raw_head.find("\r\n"));
      const std::optional<HttpLineRewrite> rewrite = rewrite_request_line(line);
      HttpRawRequest raw{{}, {}, raw_head};
      if (rewrite) {
        raw.method = rewrite->method;
        raw.target = rewrite->target;
        connection.buffer_.replace(0, line.size(), rewrite->line);
      }
      connection.omit_content_type_ = false;
      connection.head_written_ = false;
      connection.reply_head_.clear();

      const bool last = count + 1 == options.max_requests || !keep_serving();
      bool body_closes = false;
      bool closed = false;
      const bool ok = process_request(connection, last, closed, [&](httplib::Request& req) {
        if (rewrite) {
          req.method = std::string(raw.method);
          req.target = std::string(raw.target);
        }
        // A body read by nobody leaves the connection unable to carry another request.
        if (options.max_requests > 1 &&
            (req.has_header("Transfer-Encoding") ||
             (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0"))) {
          body_closes = true;
          req.headers.erase("Connection");
          req.headers.emplace("Connection", "close");
        }
        // Whole replies as built, never ranges of them or recompressed.
        req.ranges.clear();
        req.headers.erase("Accept-Encoding");
        prepare(req, raw);
      });
      if (!ok || closed || body_closes || last) break;
    }
  } catch (...) {
  }
}

// ------------------------------------------------ accepting

void serve_http(int listener, const HttpServeOptions& options, const HttpRunners& runners,
                const std::function<bool()>& keep_serving) {
  for (const auto& runner : {runners.serving, runners.when_full, runners.without_thread}) {
    if (runner) runner->attach(listener);
  }
  auto slots = std::make_shared<HttpSlotTable>(options);
  while (keep_serving()) {
    if (!wait_for_socket(listener, POLLIN, kAcceptSlice)) continue;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    const int fd =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: the pending connection stays queued, so wait a moment
      // rather than spin on it. Any other failure concerns that one connection only.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      continue;
    }
    // The library writes a reply's head and body in separate sends; without this the body
    // would wait for the client's delayed acknowledgement of the head (about 40 ms).
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    if (options.max_connections == 0) {
      {
        HttpConnection connection(fd, options, keep_serving);
        runners.serving->run(connection, options, keep_serving);
      }
      close_after_reply(fd, options.max_discarded_on_close);
      continue;
    }
    std::string address;
    int port = 0;
    socket_address_text(peer, address, port);
    const std::optional<uint64_t> slot = slots->take(address, fd, SteadyClock::now());
    if (!slot) {
      serve_here(runners.when_full, fd, options, keep_serving);
      continue;
    }
    const bool started =
        os::start_thread(options.thread_name,
                         [runner = runners.serving, slots, id = *slot, fd, options, keep_serving] {
                           {
                             HttpConnection connection(fd, options, keep_serving);
                             connection.hold_slot(slots.get(), id);
                             runner->run(connection, options, keep_serving);
                           }
                           // From here on the table never touches the socket, which may then be
                           // closed.
                           (void)slots->head_done(id);
                           close_after_reply(fd, options.max_discarded_on_close);
                           slots->give_back(id);
                         });
    if (!started) {
      (void)slots->head_done(*slot);
      slots->give_back(*slot);
      serve_here(runners.without_thread, fd, options, keep_serving);
    }
  }
}

}  // namespace orv
