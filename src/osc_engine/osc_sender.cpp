#include "osc_engine/osc_sender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "base/os.h"
#include "base/text.h"
#include "osc_engine/osc_codec.h"

namespace orv {

// The listeners' consumer flags live with the sender, the first part of the engine to run.
std::atomic<bool> osc_forward_on{false};
std::atomic<bool> osc_record_on{false};
std::atomic<bool> resolume_tracking_on{false};
std::atomic<bool> echo_probe_active{false};

// Direct sends of the time sources (send_osc_now, at the end of this file) that the sender
// thread has yet to count into the statistics.
namespace {
bool direct_sends_waiting();
void count_direct_sends();
void publish_direct_lane(int fd, OscSendChannel* channel);
}  // namespace

// ---------------------------------------------------------------- channel

bool OscSendChannel::queue(OscOutMsg msg) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    msgs_.push_back(std::move(msg));
    backlog_.fetch_add(1);
    wake = std::exchange(receiver_idle_, false);
  }
  if (wake) ready_.notify_one();
  return true;
}

bool OscSendChannel::queue_message(std::string_view host, uint16_t port, std::string_view address,
                                   std::span<const OscArg> args, size_t size) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (spare_.empty()) {
      msgs_.emplace_back();
    } else {
      msgs_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
    OscOutMsg& msg = msgs_.back();
    msg.host.assign(host);
    msg.port = port;
    msg.packet.resize(size);
    (void)encode_osc_message(address, args, msg.packet);
    backlog_.fetch_add(1);
    wake = std::exchange(receiver_idle_, false);
  }
  if (wake) ready_.notify_one();
  return true;
}

void OscSendChannel::post_answer(NameAnswer answer) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
    wake = std::exchange(receiver_idle_, false);
  }
  if (wake) ready_.notify_one();
}

void OscSendChannel::take(std::vector<NameAnswer>& answers, std::vector<OscOutMsg>& msgs,
                          std::vector<OscOutMsg>& spare) {
  std::unique_lock lock(mutex_);
  while (msgs_.empty() && answers_.empty()) {
    receiver_idle_ = true;
    const auto waited = ready_.wait_for(lock, kDirectSendsCountedEvery);
    if (waited == std::cv_status::timeout && direct_sends_waiting()) break;
  }
  receiver_idle_ = false;
  // Swapped, never copied: the lock is held for as long as a few pointers take to move, and
  // every list keeps its capacity.
  answers.swap(answers_);
  msgs.swap(msgs_);
  if (spare_.empty()) spare_.swap(spare);
}

void OscSendChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

// ---------------------------------------------------------------- own-send log

std::optional<double> own_send_value(std::span<const OscArg> args) {
  if (args.empty()) return std::nullopt;
  const auto& v = args.front().value;
  switch (args.front().kind()) {
    case OscArg::Kind::Int:
      return static_cast<double>(std::get<int32_t>(v));
    case OscArg::Kind::Float: {
      const float f = std::get<float>(v);
      return std::isfinite(f) ? static_cast<double>(f) : 0.0;
    }
    case OscArg::Kind::Bool:
      return std::get<bool>(v) ? 1.0 : 0.0;
    case OscArg::Kind::Str:
      break;
  }
  return std::nullopt;
}

void OwnSendLog::note(std::optional<double> value, std::string address, SteadyTime now) {
  std::lock_guard lock(mutex_);
  while (!entries_.empty() && now - entries_.front().at > kMaxAge) entries_.pop_front();
  entries_.push_back(OwnSendEntry{value, std::move(address), now});
  while (entries_.size() > kMaxEntries) entries_.pop_front();
}

void OwnSendLog::visit(const std::function<bool(const OwnSendEntry&)>& visit) const {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!visit(*it)) break;
  }
}

namespace {

OwnSendLog& own_send_log() {
  static auto* log = new OwnSendLog();  // never destroyed: sending threads outlive main()
  return *log;
}

}  // namespace

void visit_own_send_log(const std::function<bool(const OwnSendEntry&)>& visit) {
  own_send_log().visit(visit);
}

// ---------------------------------------------------------------- send errors

bool send_error_is_retryable(int error_code) {
  return error_code == EAGAIN || error_code == EWOULDBLOCK || error_code == EINTR ||
         error_code == ENOBUFS;
}

std::string send_error_kind(int error_code) {
  switch (error_code) {
    case EACCES:
    case EPERM:
      return "permission";
    case EHOSTUNREACH:
      return "host_unreachable";
    case ENETUNREACH:
    case ENETDOWN:
      return "network_unreachable";
    case EADDRNOTAVAIL:
      return "addr_not_available";
    default:
      return "other";
  }
}

std::string os_error_text(int error_code) {
  return errno_text(error_code) + " (os error " + std::to_string(error_code) + ")";
}

int send_with_retries(const std::function<int()>& attempt,
                      const std::function<void(std::chrono::milliseconds)>& pause) {
  constexpr int kRetries = 6;
  constexpr auto kLongestPause = std::chrono::milliseconds(16);
  auto wait = std::chrono::milliseconds(1);
  int error = attempt();
  for (int retry = 0; error != 0 && send_error_is_retryable(error) && retry < kRetries; ++retry) {
    pause(wait);
    wait = std::min(wait * 2, kLongestPause);
    error = attempt();
  }
  return error;
}

// ---------------------------------------------------------------- host names

std::optional<in_addr> system_resolve_ipv4(const std::string& host) {
  if (host.find('\0') != std::string::npos) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  std::optional<in_addr> found;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      found = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
      break;
    }
  }
  ::freeaddrinfo(list);
  return found;
}

namespace {

std::mutex resolver_mutex;
OscNameResolver custom_resolver;

std::optional<in_addr> resolve_name(const std::string& host) {
  OscNameResolver resolver;
  {
    std::lock_guard lock(resolver_mutex);
    resolver = custom_resolver;
  }
  return resolver ? resolver(host) : system_resolve_ipv4(host);
}

}  // namespace

void set_osc_name_resolver(OscNameResolver resolver) {
  std::lock_guard lock(resolver_mutex);
  custom_resolver = std::move(resolver);
}

NameCache::Lookup NameCache::lookup(const std::string& host, SteadyTime now) {
  Lookup out;
  auto [it, fresh_entry] = entries_.try_emplace(host);
  Entry& e = it->second;
  if (fresh_entry) {
    e.asking = true;
    out.ask = true;
    return out;
  }
  if (e.address) {
    // A stale address goes on being used while its name is looked up again.
    out.action = Lookup::Action::Use;
    out.address = *e.address;
    if (now - e.stored >= kFresh && !e.asking) {
      e.asking = true;
      out.ask = true;
    }
    return out;
  }
  if (e.asking) return out;
  if (e.failed_at && now - *e.failed_at < kFailureMemory) {
    out.action = Lookup::Action::Fail;
    return out;
  }
  e.asking = true;
  out.ask = true;
  return out;
}

void NameCache::answer(const std::string& host, std::optional<in_addr> address, SteadyTime now) {
  Entry& e = entries_[host];
  e.asking = false;
  if (address) {
    e.address = address;
    e.stored = now;
    e.failed_at.reset();
  } else if (e.address) {
    // The last good address stays in use for as long as the name cannot be resolved.
    e.stored = now;
  } else {
    e.failed_at = now;
  }
}

namespace {

// Names waiting for a lookup, answered by up to kOscResolverThreads threads at once. The
// threads start as lookups need them and stay; each takes the oldest name asked for.
class ResolverPool {
 public:
  explicit ResolverPool(std::shared_ptr<OscSendChannel> answers) : answers_(std::move(answers)) {}

  // Called by the sender thread only, never blocks on a lookup.
  void ask(std::string host) {
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      hosts_.push_back(std::move(host));
      if (idle_ < hosts_.size() && threads_ < kOscResolverThreads) {
        ++threads_;
        start = true;
      }
    }
    ready_.notify_one();
    if (start && !os::start_thread("osc-resolve", [this] {
          // Started by the time-critical sender thread: a slow lookup must not run at its
          // priority.
          os::set_current_thread_normal_priority();
          run();
        })) {
      fail_start();
    }
  }

 private:
  void run() {
    for (;;) {
      std::string host;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [&] { return !hosts_.empty(); });
        --idle_;
        host = std::move(hosts_.front());
        hosts_.pop_front();
      }
      auto address = resolve_name(host);
      answers_->post_answer(NameAnswer{std::move(host), address});
    }
  }

  // No thread could be started. With none running, the names asked for would never be
  // answered: they fail now and are asked again later.
  void fail_start() {
    std::deque<std::string> unanswered;
    {
      std::lock_guard lock(mutex_);
      --threads_;
      if (threads_ == 0) unanswered.swap(hosts_);
    }
    for (auto& host : unanswered) answers_->post_answer(NameAnswer{std::move(host), std::nullopt});
  }

  std::shared_ptr<OscSendChannel> answers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> hosts_;
  size_t threads_ = 0;
  size_t idle_ = 0;
};

// ---------------------------------------------------------------- the sender thread

struct Destination {
  union {
    sockaddr_in6 v6;  // the largest first, so that {} clears all of it
    sockaddr_in v4;
    sockaddr any;
  } addr{};
  socklen_t length = 0;
};

std::optional<Destination> literal_destination(const std::string& host, uint16_t port) {
  if (host.find('\0') != std::string::npos) return std::nullopt;
  Destination d;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    d.addr.v4.sin_family = AF_INET;
    d.addr.v4.sin_port = htons(port);
    d.addr.v4.sin_addr = v4;
    d.length = sizeof(sockaddr_in);
    return d;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    d.addr.v6.sin6_family = AF_INET6;
    d.addr.v6.sin6_port = htons(port);
    d.addr.v6.sin6_addr = v6;
    d.length = sizeof(sockaddr_in6);
    return d;
  }
  return std::nullopt;
}

Destination ipv4_destination(in_addr address, uint16_t port) {
  Destination d;
  d.addr.v4.sin_family = AF_INET;
  d.addr.v4.sin_port = htons(port);
  d.addr.v4.sin_addr = address;
  d.length = sizeof(sockaddr_in);
  return d;
}

// One message on its way out of a round of the sender: where it goes, or that its name
// failed.
struct Outgoing {
  const OscOutMsg* msg = nullptr;
  Destination to;
  bool unresolved = false;
};

// The sender thread's state. Each round takes everything queued, routes it in order and
// sends the routed datagrams in runs of one sendmmsg call each; every datagram still gets
// its own outcome, error kind and retry schedule, in queue order.
class Sender {
 public:
  static constexpr size_t kMaxRun = 64;
  static constexpr size_t kMaxSpareSlots = 1024;

  Sender(int fd, std::shared_ptr<OscSendChannel> channel)
      : fd_(fd), channel_(std::move(channel)), resolver_(channel_) {
    headers_.resize(kMaxRun);
    vectors_.resize(kMaxRun);
  }

  void run() {
    for (;;) {
      channel_->take(answers_, batch_, spare_);
      count_direct_sends();
      // Messages that waited for a name go before newer ones: they were queued first.
      for (NameAnswer& answer : answers_) {
        names_.answer(answer.host, answer.address, std::chrono::steady_clock::now());
        auto held = waiting_.extract(answer.host);
        if (!held) continue;
        for (OscOutMsg& msg : held.mapped()) released_.push_back(std::move(msg));
      }
      answers_.clear();
      for (OscOutMsg& msg : released_) route(msg);
      for (OscOutMsg& msg : batch_) route(msg);
      send_routed();
      keep_slots(released_);
      keep_slots(batch_);
    }
  }

  // Sent messages become empty slots for later ones; beyond kMaxSpareSlots (after a burst)
  // they are freed.
  void keep_slots(std::vector<OscOutMsg>& sent) {
    for (OscOutMsg& msg : sent) {
      if (spare_.size() >= kMaxSpareSlots) break;
      // A message that went on to wait for its name left an empty shell behind.
      if (msg.packet.capacity() != 0) spare_.push_back(std::move(msg));
    }
    sent.clear();
  }

 private:
  void route(OscOutMsg& msg) {
    if (msg.host != literal_host_ || msg.port != literal_port_) {
      literal_ = literal_destination(msg.host, msg.port);
      literal_host_.assign(msg.host);
      literal_port_ = msg.port;
    }
    if (literal_) {
      out_.push_back(Outgoing{&msg, *literal_, false});
      return;
    }
    const auto look = names_.lookup(msg.host, std::chrono::steady_clock::now());
    if (look.ask) resolver_.ask(msg.host);
    switch (look.action) {
      case NameCache::Lookup::Action::Use:
        out_.push_back(Outgoing{&msg, ipv4_destination(look.address, msg.port), false});
        break;
      case NameCache::Lookup::Action::Fail:
        out_.push_back(Outgoing{&msg, {}, true});
        break;
      case NameCache::Lookup::Action::Wait:
        waiting_[msg.host].push_back(std::move(msg));
        break;
    }
  }

  void send_routed() {
    size_t i = 0;
    while (i < out_.size()) {
      if (out_[i].unresolved) {
        record(*out_[i].msg, SendFailure{"cannot resolve host " + out_[i].msg->host, "resolve"});
        ++i;
        continue;
      }
      size_t run = 0;
      while (i + run < out_.size() && !out_[i + run].unresolved && run < kMaxRun) {
        const Outgoing& o = out_[i + run];
        vectors_[run].iov_base = const_cast<uint8_t*>(o.msg->packet.data());
        vectors_[run].iov_len = o.msg->packet.size();
        msghdr& h = headers_[run].msg_hdr;
        h = msghdr{};
        h.msg_name = const_cast<sockaddr*>(&o.to.addr.any);
        h.msg_namelen = o.to.length;
        h.msg_iov = &vectors_[run];
        h.msg_iovlen = 1;
        ++run;
      }
      // The count of datagrams sent before the first one that failed; that one fails alone
      // (-1) when the call starts with it.
      const int sent = ::sendmmsg(fd_, headers_.data(), static_cast<unsigned>(run), 0);
      if (sent > 0) {
        for (int k = 0; k < sent; ++k) record(*out_[i + static_cast<size_t>(k)].msg, std::nullopt);
        i += static_cast<size_t>(sent);
        continue;
      }
      record(*out_[i].msg, retry(out_[i], errno));
      ++i;
    }
    channel_->finished(out_.size());
    out_.clear();
  }

  // The rest of the retry schedule of a datagram whose first attempt failed with `error`.
  SendOutcome retry(const Outgoing& o, int first_error) {
    bool first = true;
    const int error = send_with_retries(
        [&] {
          if (std::exchange(first, false)) return first_error;
          const ssize_t n = ::sendto(fd_, o.msg->packet.data(), o.msg->packet.size(), 0,
                                     &o.to.addr.any, o.to.length);
          return n < 0 ? errno : 0;
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    if (error == 0) return std::nullopt;
    return SendFailure{os_error_text(error), send_error_kind(error)};
  }

  void record(const OscOutMsg& msg, const SendOutcome& outcome) {
    // The target key, built in a buffer that is kept: no allocation per datagram.
    key_.assign(msg.host);
    key_ += ':';
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, msg.port).ptr;
    key_.append(digits, end);
    record_send_outcome(key_, outcome);
  }

  int fd_;
  std::shared_ptr<OscSendChannel> channel_;
  ResolverPool resolver_;
  NameCache names_;
  // Messages to names that are being looked up, in the order they came.
  std::unordered_map<std::string, std::deque<OscOutMsg>> waiting_;

  std::vector<NameAnswer> answers_;
  std::vector<OscOutMsg> batch_;
  std::vector<OscOutMsg> released_;
  std::vector<OscOutMsg> spare_;
  std::vector<Outgoing> out_;
  std::vector<mmsghdr> headers_;
  std::vector<iovec> vectors_;
  std::string key_;
  // The last host routed and whether it was an address literal, so that a run of messages
  // to one target parses its address once.
  std::string literal_host_;
  uint16_t literal_port_ = 0;
  std::optional<Destination> literal_;
};

std::mutex sender_slot_mutex;
std::optional<OscSenderHandle> sender_slot;
// The slot's handle once the sender runs (it is never replaced), readable without the lock: a
// time source queueing a message never waits for a thread that is starting the sender.
std::atomic<const OscSenderHandle*> sender_ready{nullptr};

}  // namespace

Result<OscSenderHandle> ensure_osc_sender() {
  if (const OscSenderHandle* ready = sender_ready.load(std::memory_order_acquire)) return *ready;
  std::lock_guard lock(sender_slot_mutex);
  if (sender_slot) return *sender_slot;

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{"bind send socket: " + os_error_text(errno)};
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    const int error = errno;
    ::close(fd);
    return Error{"bind send socket: " + os_error_text(error)};
  }
  const int on = 1;
  const int send_buffer = 1048576;
  (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);

  auto channel = std::make_shared<OscSendChannel>();
  // Thread creation fails only for want of resources, which the system reports as EAGAIN.
  if (!os::start_thread("osc-send", [fd, channel] {
        os::set_current_thread_time_critical();
        Sender sender(fd, channel);
        sender.run();
        channel->close();
        ::close(fd);
      })) {
    ::close(fd);
    return Error{"cannot start OSC sender: " + os_error_text(EAGAIN)};
  }
  sender_slot = channel;
  sender_ready.store(&*sender_slot, std::memory_order_release);
  publish_direct_lane(fd, channel.get());
  return channel;
}

Result<size_t> send_osc(std::string_view host, uint16_t port, std::string_view address,
                        std::span<const OscArg> args) {
  const std::string_view trimmed = trim_white_space(host);
  if (trimmed.empty()) return Error{"empty OSC host"};
  if (port == 0) return Error{"OSC port 0 is not valid"};
  if (address.empty() || address.front() != '/') {
    return Error{"OSC address must start with '/': " + std::string(address)};
  }

  const size_t size = osc_message_size(address, args);

  // The recorder tells the echoes of our own messages from the user's actions by this log;
  // transport messages stream continuously and are never confused with an action.
  if (osc_record_on.load(std::memory_order_relaxed) &&
      address.find("/transport/") == std::string_view::npos) {
    own_send_log().note(own_send_value(args), ascii_lower(address),
                        std::chrono::steady_clock::now());
  }

  auto sender = ensure_osc_sender();
  if (!sender) return Error{sender.error()};
  if (!(*sender)->queue_message(trimmed, port, address, args, size)) {
    return Error{"OSC sender stopped"};
  }
  return size;
}

// ---------------------------------------------------------------- direct sends of the time sources

namespace {

// The sender's socket and inbox, published once the sender exists.
struct DirectLane {
  int fd = -1;
  OscSendChannel* channel = nullptr;
};
std::atomic<DirectLane*> g_direct_lane{nullptr};

void publish_direct_lane(int fd, OscSendChannel* channel) {
  // Never freed: the sender and its socket live until the process ends.
  g_direct_lane.store(new DirectLane{fd, channel});
}

// The target keys of datagrams sent directly, for the sender thread to count. Bounded, many
// producers (the clock and the LTC reader), one consumer, no lock: each cell carries a
// sequence number that says whose turn it is.
class DirectSendLog {
 public:
  static constexpr size_t kCells = 1024;
  static constexpr size_t kKeyMax = 64;  // an IPv6 literal, a colon and a port fit

  DirectSendLog() {
    for (size_t i = 0; i < kCells; ++i) cells_[i].turn.store(i, std::memory_order_relaxed);
  }

  // Room for a note, with a margin for producers that note at the same time.
  bool has_room() const {
    return enqueued_.load(std::memory_order_relaxed) - dequeued_.load(std::memory_order_acquire) <
           kCells - 8;
  }
  bool empty() const {
    return enqueued_.load(std::memory_order_acquire) == dequeued_.load(std::memory_order_relaxed);
  }

  bool push(std::string_view host, uint16_t port) {
    size_t at = enqueued_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
      cell = &cells_[at % kCells];
      const size_t turn = cell->turn.load(std::memory_order_acquire);
      if (turn == at) {
        if (enqueued_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) break;
      } else if (turn < at) {
        return false;  // full
      } else {
        at = enqueued_.load(std::memory_order_relaxed);
      }
    }
    char digits[8];
    const char* end = std::to_chars(digits, digits + sizeof digits, port).ptr;
    const size_t digit_count = static_cast<size_t>(end - digits);
    const size_t host_size = std::min(host.size(), kKeyMax - 1 - digit_count);
    std::copy_n(host.data(), host_size, cell->key);
    cell->key[host_size] = ':';
    std::copy_n(digits, digit_count, cell->key + host_size + 1);
    cell->size = host_size + 1 + digit_count;
    cell->turn.store(at + 1, std::memory_order_release);
    return true;
  }

  // The consumer side (the sender thread only).
  bool pop(std::string& key) {
    const size_t at = dequeued_.load(std::memory_order_relaxed);
    Cell& cell = cells_[at % kCells];
    if (cell.turn.load(std::memory_order_acquire) != at + 1) return false;
    key.assign(cell.key, cell.size);
    cell.turn.store(at + kCells, std::memory_order_release);
    dequeued_.store(at + 1, std::memory_order_release);
    return true;
  }

 private:
  struct Cell {
    std::atomic<size_t> turn{0};
    char key[kKeyMax] = {};
    size_t size = 0;
  };
  Cell cells_[kCells];
  std::atomic<size_t> enqueued_{0};
  std::atomic<size_t> dequeued_{0};
};

DirectSendLog& direct_send_log() {
  static auto* log = new DirectSendLog();  // never destroyed: sending threads outlive main()
  return *log;
}

bool direct_sends_waiting() {
  return !direct_send_log().empty();
}

void count_direct_sends() {
  DirectSendLog& log = direct_send_log();
  static std::string key;  // the sender thread's only
  while (log.pop(key)) record_send_outcome(key, std::nullopt);
}

// The last destination a thread sent to directly, so that a run of cues to one target parses
// its address once.
struct DirectTarget {
  char host[INET6_ADDRSTRLEN] = {};
  size_t host_size = 0;
  uint16_t port = 0;
  bool literal = false;
  Destination to;
};

const DirectTarget& direct_target(std::string_view host, uint16_t port) {
  thread_local DirectTarget last;
  if (last.port == port && std::string_view(last.host, last.host_size) == host) return last;
  last = DirectTarget{};
  last.port = port;
  if (host.size() >= sizeof last.host) return last;  // longer than any address literal
  std::copy(host.begin(), host.end(), last.host);
  last.host[host.size()] = '\0';
  last.host_size = host.size();
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, last.host, &v4) == 1) {
    last.to = ipv4_destination(v4, port);
    last.literal = true;
  } else if (::inet_pton(AF_INET6, last.host, &v6) == 1) {
    last.to.addr.v6.sin6_family = AF_INET6;
    last.to.addr.v6.sin6_port = htons(port);
    last.to.addr.v6.sin6_addr = v6;
    last.to.length = sizeof(sockaddr_in6);
    last.literal = true;
  }
  return last;
}

}  // namespace

Result<size_t> send_osc_now(std::string_view host, uint16_t port, std::string_view address,
                            std::span<const OscArg> args) {
  const DirectLane* lane = g_direct_lane.load(std::memory_order_acquire);
  const std::string_view trimmed = trim_white_space(host);
  if (!lane || trimmed.empty() || port == 0 || address.empty() || address.front() != '/' ||
      osc_record_on.load(std::memory_order_relaxed) || lane->channel->backlog() != 0 ||
      !direct_send_log().has_room()) {
    return send_osc(host, port, address, args);
  }
  const DirectTarget& target = direct_target(trimmed, port);
  if (!target.literal) return send_osc(host, port, address, args);

  thread_local std::vector<uint8_t> packet;
  const size_t size = osc_message_size(address, args);
  packet.resize(size);
  (void)encode_osc_message(address, args, packet);
  const ssize_t sent = ::sendto(lane->fd, packet.data(), packet.size(), MSG_DONTWAIT,
                                &target.to.addr.any, target.to.length);
  if (sent < 0) return send_osc(host, port, address, args);
  (void)direct_send_log().push(trimmed, port);
  return size;
}

}  // namespace orv
