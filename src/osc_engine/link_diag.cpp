/*
 * Finds out whether an OSC target answers, and gathers facts that help explain silence. A test
 * registers an `EchoProbe` with the addresses it accepts, then sends the tempo address with the
 * argument "?", then polls the probe. `capture_tempo_echo`, given a packet and its source, writes
 * the sender's endpoint into matching entries of `probes`, a list guarded by `probes_mutex`. The
 * probe has to exist before the send, or a quick answer finds no entry. Subnet and ARP lookups add
 * the route and the neighbour, and the JSON writers turn the results into text.
 */
#include "osc_engine/link_diag.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/net_ifaces.h"
#include "base/text.h"
#include "osc_engine/osc_links.h"
#include "osc_engine/osc_sender.h"
#include "osc_engine/osc_stats.h"

namespace orv {

// ---------------------------------------------------------------- addresses

IpAddr IpAddr::v4(in_addr a) {
  IpAddr ip;
  ip.family = AF_INET;
  // The bytes stay in network order, so `bytes[0]` is the first number of the dotted text: 127 for
  // 127.0.0.1.
  std::memcpy(ip.bytes.data(), &a, 4);
  return ip;
}

IpAddr IpAddr::v6(const in6_addr& a) {
  IpAddr ip;
  ip.family = AF_INET6;
  std::memcpy(ip.bytes.data(), &a, 16);
  return ip;
}

bool IpAddr::is_loopback() const {
  if (family == AF_INET) return bytes[0] == 127;
  static const IpAddr kLoopback6 = v6(in6addr_loopback);
  return *this == kLoopback6;
}

bool IpAddr::is_unspecified() const {
  // Only the bytes that the family uses are tested: the first 4 for IPv4, all 16 otherwise.
  const size_t n = family == AF_INET ? 4 : 16;
  return std::all_of(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n),
                     [](uint8_t b) { return b == 0; });
}

std::optional<IpAddr> parse_ip_literal(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s(text);
  in_addr v4{};
  if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) return IpAddr::v4(v4);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) return IpAddr::v6(v6);
  return std::nullopt;
}

// The port is dropped here, so comparisons made with the result are by address alone. Families
// other than IPv4 and IPv6 give nothing.
std::optional<IpAddr> ip_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return IpAddr::v4(reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  }
  if (address.ss_family == AF_INET6) {
    return IpAddr::v6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  }
  return std::nullopt;
}

// Any family but AF_INET is read as IPv6, so the caller has to rule out others first, as
// `capture_tempo_echo` does through `ip_of`. The brackets keep the port apart from the address's
// own colons: "[::1]:7001".
std::string endpoint_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& sin = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(sin.sin_port));
  }
  const auto& sin6 = reinterpret_cast<const sockaddr_in6&>(address);
  ::inet_ntop(AF_INET6, &sin6.sin6_addr, text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(ntohs(sin6.sin6_port));
}

namespace {

std::string dotted(in_addr a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Gives nothing for a name or an IPv6 text, which callers use to tell an IPv4 literal from other
// hosts.
std::optional<in_addr> parse_ipv4(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  in_addr a{};
  if (::inet_pton(AF_INET, std::string(text).c_str(), &a) != 1) return std::nullopt;
  return a;
}

// Every address of a host text: a literal gives itself, a name what the resolver gives (IPv4
// and IPv6, in its order), a failed lookup nothing. The port does not change the addresses.
std::vector<IpAddr> target_addresses(const std::string& host, uint16_t port) {
  if (auto ip = parse_ip_literal(host)) return {*ip};
  if (host.find('\0') != std::string::npos) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return {};
  std::vector<IpAddr> out;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      out.push_back(IpAddr::v4(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr));
    } else if (ai->ai_family == AF_INET6) {
      out.push_back(IpAddr::v6(reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr));
    }
  }
  ::freeaddrinfo(list);
  return out;
}

// Holds IPv4 addresses only; an interface whose text does not parse is left out.
std::vector<IpAddr> local_addresses(const RouteInfo& route) {
  std::vector<IpAddr> out;
  for (const LocalIface& iface : route.local) {
    if (auto a = parse_ipv4(iface.ip)) out.push_back(IpAddr::v4(*a));
  }
  return out;
}

// One local address among the targets is enough. An empty `targets`, as after a failed lookup, is
// not local.
bool is_local_target(const std::vector<IpAddr>& targets, const std::vector<IpAddr>& local) {
  return std::any_of(targets.begin(), targets.end(), [&](const IpAddr& t) {
    return t.is_loopback() || t.is_unspecified() ||
           std::find(local.begin(), local.end(), t) != local.end();
  });
}

// An answer from this machine may come from any of its own addresses.
std::vector<IpAddr> probe_addresses(std::vector<IpAddr> targets, bool local_target,
                                    const std::vector<IpAddr>& local) {
  if (local_target) {
    targets.push_back(IpAddr::v4(in_addr{htonl(INADDR_LOOPBACK)}));
    targets.insert(targets.end(), local.begin(), local.end());
  }
  return targets;
}

}  // namespace

// ---------------------------------------------------------------- routes

RouteInfo route_with(std::string_view host, std::vector<LocalIface> local) {
  // `same_subnet` has three outcomes: true, false, or not known. A host name, an IPv6 address,
  // loopback and the limited broadcast skip the subnet check and leave it untouched.
  RouteInfo route;
  route.local = std::move(local);
  const std::string_view h = trim_white_space(host);
  const auto target = h.size() <= 15 ? parse_ipv4(h) : std::nullopt;
  // Loopback and the limited broadcast are on no subnet of an interface.
  if (target && (ntohl(target->s_addr) >> 24) != 127 && target->s_addr != INADDR_BROADCAST) {
    // False stands until an interface below matches.
    route.same_subnet = false;
    for (const LocalIface& iface : route.local) {
      const auto ip = parse_ipv4(iface.ip);
      const auto mask = parse_ipv4(iface.netmask);
      // A zero mask would match every target, since anything masked with 0 is 0.
      if (!ip || !mask || mask->s_addr == 0) continue;
      if (((ip->s_addr ^ target->s_addr) & mask->s_addr) == 0) {
        route.via = iface.name;
        route.same_subnet = true;
        break;
      }
    }
  }
  // With no interfaces to compare against, false would claim more than is known.
  if (route.local.empty()) route.same_subnet.reset();
  return route;
}

RouteInfo route_to_host(std::string_view host) {
  return route_with(host, local_ipv4_ifaces());
}

void write_route_json(const RouteInfo& route, std::string& out) {
  JsonObj obj(out);
  json_field_opt_bool(obj, "sameSubnet", route.same_subnet);
  json_field_opt_str(obj, "via", route.via);
  std::string local = "[";
  for (const LocalIface& iface : route.local) {
    // A size above 1 means that an entry already follows the opening bracket; with no interfaces
    // the array comes out as "[]".
    if (local.size() > 1) local += ',';
    JsonObj entry(local);
    json_field_str(entry, "name", iface.name);
    json_field_str(entry, "ip", iface.ip);
    json_field_str(entry, "netmask", iface.netmask);
    entry.end();
  }
  local += ']';
  json_field_raw(obj, "local", local);
  obj.end();
}

void json_field_route(JsonObj& obj, const RouteInfo& route) {
  std::string text;
  write_route_json(route, text);
  json_field_raw(obj, "route", text);
}

// ---------------------------------------------------------------- neighbours

namespace {

// The words are views into `line` and are valid only as long as its text is. A blank line gives no
// words.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_ascii_space(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i])) ++i;
    // After trailing spaces the second loop does not advance, and no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Six groups of one or two hex digits joined by ':' or '-', as "0a:0b:0c:0d:0e:0f".
std::optional<std::string> normalised_mac(std::string_view word) {
  auto strip = [](char c) { return c == ',' || c == '(' || c == ')'; };
  while (!word.empty() && strip(word.front())) word.remove_prefix(1);
  while (!word.empty() && strip(word.back())) word.remove_suffix(1);
  // One separator is used for the whole word. A mix such as "0a:0b-0c" fails below, because
  // "0b-0c" is longer than two characters.
  const char separator = word.find(':') != std::string_view::npos   ? ':'
                         : word.find('-') != std::string_view::npos ? '-'
                                                                    : '\0';
  if (separator == '\0') return std::nullopt;
  std::string mac;
  int parts = 0;
  size_t start = 0;
  for (;;) {
    // For the last group `find` gives npos, which `min` turns into the word's end.
    const size_t end = std::min(word.find(separator, start), word.size());
    const std::string_view part = word.substr(start, end - start);
    // The empty test also rejects doubled and trailing separators, as in "0a::0b" or "0a:".
    if (part.empty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), is_hex_digit)) {
      return std::nullopt;
    }
    if (++parts > 6) return std::nullopt;
    if (!mac.empty()) mac += ':';
    // Pads a single digit, so "a:b:c:d:e:f" becomes "0a:0b:0c:0d:0e:0f".
    if (part.size() == 1) mac += '0';
    mac += ascii_lower(part);
    if (end == word.size()) break;
    start = end + 1;
  }
  if (parts != 6) return std::nullopt;
  return mac;
}

}  // namespace

// Three outcomes: nothing when the address is not listed or did not answer, a default
// `NeighborInfo` when it is listed without a usable hardware address, and a present one with its
// normalised address.
std::optional<NeighborInfo> neighbor_from_arp_table(std::string_view table, std::string_view ip) {
  // Columns: IP address, HW type, Flags, HW address, Mask, Device.
  while (!table.empty()) {
    const size_t eol = std::min(table.find('\n'), table.size());
    std::string_view line = table.substr(0, eol);
    // The last line may lack a newline; `min` then keeps the removal within the view and the loop
    // ends.
    table.remove_prefix(std::min(eol + 1, table.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto words = words_of(line);
    if (words.empty() || words[0] != ip) continue;
    // Flags 0x0: the kernel asked and got no answer (an incomplete entry).
    if (words.size() > 2 && words[2] == "0x0") return std::nullopt;
    if (words.size() < 4) return NeighborInfo{};
    const auto mac = normalised_mac(words[3]);
    // Listed without a usable hardware address: known to the table, but not present.
    if (!mac || *mac == "00:00:00:00:00:00" || *mac == "ff:ff:ff:ff:ff:ff") return NeighborInfo{};
    return NeighborInfo{true, *mac};
  }
  return std::nullopt;
}

std::optional<NeighborInfo> arp_neighbor(in_addr address) {
  // A table that cannot be read gives the same result as an address that is not in it.
  auto table = read_whole_file("/proc/net/arp");
  if (!table) return std::nullopt;
  return neighbor_from_arp_table(*table, dotted(address));
}

void json_field_neighbor(JsonObj& obj, const std::optional<NeighborInfo>& neighbor) {
  // Null means that there is no neighbour entry to report, unlike an object whose `present` is
  // false.
  if (!neighbor) {
    json_field_raw(obj, "neighbor", "null");
    return;
  }
  std::string text;
  JsonObj n(text);
  json_field_bool(n, "present", neighbor->present);
  json_field_opt_str(n, "mac", neighbor->mac);
  n.end();
  json_field_raw(obj, "neighbor", text);
}

// ---------------------------------------------------------------- echo probes

namespace {

struct ProbeEntry {
  // Ties the entry to its `EchoProbe`; positions in the vector shift as other probes are removed.
  uint64_t id;
  std::vector<IpAddr> accepted;
  std::optional<std::string> echo_from;
};

std::mutex probes_mutex;
std::vector<ProbeEntry> probes;  // in order of registration
std::atomic<uint64_t> next_probe_id{1};

bool is_numeric(const OscValue& v) {
  return std::holds_alternative<int32_t>(v.value) || std::holds_alternative<int64_t>(v.value) ||
         std::holds_alternative<float>(v.value) || std::holds_alternative<double>(v.value);
}

}  // namespace

EchoProbe::EchoProbe(std::vector<IpAddr> accepted) : id_(next_probe_id.fetch_add(1)) {
  std::lock_guard lock(probes_mutex);
  probes.push_back(ProbeEntry{id_, std::move(accepted), std::nullopt});
  // Set under the same lock as the list change. Otherwise a destructor that had just seen an empty
  // list could clear the flag after this probe was added.
  echo_probe_active.store(true);
}

EchoProbe::~EchoProbe() {
  std::lock_guard lock(probes_mutex);
  std::erase_if(probes, [&](const ProbeEntry& e) { return e.id == id_; });
  if (probes.empty()) echo_probe_active.store(false);
}

std::optional<std::string> EchoProbe::echo_from() const {
  std::lock_guard lock(probes_mutex);
  for (const ProbeEntry& e : probes) {
    if (e.id == id_) return e.echo_from;
  }
  return std::nullopt;
}

void capture_tempo_echo(const OscPacket& packet, const sockaddr_storage& source, int depth) {
  if (const OscBundle* bundle = packet.bundle()) {
    // Bounds the recursion. Counting from depth 0, messages inside eight nested bundles are still
    // read, and a ninth level of bundle is ignored.
    if (depth >= 8) return;
    for (const OscPacket& element : bundle->elements) {
      capture_tempo_echo(element, source, depth + 1);
    }
    return;
  }
  const OscMessage* message = packet.message();
  // The query carries the string "?", so asking for a number keeps the query itself from counting
  // as an echo.
  if (!message || message->args.empty() || !is_numeric(message->args.front()) ||
      message->address != kTempoAddress) {
    return;
  }
  const auto from = ip_of(source);
  if (!from) return;
  // Taken only after the checks above, so unrelated messages do not wait for the lock.
  std::lock_guard lock(probes_mutex);
  for (ProbeEntry& e : probes) {
    if (e.echo_from) continue;  // the first echo wins
    // The source port is not compared, so an answer may come from a port other than the one
    // probed. One message can satisfy several probes that accept its address.
    if (std::find(e.accepted.begin(), e.accepted.end(), *from) != e.accepted.end()) {
      e.echo_from = endpoint_text(source);
    }
  }
}

// ---------------------------------------------------------------- link test and discovery

namespace {

const std::vector<OscArg>& probe_args() {
  static const std::vector<OscArg> args = {OscArg::Str("?")};
  return args;
}

// Polls for the probe's echo every `step` until `wait` has passed or `stop` says so.
template <class Stop>
std::optional<std::string> wait_for_echo(const EchoProbe& probe, std::chrono::milliseconds wait,
                                         std::chrono::milliseconds step, Stop stop) {
  // The echo is looked for before `stop` is asked, so an echo already recorded wins over a stop in
  // the same round. Each round sleeps first, so the total can run past `wait` by about one step.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < wait) {
    std::this_thread::sleep_for(step);
    if (auto echo = probe.echo_from()) return echo;
    if (stop()) break;
  }
  return std::nullopt;
}

}  // namespace

LinkTestResult link_test(std::string_view host, uint16_t port) {
  return link_test(host, port, input_listener_port());
}

LinkTestResult link_test(std::string_view host, uint16_t port, uint16_t listen_port) {
  const std::string h(trim_white_space(host));
  LinkTestResult result;
  // Route and listener port are filled in before the input check, so an "error" result carries
  // them too.
  result.route = route_to_host(h);
  result.listen_port = listen_port;
  if (h.empty() || port == 0) {
    result.state = "error";
    result.kind = "app";
    result.error = "empty host / port";
    return result;
  }
  // A failed lookup leaves this empty; the target then counts as not local, and the probe accepts
  // no address.
  const auto targets = target_addresses(h, port);
  const auto local = local_addresses(result.route);
  result.local_target = is_local_target(targets, local);
  if (listen_port != 0 && result.local_target && port == listen_port) {
    // The probe would reach only our own listener.
    result.state = "self";
    return result;
  }

  std::optional<std::string> echo;
  {
    // Registered before the send and removed at the end of this block, whichever way the send
    // goes.
    EchoProbe probe(probe_addresses(targets, result.local_target, local));
    const std::string key = h + ":" + std::to_string(port);
    // Taken before the send, so errors from earlier traffic to this target are not blamed on the
    // test.
    const TargetSummary before = target_stats_for(key);
    auto sent = send_osc(h, port, kTempoAddress, probe_args());
    if (!sent) {
      result.state = "error";
      result.kind = "app";
      result.error = sent.error();
    } else {
      echo =
          wait_for_echo(probe, std::chrono::milliseconds(1600), std::chrono::milliseconds(40), [&] {
            // A send failure recorded for this target while we wait.
            const TargetSummary now = target_stats_for(key);
            // Both signs are needed. With 3 errors before, still 3 means an old failure, and 4
            // with `failing` false means that the target has recovered; in both cases the wait
            // goes on.
            if (now.errors <= before.errors || !now.failing) return false;
            result.state = "error";
            result.kind = now.kind;
            result.error = now.last_error;
            return true;
          });
    }
  }
  if (echo) {
    result.state = "echo";
    result.echo_from = echo;
  } else if (result.state == "no_echo" && !result.local_target &&
             result.route.same_subnet == true) {
    // Looked up after the send, because sending to an address on the subnet is what makes the
    // kernel ask for its hardware address.
    if (auto a = parse_ipv4(h)) result.neighbor = arp_neighbor(*a);
  }
  return result;
}

std::optional<DiscoverHit> discover_resolume(const std::vector<std::string>& hosts,
                                             const std::vector<uint16_t>& ports) {
  return discover_resolume(hosts, ports, input_listener_port());
}

std::optional<DiscoverHit> discover_resolume(const std::vector<std::string>& hosts,
                                             const std::vector<uint16_t>& ports,
                                             uint16_t listen_port) {
  // Without an input listener no echo can arrive.
  if (listen_port == 0) return std::nullopt;
  // Called only for the interface list, which does not depend on the host; the list is read once
  // and serves all hosts.
  const auto local = local_addresses(route_to_host("127.0.0.1"));
  for (const std::string& host : hosts) {
    // The 9 only fills the resolver's port argument; nothing is sent to it.
    const auto targets = target_addresses(host, 9);
    if (targets.empty()) continue;
    const bool local_target = is_local_target(targets, local);
    const auto accepted = probe_addresses(targets, local_target, local);
    for (uint16_t port : ports) {
      // On this machine the listener's own port is skipped, since the query would only come back
      // to us.
      if (port == 0 || (local_target && port == listen_port)) continue;
      std::optional<std::string> echo;
      {
        // Each port gets a new probe, because an entry keeps its first echo.
        EchoProbe probe(accepted);
        // A failed send goes on to the next port without waiting. A silent port costs about 300
        // ms, so 3 hosts with 2 ports each take about 1.8 s when none answers.
        if (send_osc(host, port, kTempoAddress, probe_args())) {
          echo = wait_for_echo(probe, std::chrono::milliseconds(300), std::chrono::milliseconds(15),
                               [] { return false; });
        }
      }
      // The order of `hosts`, then of `ports`, is the order of preference: the first echo ends the
      // search.
      if (echo) return DiscoverHit{host, port, *echo};
    }
  }
  return std::nullopt;
}

std::string link_test_json(const LinkTestResult& result) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "state", result.state);
  json_field_opt_str(obj, "kind", result.kind);
  json_field_opt_str(obj, "error", result.error);
  json_field_opt_str(obj, "echoFrom", result.echo_from);
  json_field_u16(obj, "listenPort", result.listen_port);
  json_field_bool(obj, "localTarget", result.local_target);
  json_field_neighbor(obj, result.neighbor);
  json_field_route(obj, result.route);
  obj.end();
  return out;
}

std::string discover_json(const std::optional<DiscoverHit>& hit) {
  // The bare word is valid JSON, so a reader can parse the result whether or not something was
  // found.
  if (!hit) return "null";
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "host", hit->host);
  json_field_u16(obj, "port", hit->port);
  json_field_str(obj, "echoFrom", hit->echo_from);
  obj.end();
  return out;
}

}  // namespace orv
