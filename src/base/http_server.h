// The part every HTTP server of the program shares (the remote web server, the backup show
// server, the BPM link's server): the accepting loop, the connection slots, and the reading of
// each request's head, around cpp-httplib, which parses the head and writes the reply.
//
// The library bounds each header line but not their number, their total or the time they take,
// and it serves every connection it accepts: one client could hold memory without end and, by
// dripping, every connection slot. So this layer accepts the connections itself, gives each
// client address a share of the slots, lets the connection whose head has waited longest give
// its slot up to a newer one when they are all taken, reads each request head to its end within
// a size and a deadline, and only then hands the connection, head first, to the library. It also
// routes what the library would refuse outright (a method outside its list, a target with a second
// "?"): the library is shown a request line it accepts, and the handler sees the method and target
// as sent.
#pragma once

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv {

struct HttpServeOptions {
  // A request's line and headers: at most this many bytes, all in within this long of the first
  // wait for them. A longer head is answered 431 and the connection closed.
  size_t max_head = 16 * 1024;
  std::chrono::milliseconds head_deadline{10000};
  // Each wait for more of a body, and for the client to take each part of a reply.
  std::chrono::milliseconds read_limit{5000};
  std::chrono::milliseconds write_limit{5000};
  // Requests served on one connection (1: it closes after its reply), and how long a kept-alive
  // connection may wait for its next request.
  size_t max_requests = 1;
  std::chrono::milliseconds idle_limit{5000};
  // Connections served at once, each on a thread of its own named `thread_name`; 0: one at a
  // time on the accepting thread.
  uint32_t max_connections = 0;
  std::string thread_name;
  // The share of max_connections one client address may hold; 0: no share.
  uint32_t per_address = 0;
  // How long a connection waiting for its request head keeps its slot against newcomers of
  // addresses that hold as many slots as its own or more (see HttpSlotTable).
  std::chrono::milliseconds head_grace{1000};
  // Request bytes left unread are read away up to this much before a connection closes, so the
  // close does not reset the connection under a reply still on its way.
  size_t max_discarded_on_close = size_t{1} << 20;
};

// The request as its client sent it; the library is handed a request line it accepts.
struct HttpRawRequest {
  std::string_view method;
  std::string_view target;
  std::string_view head;  // the request line and headers, without the blank line after them
};

// The connection slots of one server: the connections served at once, in all and per client
// address, and which of them wait for a request head (still arriving, or the next one on a
// kept-alive connection). Only such a connection ever gives its slot up, and its socket is shut
// down so that its thread finds the client gone; a request that has arrived whole is served.
//
// A new connection that finds its address's share taken takes the slot of that address's
// connection that has waited longest. One that finds every slot taken takes the slot of the
// connection that has waited longest for its head once past the grace (a client dripping its
// head, or idle between requests); failing that, of one still within its grace from the address
// that holds the most slots, when that address holds more than the newcomer's; failing that, of
// the newcomer's own address. So clients that connect and send nothing, however fast they come
// back, take slots from each other and never from a client of an address holding fewer that
// sends its request within the grace; and clients that drip their heads from however many
// addresses hold slots only until newer clients come.
class HttpSlotTable {
 public:
  using Clock = std::chrono::steady_clock;
  explicit HttpSlotTable(const HttpServeOptions& options);

  // A slot for a new connection on `fd` from `address`, its head awaited from `now`; nothing
  // when none may be given up for it.
  std::optional<uint64_t> take(const std::string& address, int fd, Clock::time_point now);
  // The connection waits for a request head from `now`.
  void head_awaited(uint64_t id, Clock::time_point now);
  // The head has arrived (or the connection ends): the slot is no longer given up. False when it
  // was given up already.
  bool head_done(uint64_t id);
  // After the connection's socket has closed.
  void give_back(uint64_t id);

 private:
  struct Entry {
    std::string address;
    int fd = -1;
    std::optional<Clock::time_point> waiting;  // since when it waits for a head
    bool evicted = false;
  };
  using Entries = std::map<uint64_t, Entry>;

  void release(const std::string& address);
  uint32_t held_by(const std::string& address) const;
  // The waiting connection that gives its slot up to a newcomer from `address`, or end().
  Entries::iterator victim_for_share(const std::string& address);
  Entries::iterator victim_for_room(const std::string& address, Clock::time_point now);
  void evict(Entries::iterator victim);

  std::mutex mutex_;
  uint32_t limit_;
  uint32_t share_;
  Clock::duration grace_;
  uint32_t used_ = 0;
  uint64_t next_id_ = 1;
  Entries entries_;
  std::unordered_map<std::string, uint32_t> by_address_;
};

// One accepted connection as the library reads and writes it: reads go through a buffer that
// outlives each request (pipelined requests are not lost), every wait is bounded and gives way
// when the server stops, and a client that has gone raises no SIGPIPE.
class HttpConnection final : public httplib::Stream {
 public:
  HttpConnection(int fd, const HttpServeOptions& options,
                 const std::function<bool()>& keep_serving);

  // The connection whose request is being handled on this thread, for a handler that must
  // shape how its reply is written; null outside a handler.
  static HttpConnection* current();

  // The reply's head goes out without its Content-Type line (the library always writes one).
  void omit_content_type() { omit_content_type_ = true; }

  // The slot `id` of `table` is this connection's: its waits for a request head are told there,
  // and a connection whose slot was given up meanwhile serves no further request.
  void hold_slot(HttpSlotTable* table, uint64_t id) { slot_ = {table, id}; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

 private:
  friend class HttpRequestRunner;
  enum class Head { Read, TooLarge, Gone };
  // Reads until the buffer holds a whole head, within the limits; its length then.
  Head read_head(size_t& length);
  // Whether the next request begins within the idle limit.
  bool wait_next_request();
  bool has_buffered() const { return begin_ < buffer_.size(); }
  bool wait(short events, std::chrono::milliseconds limit) const;
  ssize_t write_head_part(const char* ptr, size_t size);
  bool send_all(std::string_view bytes);

  struct SlotHeld {
    HttpSlotTable* table = nullptr;
    uint64_t id = 0;
  };

  int fd_;
  SlotHeld slot_;
  const HttpServeOptions& options_;
  const std::function<bool()>& keep_serving_;
  std::string buffer_;
  size_t begin_ = 0;
  bool omit_content_type_ = false;
  bool head_written_ = false;
  std::string reply_head_;
};

// What the library does with the requests of one connection. Subclasses install their handlers
// (a pre-routing handler sees the raw target in req.target and the raw method in req.method).
class HttpRequestRunner : public httplib::Server {
 public:
  // Serves the connection's requests until it closes, idles, sends a body on a kept-alive
  // connection, reaches max_requests, or keep_serving() turns false. Never throws.
  void run(HttpConnection& connection, const HttpServeOptions& options,
           const std::function<bool()>& keep_serving);
  // The library writes a streamed reply only while it believes it has a listening socket.
  void attach(int listener) { svr_sock_ = listener; }

 protected:
  // Before routing, with the request as the library read it and as the client sent it.
  virtual void prepare(httplib::Request& req, const HttpRawRequest& raw);
};

// Makes a runner. The library's server constructor ignores SIGPIPE for the whole process; every
// send of ours says MSG_NOSIGNAL, so the process keeps the disposition it had.
template <class Runner, class... Args>
std::shared_ptr<Runner> make_http_runner(Args&&... args);

// The runners of one server: `serving` for a connection with a slot; `when_full`, on the
// accepting thread within 1 s, when every slot or the client's share is taken and no connection
// can give its slot up (none: the connection is closed at once); `without_thread` when no thread
// could be started for it.
struct HttpRunners {
  std::shared_ptr<HttpRequestRunner> serving;
  std::shared_ptr<HttpRequestRunner> when_full;
  std::shared_ptr<HttpRequestRunner> without_thread;
};

// Accepts on `listener` and serves until keep_serving() turns false; connections still open end
// at their next look at it. Returns without closing the listener.
//
// With max_connections, a new connection that finds its address's share or every slot taken
// takes the slot of a connection waiting for its request head by the rules of HttpSlotTable;
// that connection is closed unanswered. A request whose head has arrived whole keeps its slot
// until its reply is written.
void serve_http(int listener, const HttpServeOptions& options, const HttpRunners& runners,
                const std::function<bool()>& keep_serving);

// A request line the library accepts for one it would refuse; nothing when the line is not
// three words (the library then answers 400 itself).
struct HttpLineRewrite {
  std::string line;
  std::string_view method;
  std::string_view target;
};
std::optional<HttpLineRewrite> rewrite_request_line(std::string_view line);

// ------------------------------------------------ implementation of the template

// Puts SIGPIPE's disposition back as it was when made.
class KeepSigpipeDisposition {
 public:
  KeepSigpipeDisposition();
  ~KeepSigpipeDisposition();
  KeepSigpipeDisposition(const KeepSigpipeDisposition&) = delete;
  KeepSigpipeDisposition& operator=(const KeepSigpipeDisposition&) = delete;

 private:
  struct sigaction before_ {};
};

template <class Runner, class... Args>
std::shared_ptr<Runner> make_http_runner(Args&&... args) {
  KeepSigpipeDisposition keep;
  return std::make_shared<Runner>(std::forward<Args>(args)...);
}

}  // namespace orv
