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
#include "web_server/net_interfaces.h"

// The few libmdnsd calls the responder makes, declared as the library's mdnsd.h declares them:
// that header names members and parameters "class" and cannot be included from C++.
extern "C" {
struct mdns_daemon;
struct mdns_record;
typedef struct mdns_daemon mdns_daemon_t;
typedef struct mdns_record mdns_record_t;
mdns_daemon_t* mdnsd_new(int class_, int frame);
void mdnsd_set_address(mdns_daemon_t* d, struct in_addr addr);
void mdnsd_shutdown(mdns_daemon_t* d);
void mdnsd_free(mdns_daemon_t* d);
mdns_record_t* mdnsd_unique(mdns_daemon_t* d, const char* host, unsigned short type,
                            unsigned long ttl, void (*conflict)(char* host, int type, void* arg),
                            void* arg);
mdns_record_t* mdnsd_shared(mdns_daemon_t* d, const char* host, unsigned short type,
                            unsigned long ttl);
void mdnsd_done(mdns_daemon_t* d, mdns_record_t* r);
void mdnsd_set_raw(mdns_daemon_t* d, mdns_record_t* r, const char* data, unsigned short len);
void mdnsd_set_host(mdns_daemon_t* d, mdns_record_t* r, const char* name);
void mdnsd_set_ip(mdns_daemon_t* d, mdns_record_t* r, struct in_addr ip);
void mdnsd_set_srv(mdns_daemon_t* d, mdns_record_t* r, unsigned short priority,
                   unsigned short weight, unsigned short port, char* name);
int mdnsd_step(mdns_daemon_t* d, int mdns_socket, bool processIn, bool processOut,
               struct timeval* tv);
}

namespace orv {

// DNS class and record types (RFC 1035, RFC 2782).
constexpr int QCLASS_IN = 1;
constexpr unsigned short QTYPE_A = 1;
constexpr unsigned short QTYPE_PTR = 12;
constexpr unsigned short QTYPE_TXT = 16;
constexpr unsigned short QTYPE_SRV = 33;

// The responder: the library's daemon, driven on "mdns-responder" and touched only under the
// mutex (the library is not thread-safe). Released: the thread sends its goodbyes and ends.
class MdnsResponder {
 public:
  std::mutex mutex;
  mdns_daemon_t* daemon = nullptr;  // null once the thread has freed it
  std::string host;                 // "<label>.local."
  std::atomic<bool> released{false};
};

class MdnsRegistration {
 public:
  MdnsRegistration(std::shared_ptr<MdnsResponder> responder, std::vector<mdns_record_t*> records)
      : responder_(std::move(responder)), records_(std::move(records)) {}
  ~MdnsRegistration() {
    std::lock_guard lock(responder_->mutex);
    if (responder_->daemon == nullptr) return;  // the responder is gone, and its records with it
    for (mdns_record_t* record : records_) mdnsd_done(responder_->daemon, record);
  }
  MdnsRegistration(const MdnsRegistration&) = delete;
  MdnsRegistration& operator=(const MdnsRegistration&) = delete;

 private:
  std::shared_ptr<MdnsResponder> responder_;
  std::vector<mdns_record_t*> records_;
};

namespace {

constexpr uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";
constexpr unsigned long kRecordTtl = 120;
constexpr int kMaxSleepMs = 100;
constexpr int kFrameBytes = 1000;

void ignore_conflict(char*, int, void*) {}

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
  responder->daemon = mdnsd_new(QCLASS_IN, kFrameBytes);
  if (responder->daemon == nullptr) {
    reply.set_value(nullptr);
    return;
  }
  {
    std::lock_guard lock(responder->mutex);
    in_addr ip{};
    if (::inet_pton(AF_INET, preferred_lan_ip().c_str(), &ip) == 1) {
      mdnsd_set_address(responder->daemon, ip);
      mdns_record_t* a = mdnsd_unique(responder->daemon, responder->host.c_str(), QTYPE_A,
                                      kRecordTtl, ignore_conflict, nullptr);
      mdnsd_set_ip(responder->daemon, a, ip);
    }
  }
  reply.set_value(responder);

  timeval tv{};
  while (!responder->released.load()) {
    pollfd p{socket.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, sleep_ms(tv));
    std::lock_guard lock(responder->mutex);
    tv = timeval{0, kMaxSleepMs * 1000};
    (void)mdnsd_step(responder->daemon, socket.get(), ready > 0, true, &tv);
  }
  std::lock_guard lock(responder->mutex);
  mdnsd_shutdown(responder->daemon);
  (void)mdnsd_step(responder->daemon, socket.get(), false, true, nullptr);
  mdnsd_free(responder->daemon);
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
  std::string instance(kAppName);
  instance.append(".").append(kType);
  std::vector<mdns_record_t*> records;
  std::lock_guard lock(responder->mutex);
  mdns_daemon_t* d = responder->daemon;
  if (d == nullptr) return nullptr;

  mdns_record_t* ptr = mdnsd_shared(d, kType, QTYPE_PTR, kRecordTtl);
  mdnsd_set_host(d, ptr, instance.c_str());
  records.push_back(ptr);

  mdns_record_t* srv =
      mdnsd_unique(d, instance.c_str(), QTYPE_SRV, kRecordTtl, ignore_conflict, nullptr);
  std::string host = responder->host;
  mdnsd_set_srv(d, srv, 0, 0, port, host.data());
  records.push_back(srv);

  mdns_record_t* txt =
      mdnsd_unique(d, instance.c_str(), QTYPE_TXT, kRecordTtl, ignore_conflict, nullptr);
  static constexpr char kTxt[] = "\x06path=/";
  mdnsd_set_raw(d, txt, kTxt, sizeof kTxt - 1);
  records.push_back(txt);

  mdns_record_t* browse = mdnsd_shared(d, "_services._dns-sd._udp.local.", QTYPE_PTR, kRecordTtl);
  mdnsd_set_host(d, browse, kType);
  records.push_back(browse);

  return std::make_shared<MdnsRegistration>(responder, std::move(records));
}

}  // namespace orv
