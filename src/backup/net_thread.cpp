/*
 * Runs the UDP side of the backup machine. One endless loop opens the socket, announces this
 * machine, drains what the peers sent and then makes a pass over the rules: warm-up, replay of
 * held messages, takeover, the peers event and following the leader's show. The rules are step
 * functions that get the time as an argument and keep their memory in NetLoopState, which belongs
 * to the loop and has no lock. The socket, the name lookups and the last fetch attempt are shared
 * with other threads, each behind its own mutex. Lookups and fetches run on detached threads, so
 * that neither delays an announcement.
 */
#include "backup/net_thread.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "backup/config.h"
#include "backup/send_decision.h"
#include "backup/show_fetch.h"
#include "backup/show_hash.h"
#include "backup/status.h"
#include "base/event_sink.h"
#include "base/json_write.h"
#include "base/socket_io.h"
#include "base/target_keys.h"
#include "base/text.h"
#include "osc_engine/osc_sender.h"
#include "timecode/engine_hooks.h"
#include "timecode/follow.h"

namespace orv {
namespace {

constexpr auto kAnnounceEvery = std::chrono::milliseconds(50);
// The longest a quiet pass waits for data, and so roughly how late a due announcement can be
// noticed.
constexpr auto kReceiveWait = std::chrono::milliseconds(10);
constexpr auto kOffSleep = std::chrono::milliseconds(200);
constexpr auto kBindRetry = std::chrono::milliseconds(500);
constexpr auto kGoodbyeGap = std::chrono::milliseconds(5);
constexpr auto kAbsenceForWarmUp = std::chrono::milliseconds(400);
constexpr auto kWarmUpFor = std::chrono::seconds(3);
// Over the three seconds of a warm-up this allows eleven rounds at most, at 0, 300 and so on up to
// 3000 ms.
constexpr auto kWarmUpEvery = std::chrono::milliseconds(300);
constexpr auto kTakeoverReportAfter = std::chrono::milliseconds(300);
constexpr auto kFetchRetryAfter = std::chrono::seconds(10);
// Used when the leader's announcement gives 0 as its show port.
constexpr uint16_t kDefaultShowPort = 40405;
// A peer name is asked again once its last lookup has ended and this long after it began.
constexpr auto kPeerNameRefresh = std::chrono::seconds(1);
// Larger than any UDP payload over IPv4, so no datagram arrives cut off.
constexpr size_t kDatagramBuffer = 65536;
constexpr int kReceiveQueueBytes = 4 << 20;
// One drain reads at most this many datagrams. Strangers' datagrams are read in full at most
// this many a second, up to a burst of so many at once: a group's machines while they settle
// send a few tens a second, a flood thousands.
constexpr size_t kMaxDrained = 8192;
constexpr int64_t kStrangersPerSecond = 500;
// With 500 a second each stranger costs 2 ms of credit, so a full burst of 32 is 64 ms of credit.
constexpr int64_t kStrangerBurst = 32;
constexpr std::chrono::nanoseconds kStrangerCost =
    std::chrono::nanoseconds(std::chrono::seconds(1)) / kStrangersPerSecond;
// A receive stamp older than this is taken as this old.
constexpr std::chrono::nanoseconds kMaxStampAge = std::chrono::seconds(10);
// The wall clock moving this far against the steady clock between drains is a setting of it.
constexpr int64_t kWallClockJump = 100'000'000;
// Beyond this many remembered names, those no longer needed are dropped.
constexpr size_t kMaxPeerNames = 4 * kMaxPeerEntries;

// ------------------------------------------------ the thread's socket, shared with the goodbyes

struct UdpSocket {
  // Owns the descriptor and closes it with the last share. The goodbyes run on another thread:
  // while they hold a share, the loop can let go of its own without the number being closed, and
  // perhaps reused, under a send.
  explicit UdpSocket(int handle) : fd(handle) {}
  ~UdpSocket() { ::close(fd); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd;
};

std::mutex& socket_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<UdpSocket>& socket_slot() {
  static std::shared_ptr<UdpSocket> slot;
  return slot;
}
void set_backup_socket(std::shared_ptr<UdpSocket> socket) {
  std::lock_guard lock(socket_mutex());
  socket_slot() = std::move(socket);
}
// Hands out a share of the socket, or null while backup is off or the port could not be bound.
std::shared_ptr<UdpSocket> backup_socket() {
  std::lock_guard lock(socket_mutex());
  return socket_slot();
}

// The wall clock, because the kernel's receive stamps are taken from it and are compared with this
// value.
int64_t wall_clock_now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Gives null when the socket cannot be made or bound, and the loop tries again later. The options
// are wishes: one that fails does not stop the start.
std::shared_ptr<UdpSocket> open_backup_socket(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto socket = std::make_shared<UdpSocket>(fd);
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // On failure the shared pointer goes out of scope here and closes the descriptor.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
  // A deep queue holds the main's announcements through a burst of a stranger's datagrams
  // while the loop works; beyond the system's bound only a privileged process gets more.
  const int depth = kReceiveQueueBytes;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &depth, sizeof depth) != 0) {
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &depth, sizeof depth);
  }
  // Each announcement's life counts from its arrival, not from when the loop came to it.
  (void)stamp_receive_times(fd);
  // The receive also waits with poll, so the loop keeps its pace when this fails.
  timeval timeout{0,
                  static_cast<suseconds_t>(
                      std::chrono::duration_cast<std::chrono::microseconds>(kReceiveWait).count())};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return socket;
}

// ------------------------------------------------ peer host names, looked up aside

// A lookup that never returns must not hold the announcements: each name is looked up on a
// detached thread of its own, at most one at a time per name, and the announcements use the
// last answer. The state outlives every lookup thread (it is never destroyed).
struct NameEntry {
  // Empty together with answered means that the last lookup failed.
  std::optional<std::string> answer;
  // Stays true while a refresh is under way, so the last answer remains in use until the next one
  // arrives.
  bool answered = false;
  bool asking = false;
  BackupInstant asked_at;
};
struct ResolverState {
  std::mutex mutex;
  std::map<std::string, NameEntry> entries;
  PeerNameResolver resolver;
  // Counts the resets. A lookup begun under an older number throws its result away.
  uint64_t generation = 0;
};
ResolverState& resolver_state() {
  static auto* state = new ResolverState;
  return *state;
}

// Takes the first address the system gives, of either family, as text. It can block for long, so
// it belongs on a lookup thread and not in the loop.
std::optional<std::string> system_resolve(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  const std::string service = std::to_string(backup_udp_port());
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    return std::nullopt;
  }
  std::optional<std::string> text;
  char buffer[INET6_ADDRSTRLEN] = {};
  if (found->ai_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (::inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer)) text = buffer;
  } else if (found->ai_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer)) text = buffer;
  }
  ::freeaddrinfo(found);
  return text;
}

// Never waits for a lookup. A name absent from the result has not been answered yet, while a name
// present without a value has failed. A call may start lookups whose answers only a later call
// will see.
PeerNameAnswers peer_name_answers(const std::vector<std::string>& names, BackupInstant now) {
  ResolverState& state = resolver_state();
  PeerNameAnswers answers;
  std::lock_guard lock(state.mutex);
  for (const std::string& name : names) {
    NameEntry& entry = state.entries[name];
    // A lookup that took 100 ms is repeated one second after it began; one that took three seconds
    // is repeated by the first call after its end. The asking mark keeps it to one thread per
    // name.
    if (!entry.asking && (!entry.answered || now - entry.asked_at >= kPeerNameRefresh)) {
      entry.asking = true;
      entry.asked_at = now;
      // Copied under the lock, so a resolver set later does not change a lookup already running.
      PeerNameResolver resolve = state.resolver ? state.resolver : system_resolve;
      const uint64_t generation = state.generation;
      try {
        std::thread([name, resolve = std::move(resolve), generation] {
          std::optional<std::string> answer;
          // An exception leaving a thread's function would end the process, so a resolver that
          // throws counts as a failed lookup.
          try {
            answer = resolve(name);
          } catch (...) {
            answer.reset();
          }
          ResolverState& shared = resolver_state();
          // The caller still holds this mutex while it starts the thread, so a very quick answer
          // waits here until that call has finished with its entries.
          std::lock_guard done(shared.mutex);
          if (shared.generation != generation) return;
          // Found again by name and not through a kept reference, because a reset may have cleared
          // the entries meanwhile.
          NameEntry& stored = shared.entries[name];
          stored.answer = std::move(answer);
          stored.answered = true;
          stored.asking = false;
        }).detach();
      } catch (const std::system_error&) {
        entry.asking = false;  // asked again with the next announcement
      }
    }
    if (entry.answered) answers[name] = entry.answer;
  }
  return answers;
}

// Accepts numeric addresses only, IPv4 before IPv6. Callers use the empty result to tell a host
// name, which needs a lookup, from an address.
std::optional<AnnounceDestination> parse_address(const std::string& text, uint16_t port) {
  AnnounceDestination dest;
  dest.port = port;
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    std::memcpy(dest.address.data(), &v4, 4);
    return dest;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    dest.v6 = true;
    std::memcpy(dest.address.data(), &v6, 16);
    return dest;
  }
  return std::nullopt;
}

// Must not stall the loop: a datagram that cannot go out at once is lost, and the next
// announcement follows 50 ms later.
void send_to(int fd, const std::string& datagram, const AnnounceDestination& dest) {
  if (dest.v6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(dest.port);
    std::memcpy(&address.sin6_addr, dest.address.data(), 16);
    (void)::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(dest.port);
  std::memcpy(&address.sin_addr, dest.address.data(), 4);
  (void)::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// ------------------------------------------------ process-wide state of the loop

struct FetchAttempt {
  // The show hash last asked for and when, kept so that a fetch that failed is not repeated on
  // every pass.
  uint64_t hash = 0;
  BackupInstant at;
};
std::mutex& fetch_attempt_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<FetchAttempt>& fetch_attempt() {
  static std::optional<FetchAttempt> attempt;
  return attempt;
}

// Sends the empty bundle to each scheduled target that is not on this machine and has a usable
// host and port.
void send_warm_up_round() {
  std::optional<OscSenderHandle> sender;
  for (const Target& target : schedule_targets()) {
    if (is_local_host(target.host)) continue;
    const std::string_view host = trim_white_space(target.host);
    if (host.empty() || target.port == 0) continue;
    // The sender is asked for at the first target that needs it, so a round with nothing to warm
    // never touches it. When there is none, the round ends and the next one tries again.
    if (!sender) {
      auto made = ensure_osc_sender();
      if (!made) return;
      sender = *made;
    }
    (void)(*sender)->queue(OscOutMsg{std::string(host), warm_up_bundle(), target.port});
  }
}

std::string sync_same_json(const std::string& from) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "from", from);
  json_field_str(obj, "state", "same");
  obj.end();
  return out;
}

}  // namespace

// ------------------------------------------------ the announcement

PeerMsg build_announcement(bool bye, BackupInstant now) {
  // Settings and source state are each read once at the top, so that the fields taken from them
  // belong together even if the panel stores an edit meanwhile.
  const BackupConfig config = backup_config_snapshot();
  const SourceState me = local_source_state(now);
  PeerMsg msg;
  msg.m = std::string(kPeerMarker);
  msg.g = config.group;
  msg.id = hex16(machine_id());
  msg.n = config.name;
  msg.r = config.role;
  msg.ver = std::string(kPeerVersion);
  // A goodbye never claims to be chasing, and through the test below it names no target as its own
  // either.
  msg.h = me.chasing && !bye;
  msg.s = me.src;
  msg.p = me.pos;
  msg.lf = recent_fired_targets(now);
  if (msg.h) {
    const std::vector<Target> targets = schedule_targets();
    const SendView view = build_send_view(now);
    for (const Target& target : targets) {
      auto keys = target_keys(target.host, target.port).keys;
      // Asks the same rule that decides about cue messages, without a stamp. A target held for a
      // peer adds none of its keys, so the peers read here which targets this machine really
      // serves.
      if (decide_send(view, keys, std::nullopt).decision == SendDecision::Send) {
        msg.own.insert(msg.own.end(), keys.begin(), keys.end());
      }
    }
  }
  msg.f = me.fps;
  msg.run = me.running;
  msg.fo = playing_folder();
  msg.t = schedule_target_keys();
  msg.sh = hex16(my_show_hash());
  msg.hp = backup_http_port();
  msg.bye = bye;
  msg.inst = hex16(instance_id());
  return msg;
}

std::string AnnounceDestination::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (v6) {
    ::inet_ntop(AF_INET6, address.data(), buffer, sizeof buffer);
    return "[" + std::string(buffer) + "]:" + std::to_string(port);
  }
  ::inet_ntop(AF_INET, address.data(), buffer, sizeof buffer);
  return std::string(buffer) + ":" + std::to_string(port);
}

std::vector<AnnounceDestination> announce_destinations_with(
    const std::vector<std::string>& broadcasts, const std::vector<std::string>& peers,
    const PeerNameAnswers& names, uint16_t port) {
  std::vector<AnnounceDestination> list;
  for (const std::string& broadcast : broadcasts) {
    if (auto dest = parse_address(broadcast, port)) list.push_back(*dest);
  }
  // This literal parses in any case, so the dereference cannot meet an empty result.
  list.push_back(*parse_address("255.255.255.255", port));
  for (const std::string& peer : peers) {
    if (auto dest = parse_address(peer, port)) {
      list.push_back(*dest);
      continue;
    }
    const auto answer = names.find(peer);
    // A name not answered yet, or whose lookup failed, is left out this time and joins once an
    // answer is there.
    if (answer == names.end() || !answer->second) continue;
    if (auto dest = parse_address(*answer->second, port)) list.push_back(*dest);
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// Asks for the peer names once and uses the answers twice: without the broadcasts to tell the peer
// table which machines are listed, then with them for the list to send to.
std::vector<AnnounceDestination> announce_destinations() {
  const LocalIpv4Info local = local_ipv4_info();
  const BackupConfig config = backup_config_snapshot();
  const uint16_t port = backup_udp_port();
  std::vector<std::string> names;
  for (const std::string& peer : config.peers) {
    if (!parse_address(peer, port)) names.push_back(peer);
  }
  const PeerNameAnswers answers =
      names.empty() ? PeerNameAnswers{} : peer_name_answers(names, BackupClock::now());
  // The table keeps a place for every machine of the list, by the address it is sent to.
  std::vector<std::string> listed;
  for (const AnnounceDestination& dest :
       announce_destinations_with({}, config.peers, answers, port)) {
    char text[INET_ADDRSTRLEN] = {};
    if (!dest.v6 && ::inet_ntop(AF_INET, dest.address.data(), text, sizeof text)) {
      // The builder adds the general broadcast to every list, and it is no machine, so it is taken
      // out here.
      if (std::string_view(text) != "255.255.255.255") listed.emplace_back(text);
    }
  }
  set_listed_peer_ips(std::move(listed));
  return announce_destinations_with(local.broadcasts, config.peers, answers, port);
}

// An empty resolver means the system's lookup. Lookups already running finish with the one they
// started with.
void set_peer_name_resolver(PeerNameResolver resolver) {
  ResolverState& state = resolver_state();
  std::lock_guard lock(state.mutex);
  state.resolver = std::move(resolver);
}

// The datagram is built once, so all destinations get the same bytes.
void send_announce(int fd, bool bye) {
  const std::string datagram = write_peer_msg(build_announcement(bye, BackupClock::now()));
  for (const AnnounceDestination& dest : announce_destinations()) send_to(fd, datagram, dest);
}

void send_goodbyes() {
  const auto socket = backup_socket();
  if (!socket) return;
  // UDP may lose a datagram, so the goodbye goes out three times. The caller is blocked for 15 ms
  // or more.
  for (int i = 0; i < 3; ++i) {
    send_announce(socket->fd, true);
    std::this_thread::sleep_for(kGoodbyeGap);
  }
}

// ------------------------------------------------ the loop's rules

NetLoopState new_net_loop_state(BackupInstant start) {
  NetLoopState state;
  // Dated back by a full period, so the very first look finds an announcement due.
  state.last_announcement = start - kAnnounceEvery;
  state.last_warm_up = start;
  return state;
}

bool announce_due(const NetLoopState& state, BackupInstant now) {
  // Asking takes the request away, so ask once per pass. When the period alone makes it due, the
  // flag is not looked at, and a waiting request then brings one more announcement on the next
  // pass instead of being lost.
  return now - state.last_announcement >= kAnnounceEvery || announce_now.exchange(false);
}

// True when a warm-up round is to be sent now. If the last peer goes at 10.0 s and one returns at
// 10.5 s, the absence of 500 ms exceeds 400 and rounds are due until 13.5 s; a return at 10.3 s
// starts none.
bool warm_up_step(NetLoopState& state, size_t alive_peers, BackupInstant now) {
  if (alive_peers == 0) {
    // Only the first pass without peers sets this, so the absence is measured from its beginning.
    if (!state.alone_since) state.alone_since = now;
  } else {
    // Only a return after an absence warms the targets up; the first peers after start-up
    // do not.
    if (state.alone_since && state.had_peers && now - *state.alone_since > kAbsenceForWarmUp) {
      state.warm_up_until = now + kWarmUpFor;
    }
    state.alone_since.reset();
    state.had_peers = true;
  }
  if (!state.warm_up_until) return false;
  if (now > *state.warm_up_until) {
    state.warm_up_until.reset();
    return false;
  }
  if (now - state.last_warm_up < kWarmUpEvery) return false;
  state.last_warm_up = now;
  return true;
}

// Says who sends to each "host:port" at this moment: the holder when the message would be held,
// else this machine. Comparing two such maps is how takeover_step notices a change.
std::map<std::string, uint64_t> target_senders_at(const std::vector<Target>& targets,
                                                  BackupInstant now, uint64_t my_id) {
  std::map<std::string, uint64_t> senders;
  // Spares building the view when nothing is scheduled.
  if (targets.empty()) return senders;
  const SendView view = build_send_view(now);
  for (const Target& target : targets) {
    const SendAnswer answer =
        decide_send(view, target_keys(target.host, target.port).keys, std::nullopt);
    senders[target.host + ":" + std::to_string(target.port)] =
        answer.decision == SendDecision::Hold ? answer.holder : my_id;
  }
  return senders;
}

// A takeover is a target that another machine sent to on the previous pass and this one sends to
// now. Replayed messages are gathered in a batch for 300 ms and reported once: 4 replayed at the
// takeover and 2 on a later pass give one report of 6.
TakeoverOutcome takeover_step(NetLoopState& state, std::map<std::string, uint64_t> senders,
                              uint64_t my_id, uint64_t replayed, bool chasing, BackupInstant now) {
  std::vector<std::string> from;
  // With nothing remembered, as on the first pass, there is nothing to compare, so starting up is
  // not a takeover.
  if (!state.target_senders.empty()) {
    for (const auto& [key, id] : senders) {
      if (id != my_id) continue;
      const auto before = state.target_senders.find(key);
      // A target that has only just entered the schedule had no earlier sender and does not count.
      if (before == state.target_senders.end() || before->second == my_id) continue;
      const auto name = state.peer_names.find(before->second);
      std::string text = name == state.peer_names.end() ? "?" : name->second;
      // Each name appears once, however many targets came from that machine.
      if (std::find(from.begin(), from.end(), text) == from.end()) from.push_back(std::move(text));
    }
  }
  TakeoverOutcome outcome;
  if (!from.empty()) {
    outcome.took_over = true;
    std::string joined;
    for (const std::string& name : from) {
      if (!joined.empty()) joined += ", ";
      joined += name;
    }
    // A further takeover replaces a batch still waiting, and the 300 ms begin anew.
    state.batch = TakeoverBatch{std::move(joined), replayed, now};
  } else if (state.batch) {
    state.batch->sent += replayed;
  }
  if (state.batch && now - state.batch->start >= kTakeoverReportAfter) {
    TakeoverBatch due = std::move(*state.batch);
    state.batch.reset();
    // When the wait is over the report goes out only if this machine still sends to some target
    // and still chases; otherwise the batch is dropped in silence.
    const bool sends_some = std::any_of(senders.begin(), senders.end(), [my_id](const auto& entry) {
      return entry.second == my_id;
    });
    if (sends_some && chasing) outcome.report = std::move(due);
  }
  // Stored last, since the comparison above needs the senders of the pass before.
  state.target_senders = std::move(senders);
  return outcome;
}

std::string takeover_event_json(const TakeoverBatch& batch) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "from", batch.from);
  json_field_u64(obj, "sent", batch.sent);
  obj.end();
  return out;
}

bool alive_set_step(NetLoopState& state, const std::vector<uint64_t>& alive_ids) {
  // As sets, so neither the order of the ids nor a repeated id counts as a change.
  std::set<uint64_t> alive(alive_ids.begin(), alive_ids.end());
  if (alive == state.alive_set) return false;
  state.alive_set = std::move(alive);
  return true;
}

void remember_peer_names(NetLoopState& state, const PeerMap& table) {
  // Names outlive the table's entries on purpose: takeover_step needs the name of a machine that
  // may just have vanished. A renamed machine gets its new name on the next pass.
  for (const auto& [id, entry] : table) state.peer_names[id] = entry->msg.n;
  if (state.peer_names.size() <= kMaxPeerNames) return;
  // Machines that come and go under ever new ids must not grow the names without end: a name
  // is needed only while its machine is in the table or sent a target on the last pass.
  std::erase_if(state.peer_names, [&](const auto& item) {
    const uint64_t id = item.first;
    if (table.contains(id)) return false;
    return std::none_of(state.target_senders.begin(), state.target_senders.end(),
                        [id](const auto& sender) { return sender.second == id; });
  });
}

// Limits how often the event goes out without losing a change: one that falls inside the gap stays
// pending and is sent by the first pass after it. The very first event goes at once.
bool peers_event_due(NetLoopState& state, bool alive_set_changed, BackupInstant now) {
  if (alive_set_changed) state.peers_event_pending = true;
  if (!state.peers_event_pending) return false;
  if (state.last_peers_event && now - *state.last_peers_event < kPeersEventEvery &&
      now >= *state.last_peers_event) {
    return false;
  }
  state.peers_event_pending = false;
  state.last_peers_event = now;
  return true;
}

std::vector<uint8_t> warm_up_bundle() {
  // "#bundle", its terminating zero, and the time tag 1: "at once".
  return {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
}

// The thread owns its copy of the order and nobody joins it. When it cannot be created,
// std::system_error reaches follow_step, which relies on that.
void start_fetch_worker(FetchOrder order) {
  std::thread([order = std::move(order)] {
    backup_show_main(order.name, order.ip, order.port, order.sh);
  }).detach();
}

// True only when a fetch was started. The cheap refusals come first: following switched off, a
// fetch still running, no leader, or a leader whose hash is unreadable, 0 or already applied.
bool follow_step(BackupInstant now, const FetchStarter& start) {
  if (!backup_config_snapshot().follow) return false;
  if (show_fetch_busy.load()) return false;
  const auto leader = pick_leader(now);
  if (!leader) return false;
  const auto hash = parse_hex_u64(leader->msg.sh);
  if (!hash || *hash == 0 || *hash == applied_show_hash.load()) return false;
  // This machine already has the leader's show, so it is noted as applied and reported as "same"
  // without a fetch.
  if (*hash == my_show_hash()) {
    applied_show_hash.store(*hash);
    set_sync_status(sync_same_json(leader->msg.n));
    return false;
  }
  {
    std::lock_guard lock(fetch_attempt_mutex());
    auto& attempt = fetch_attempt();
    // The pause binds one hash only. After a try at 0 s the same show is asked for again at 10 s,
    // while a changed show is fetched at once.
    if (attempt && attempt->hash == *hash && now - attempt->at < kFetchRetryAfter) return false;
    attempt = FetchAttempt{*hash, now};
  }
  // Raised before the start, so that the next pass, a few milliseconds later, cannot order a
  // second fetch.
  show_fetch_busy.store(true);
  const uint16_t port = leader->msg.hp == 0 ? kDefaultShowPort : leader->msg.hp;
  try {
    start(FetchOrder{leader->msg.n, leader->ip, port, leader->msg.sh});
  } catch (const std::system_error&) {
    // Nobody else would ever clear the flag: follow would stay dead for the rest of the run.
    show_fetch_busy.store(false);
    return false;
  }
  return true;
}

// One round of the rules over the table as the drain left it, all with the same time. Messages are
// replayed before takeover_step runs, so that those sent in this pass are part of its count.
void net_pass(NetLoopState& state, BackupInstant now) {
  const SourceState me = local_source_state(now);
  if (me.chasing) {
    // Set when the chase begins and then left alone, so it keeps the beginning and not the latest
    // pass.
    if (!live_since()) set_live_since(now);
  } else {
    set_live_since(std::nullopt);
  }

  if (warm_up_step(state, alive_peer_ids(now).size(), now)) send_warm_up_round();

  // Once the process is leaving, held messages stay held.
  const uint64_t replayed = backup_leaving() ? 0 : replay_held(now);

  const uint64_t my_id = machine_id();
  // The value matters only to a batch that is due, and one begun in this pass cannot be, so
  // without a batch the state is not read again.
  const bool chasing = state.batch ? local_source_state(now).chasing : false;
  const TakeoverOutcome outcome = takeover_step(
      state, target_senders_at(schedule_targets(), now, my_id), my_id, replayed, chasing, now);
  if (outcome.took_over) takeover_count.fetch_add(1);
  if (outcome.report) (void)emit_event("backup-takeover", takeover_event_json(*outcome.report));

  peer_table_forget_silent(now);
  remember_peer_names(state, *peer_table_snapshot());

  // The alive set is compared on every pass, even while the event has to wait, so a short change
  // between two events is still noticed.
  if (peers_event_due(state, alive_set_step(state, alive_peer_ids(now)), now)) {
    (void)emit_event("backup-peers", build_backup_status(now));
  }

  (void)follow_step(now);
}

// The memory of the drains, made once and used again: 32 buffers of 64 KiB are 2 MiB, too much to
// allocate on each pass. The headers point into the other arrays, which therefore have to stay
// where they are during a receive.
struct PeerReceiver {
  static constexpr size_t kBatch = 32;
  std::vector<char> buffers = std::vector<char>(kBatch * kDatagramBuffer);
  std::array<mmsghdr, kBatch> headers{};
  std::array<iovec, kBatch> pieces{};
  std::array<sockaddr_storage, kBatch> sources{};
  std::array<std::array<char, CMSG_SPACE(sizeof(timespec))>, kBatch> controls{};
  // The wall clock minus the steady clock at the last drain, to see the wall clock jump.
  std::optional<int64_t> clock_offset;
  // What is left of the strangers' share, in time: each stranger read in full takes
  // kStrangerCost, and it grows back with the steady clock.
  std::chrono::nanoseconds stranger_credit = kStrangerBurst * kStrangerCost;
  std::optional<BackupInstant> credit_at;
};

std::shared_ptr<PeerReceiver> new_peer_receiver() {
  return std::make_shared<PeerReceiver>();
}

// False when the system refuses; the drain then finds no stamps and takes its own time as the
// arrival.
bool stamp_receive_times(int fd) {
  const int one = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) == 0;
}

std::optional<int64_t> receive_stamp(msghdr& header) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    // Copied out because the data of a control message need not be aligned for a timespec.
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    return static_cast<int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
  }
  return std::nullopt;
}

// Reads what is waiting and hands each accepted datagram on with its sender and arrival time. The
// two times have to be read close together, since their difference is what reveals a wall clock
// that was set.
DrainOutcome drain_peer_socket(int fd, PeerReceiver& receiver, BackupInstant now, int64_t wall_ns,
                               PeerDatagramTaker take) {
  const int64_t offset =
      wall_ns -
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A wall clock that was set since the last drain makes the stamps meaningless: the datagrams
  // count as arriving now, as they did before stamps were read.
  const bool stamps_hold =
      !receiver.clock_offset || std::abs(offset - *receiver.clock_offset) < kWallClockJump;
  receiver.clock_offset = offset;
  const auto arrival = [&](msghdr& header) {
    const auto stamp = receive_stamp(header);
    if (!stamps_hold || !stamp || *stamp >= wall_ns) return now;
    // Carries the age over to the steady clock: a stamp 40 ms before wall_ns arrives at now minus
    // 40 ms, one 30 s old at now minus 10 s. A stamp in the future counts as now.
    return now -
           std::chrono::nanoseconds(std::min<int64_t>(wall_ns - *stamp, kMaxStampAge.count()));
  };
  if (receiver.credit_at && now > *receiver.credit_at) {
    // Time gives the credit back: 10 ms pay for five more strangers. The cap of 64 ms keeps a long
    // quiet spell from saving up more than one burst.
    receiver.stranger_credit = std::min<std::chrono::nanoseconds>(
        receiver.stranger_credit + (now - *receiver.credit_at), kStrangerBurst * kStrangerCost);
  }
  // Moves forward only, so the same stretch of time is never credited twice.
  if (!receiver.credit_at || now > *receiver.credit_at) receiver.credit_at = now;
  DrainOutcome outcome;
  while (outcome.read < kMaxDrained) {
    for (size_t i = 0; i < PeerReceiver::kBatch; ++i) {
      receiver.pieces[i] = {receiver.buffers.data() + i * kDatagramBuffer, kDatagramBuffer};
      msghdr& header = receiver.headers[i].msg_hdr;
      // Each batch needs fresh headers, because the kernel writes the actual lengths into them.
      // Clearing comes before the fields are filled, or it would wipe them.
      receiver.headers[i] = {};
      header.msg_iov = &receiver.pieces[i];
      header.msg_iovlen = 1;
      header.msg_name = &receiver.sources[i];
      header.msg_namelen = sizeof(sockaddr_storage);
      header.msg_control = receiver.controls[i].data();
      header.msg_controllen = receiver.controls[i].size();
    }
    const int got =
        ::recvmmsg(fd, receiver.headers.data(), PeerReceiver::kBatch, MSG_DONTWAIT, nullptr);
    if (got <= 0) {
      // An error other than "nothing there" does not count as emptied, since datagrams may still
      // be waiting.
      outcome.emptied = got == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
      break;
    }
    // The table as this batch finds it: the machines whose announcements always go first.
    const PeerTriage triage = peer_triage();
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
      ++outcome.read;
      const std::string_view bytes(receiver.buffers.data() + i * kDatagramBuffer,
                                   receiver.headers[i].msg_len);
      std::string ip;
      int port = 0;
      socket_address_text(receiver.sources[i], ip, port);
      const BackupInstant at = arrival(receiver.headers[i].msg_hdr);
      // Announcements with priority cost no credit, so a flood of strangers cannot use up the
      // share of the known peers.
      if (!triage.keeps_priority(bytes, ip)) {
        if (receiver.stranger_credit < kStrangerCost) {
          ++outcome.dropped;
          continue;
        }
        receiver.stranger_credit -= kStrangerCost;
      }
      take(bytes, ip, at);
    }
  }
  // Only an emptied queue shows that everything up to now was heard. With datagrams left unread, a
  // peer that seems silent may have its announcement still waiting.
  if (outcome.emptied) set_heard_until(now);
  return outcome;
}

// The body of the network thread; it never returns. Switching backup off makes it idle, and
// switching it on again opens a new socket.
void backup_net_main() {
  NetLoopState state = new_net_loop_state(BackupClock::now());
  std::shared_ptr<UdpSocket> socket;
  const auto receiver = new_peer_receiver();
  for (;;) {
    if (!backup_enabled()) {
      // Both shares are given up, so the port becomes free unless a goodbye is still using the
      // socket.
      socket.reset();
      set_backup_socket(nullptr);
      set_heard_until(std::nullopt);
      std::this_thread::sleep_for(kOffSleep);
      continue;
    }
    if (!socket) {
      // The port setting is read at each opening, so another value takes effect after backup was
      // switched off and on.
      socket = open_backup_socket(backup_udp_port());
      set_backup_socket(socket);
      if (!socket) {
        set_heard_until(std::nullopt);
        std::this_thread::sleep_for(kBindRetry);
        continue;
      }
    }
    if (announce_due(state, BackupClock::now())) {
      send_announce(socket->fd, false);
      // The clock is read anew, so the next period counts from the end of the sending.
      state.last_announcement = BackupClock::now();
    }
    (void)wait_for_socket(socket->fd, POLLIN, kReceiveWait);
    // Taken after the wait, so datagrams that ended it already lie before this moment.
    const BackupInstant drain_from = BackupClock::now();
    (void)drain_peer_socket(socket->fd, *receiver, drain_from, wall_clock_now_ns());
    net_pass(state, BackupClock::now());
  }
}

// Clears what is kept for the whole process; the state and the socket of a running loop are not
// touched.
void reset_net_thread_for_test() {
  {
    std::lock_guard lock(fetch_attempt_mutex());
    fetch_attempt().reset();
  }
  set_live_since(std::nullopt);
  ResolverState& state = resolver_state();
  std::lock_guard lock(state.mutex);
  state.entries.clear();
  state.resolver = nullptr;
  // Lookups still running belong to the old number and can no longer write into the cleared
  // entries.
  ++state.generation;
}

}  // namespace orv
