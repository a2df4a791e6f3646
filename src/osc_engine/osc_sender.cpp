#include "osc_engine/osc_sender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <thread>

#include "base/os.h"
#include "base/text.h"
#include "osc_engine/osc_codec.h"

namespace orv {

// The listeners' consumer flags live with the sender, the first part of the engine to run.
std::atomic<bool> osc_forward_on{false};
std::atomic<bool> osc_record_on{false};
std::atomic<bool> resolume_tracking_on{false};
std::atomic<bool> echo_probe_active{false};

// ---------------------------------------------------------------- channel

bool OscSendChannel::queue(OscOutMsg msg) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    msgs_.push_back(std::move(msg));
  }
  ready_.notify_one();
  return true;
}

void OscSendChannel::post_answer(NameAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  ready_.notify_one();
}

void OscSendChannel::take(std::deque<NameAnswer>& answers, std::deque<OscOutMsg>& msgs) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !msgs_.empty() || !answers_.empty(); });
  answers.swap(answers_);
  msgs.swap(msgs_);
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

// Names waiting for a lookup, answered one at a time off the sender thread.
class ResolverQueue {
 public:
  void ask(std::string host) {
    {
      std::lock_guard lock(mutex_);
      hosts_.push_back(std::move(host));
    }
    ready_.notify_one();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    ready_.notify_one();
  }
  void run(OscSendChannel& answers) {
    for (;;) {
      std::string host;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopped_ || !hosts_.empty(); });
        if (stopped_) return;
        host = std::move(hosts_.front());
        hosts_.pop_front();
      }
      auto address = resolve_name(host);
      answers.post_answer(NameAnswer{std::move(host), address});
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> hosts_;
  bool stopped_ = false;
};

// ---------------------------------------------------------------- the sender thread

struct Destination {
  sockaddr_storage addr{};
  socklen_t length = 0;
};

std::optional<Destination> literal_destination(const std::string& host, uint16_t port) {
  if (host.find('\0') != std::string::npos) return std::nullopt;
  Destination d;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&d.addr);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    sin->sin_addr = v4;
    d.length = sizeof(sockaddr_in);
    return d;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&d.addr);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    sin6->sin6_addr = v6;
    d.length = sizeof(sockaddr_in6);
    return d;
  }
  return std::nullopt;
}

Destination ipv4_destination(in_addr address, uint16_t port) {
  Destination d;
  auto* sin = reinterpret_cast<sockaddr_in*>(&d.addr);
  sin->sin_family = AF_INET;
  sin->sin_port = htons(port);
  sin->sin_addr = address;
  d.length = sizeof(sockaddr_in);
  return d;
}

SendOutcome send_packet(int fd, const Destination& to, const std::vector<uint8_t>& packet) {
  const int error = send_with_retries(
      [&] {
        const ssize_t n = ::sendto(fd, packet.data(), packet.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&to.addr), to.length);
        return n < 0 ? errno : 0;
      },
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  if (error == 0) return std::nullopt;
  return SendFailure{os_error_text(error), send_error_kind(error)};
}

void run_sender(int fd, const std::shared_ptr<OscSendChannel>& channel,
                const std::shared_ptr<ResolverQueue>& resolver) {
  os::set_current_thread_time_critical();
  NameCache names;
  // Messages to names that are being looked up, in the order they came.
  std::unordered_map<std::string, std::deque<OscOutMsg>> waiting;

  auto deliver = [&](OscOutMsg& msg) {
    const std::string key = msg.host + ":" + std::to_string(msg.port);
    if (auto to = literal_destination(msg.host, msg.port)) {
      record_send_outcome(key, send_packet(fd, *to, msg.packet));
      return;
    }
    // Names are looked up by the resolver thread, never here: a lookup can take seconds,
    // and every message to every target would wait behind it (see NameCache).
    const auto look = names.lookup(msg.host, std::chrono::steady_clock::now());
    if (look.ask) resolver->ask(msg.host);
    switch (look.action) {
      case NameCache::Lookup::Action::Use:
        record_send_outcome(key,
                            send_packet(fd, ipv4_destination(look.address, msg.port), msg.packet));
        break;
      case NameCache::Lookup::Action::Fail:
        record_send_outcome(key, SendFailure{"cannot resolve host " + msg.host, "resolve"});
        break;
      case NameCache::Lookup::Action::Wait:
        waiting[msg.host].push_back(std::move(msg));
        break;
    }
  };

  std::deque<NameAnswer> answers;
  std::deque<OscOutMsg> msgs;
  for (;;) {
    channel->take(answers, msgs);
    for (NameAnswer& answer : answers) {
      names.answer(answer.host, answer.address, std::chrono::steady_clock::now());
      auto held = waiting.extract(answer.host);
      if (!held) continue;
      for (OscOutMsg& msg : held.mapped()) deliver(msg);
    }
    answers.clear();
    for (OscOutMsg& msg : msgs) deliver(msg);
    msgs.clear();
  }
}

std::mutex sender_slot_mutex;
std::optional<OscSenderHandle> sender_slot;

}  // namespace

Result<OscSenderHandle> ensure_osc_sender() {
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
  auto resolver = std::make_shared<ResolverQueue>();
  // Thread creation fails only for want of resources, which the system reports as EAGAIN.
  const std::string cannot_start = "cannot start OSC sender: " + os_error_text(EAGAIN);
  if (!os::start_thread("osc-resolve", [resolver, channel] {
        // Started from whichever thread sends first, often the time-critical clock: a slow
        // name lookup must not run at its priority.
        os::set_current_thread_normal_priority();
        resolver->run(*channel);
      })) {
    ::close(fd);
    return Error{cannot_start};
  }
  if (!os::start_thread("osc-send", [fd, channel, resolver] {
        run_sender(fd, channel, resolver);
        channel->close();
        ::close(fd);
      })) {
    resolver->stop();
    ::close(fd);
    return Error{cannot_start};
  }
  sender_slot = channel;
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

  std::vector<uint8_t> packet(osc_message_size(address, args));
  const auto written = encode_osc_message(address, args, packet);
  packet.resize(written.value_or(0));
  const size_t size = packet.size();

  // The recorder tells the echoes of our own messages from the user's actions by this log;
  // transport messages stream continuously and are never confused with an action.
  if (osc_record_on.load(std::memory_order_relaxed) &&
      address.find("/transport/") == std::string_view::npos) {
    own_send_log().note(own_send_value(args), ascii_lower(address),
                        std::chrono::steady_clock::now());
  }

  auto sender = ensure_osc_sender();
  if (!sender) return Error{sender.error()};
  if (!(*sender)->queue(OscOutMsg{std::string(trimmed), std::move(packet), port})) {
    return Error{"OSC sender stopped"};
  }
  return size;
}

}  // namespace orv
