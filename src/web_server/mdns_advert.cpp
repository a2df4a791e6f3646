#include "web_server/mdns_advert.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/app_identity.h"
#include "base/files.h"
#include "base/os.h"
#include "web_server/mdnsd_shim.h"
#include "web_server/net_interfaces.h"

namespace orv {

// The responder: the library's daemon, driven on "mdns-responder" and touched only under the
// mutex (the library is not thread-safe). Released: the thread sends its goodbyes and ends.
class MdnsResponder {
 public:
  std::mutex mutex;
  mdns_daemon* daemon = nullptr;  // null once the thread has freed it
  std::string host;               // "<label>.local."
  std::atomic<bool> released{false};
};

class MdnsRegistration {
 public:
  MdnsRegistration(std::shared_ptr<MdnsResponder> responder, std::vector<mdns_record*> records)
      : responder_(std::move(responder)), records_(std::move(records)) {}
  ~MdnsRegistration() {
    std::lock_guard lock(responder_->mutex);
    if (responder_->daemon == nullptr) return;  // the responder is gone, and its records with it
    for (mdns_record* record : records_) orv_mdnsd_remove(responder_->daemon, record);
  }
  MdnsRegistration(const MdnsRegistration&) = delete;
  MdnsRegistration& operator=(const MdnsRegistration&) = delete;

 private:
  std::shared_ptr<MdnsResponder> responder_;
  std::vector<mdns_record*> records_;
};

namespace {

constexpr uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";
constexpr unsigned long kRecordTtl = 120;
constexpr int kMaxSleepMs = 100;
constexpr int kFrameBytes = 1000;

// The multicast DNS socket on every IPv4 interface; fails where no interface takes multicast.
UniqueFd open_mdns_socket() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fd;
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Other responders on this machine (and one of ours still saying goodbye) share the port.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kMdnsPort);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return UniqueFd();
  }
  ip_mreq group{};
  ::inet_pton(AF_INET, kMdnsGroup, &group.imr_multiaddr);
  group.imr_interface.s_addr = htonl(INADDR_ANY);
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
    return UniqueFd();
  }
  const unsigned char ttl = 255;
  // Our own announcements must not come back to us: the library would take its own records,
  // heard again, for another machine's and withdraw them as a conflict.
  const unsigned char loop = 0;
  ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  return fd;
}

std::string machine_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int sleep_ms(const timeval& tv) {
  const long long ms = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
  return static_cast<int>(std::clamp<long long>(ms, 0, kMaxSleepMs));
}

// The body of "mdns-responder": answers until the responder is released, then says goodbye.
void mdns_thread_main(std::promise<std::shared_ptr<MdnsResponder>> reply) {
  UniqueFd socket = open_mdns_socket();
  if (!socket.valid()) {
    reply.set_value(nullptr);
    return;
  }
  auto responder = std::make_shared<MdnsResponder>();
  responder->host = mdns_host_label(machine_host_name()) + ".local.";
  responder->daemon = orv_mdnsd_new(kFrameBytes);
  if (responder->daemon == nullptr) {
    reply.set_value(nullptr);
    return;
  }
  {
    std::lock_guard lock(responder->mutex);
    in_addr ip{};
    if (::inet_pton(AF_INET, preferred_lan_ip().c_str(), &ip) == 1) {
      orv_mdnsd_set_address(responder->daemon, ip);
      (void)orv_mdnsd_add_a(responder->daemon, responder->host.c_str(), kRecordTtl, ip);
    }
  }
  reply.set_value(responder);

  timeval tv{};
  while (!responder->released.load()) {
    pollfd p{socket.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, sleep_ms(tv));
    std::lock_guard lock(responder->mutex);
    tv = timeval{0, kMaxSleepMs * 1000};
    (void)orv_mdnsd_step(responder->daemon, socket.get(), ready > 0, true, &tv);
  }
  std::lock_guard lock(responder->mutex);
  orv_mdnsd_close(responder->daemon, socket.get());
  responder->daemon = nullptr;
}

}  // namespace

std::string mdns_host_label(std::string_view machine_host_name) {
  std::string label(kAppName);
  std::string machine;
  for (const char c : machine_host_name.substr(0, machine_host_name.find('.'))) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      machine += c;
    } else if (!machine.empty() && machine.back() != '-') {
      machine += '-';
    }
  }
  while (!machine.empty() && machine.back() == '-') machine.pop_back();
  if (!machine.empty()) label += "-" + machine;
  // A DNS label holds at most 63 bytes.
  if (label.size() > 63) label.resize(63);
  while (label.back() == '-') label.pop_back();
  return label;
}

std::shared_ptr<MdnsResponder> start_mdns_responder(std::chrono::milliseconds wait) {
  std::promise<std::shared_ptr<MdnsResponder>> promise;
  std::future<std::shared_ptr<MdnsResponder>> answer = promise.get_future();
  try {
    std::thread([promise = std::move(promise)]() mutable {
      os::set_current_thread_name("mdns-responder");
      mdns_thread_main(std::move(promise));
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  if (answer.wait_for(wait) != std::future_status::ready) {
    // The thread may still hand over a responder later: it ends when the last holder lets go.
    std::thread([answer = std::move(answer)]() mutable {
      if (auto late = answer.get()) release_mdns_responder(late);
    }).detach();
    return nullptr;
  }
  return answer.get();
}

void release_mdns_responder(const std::shared_ptr<MdnsResponder>& responder) {
  if (responder) responder->released.store(true);
}

std::shared_ptr<MdnsRegistration> mdns_register_http(
    const std::shared_ptr<MdnsResponder>& responder, uint16_t port) {
  static constexpr char kType[] = "_http._tcp.local.";
  static constexpr char kTxt[] = "\x06path=/";
  std::string instance(kAppName);
  instance.append(".").append(kType);
  std::lock_guard lock(responder->mutex);
  mdns_daemon* d = responder->daemon;
  if (d == nullptr) return nullptr;
  std::vector<mdns_record*> records = {
      orv_mdnsd_add_shared_ptr(d, kType, kRecordTtl, instance.c_str()),
      orv_mdnsd_add_srv(d, instance.c_str(), kRecordTtl, port, responder->host.c_str()),
      orv_mdnsd_add_txt(d, instance.c_str(), kRecordTtl, kTxt, sizeof kTxt - 1),
      orv_mdnsd_add_shared_ptr(d, "_services._dns-sd._udp.local.", kRecordTtl, kType),
  };
  std::erase(records, nullptr);
  return std::make_shared<MdnsRegistration>(responder, std::move(records));
}

}  // namespace orv
