/*
 * Receives OSC over UDP on detached threads and hands each decoded packet to the consumers that
 * are switched on. A start command builds the callbacks, binds the port and fills a slot with a
 * stop flag shared with the new thread. That thread loops through run_listener_loop, which passes
 * each datagram to handle_osc_datagram: the sender goes into a source table shared by the
 * listeners, then the packet is decoded once for the enabled consumers. Stopping sets the flag
 * without joining; the thread closes its own socket when its loop ends. The commands take the two
 * slots' locks one after the other and do not nest them.
 */
#include "osc_engine/osc_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>
#include <variant>

#include "base/json_write.h"
#include "base/number_text.h"
#include "base/os.h"
#include "osc_engine/osc_links.h"
#include "osc_engine/osc_record.h"
#include "osc_engine/osc_stats.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

// Larger than the biggest UDP payload over IPv4 (65535 - 20 - 8 = 65507 bytes), so a datagram is
// not cut short.
constexpr size_t kReceiveBufferSize = 65536;
// The outermost packet has depth 0, so a message inside eight nested bundles (depth 8) is still
// forwarded and one inside nine is dropped.
constexpr int kMaxForwardDepth = 8;

// ------------------------------------------------------------ argument texts

// Shortest digits that read back to the same value, written out without an exponent and
// without a ".0" on whole numbers.
template <class F>
std::string plain_decimal(F value) {
  // NaN and the infinities have no digits to lay out, so they become fixed words before the
  // conversion.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return positional_text(shortest_digits(value), false);
}

// Two lower-case digits per byte, high half first: the bytes 10 and 255 give "0aff". An empty span
// gives an empty text.
std::string hex_bytes(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Joins several lambdas into one callable by inheriting their call operators, so that std::visit
// picks one by the type held.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Clang before 17 deduces no template arguments for an aggregate without a guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// ------------------------------------------------------------ slots

std::string listener_thread_name(uint16_t port) {
  return "osc-listen-" + std::to_string(port);
}

// A bound UDP socket with the listener's receive time-out, or the bind failure's errno.
struct BindOutcome {
  // -1 when no socket was bound; `error` then holds the cause.
  int fd = -1;
  int error = 0;
};

// No address-reuse option is set, so the bind fails while another socket, such as that of a
// listener still stopping, holds the port. The retries in start_osc_listener wait for it to come
// free.
BindOutcome bind_udp(uint16_t port) {
  // Close-on-exec keeps the socket out of programs this process starts; an inherited copy would
  // hold the port after the listener closed its own.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, errno};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    return {-1, err};
  }
  return {fd, 0};
}

// The time-out is what lets an idle listener look at its stop flag; without it recvfrom waits for
// the next datagram, and the flag is seen only after that.
void set_receive_timeout(int fd) {
  timeval tv{};
  tv.tv_sec = 0;
  // The whole time-out goes into the microseconds field, which must stay below 1000000: 250 ms
  // gives 250000. A time-out of a second or more would have to fill tv_sec too.
  tv.tv_usec = static_cast<suseconds_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(kListenerReceiveTimeout).count());
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);  // without it: still works
}

// Owns `fd` from here on and closes it when the loop ends, which is when the port comes free. The
// shared pointer keeps the stop flag alive after the slot has dropped its own reference.
void listener_thread_main(int fd, std::shared_ptr<std::atomic<bool>> stop, uint16_t port,
                          ListenerCallbacks callbacks) {
  auto receive = [fd](std::span<uint8_t> buffer) {
    ReceiveOutcome outcome;
    // recvfrom overwrites the length with the size of the address, so it is set afresh for each
    // call.
    socklen_t length = sizeof outcome.source;
    ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                           reinterpret_cast<sockaddr*>(&outcome.source), &length);
    if (n < 0) {
      outcome.error = errno;
    } else {
      // Zero is a valid size here: an empty UDP datagram, not the end of a stream.
      outcome.size = static_cast<size_t>(n);
    }
    return outcome;
  };
  run_listener_loop(*stop, port, callbacks, receive,
                    [] { std::this_thread::sleep_for(kListenerFailurePause); });
  ::close(fd);
}

// EAGAIN or EWOULDBLOCK is how an expired receive time-out shows, so an idle listener comes here
// about four times a second. The loop neither reports these errors nor pauses for them.
bool is_quiet_receive_error(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNRESET ||
         err == ECONNREFUSED;
}

}  // namespace

// ---------------------------------------------------------------- callbacks and slots

ListenerCallbacks make_listener_callbacks(EventSink& host) {
  // The callbacks keep this address, so the host must outlive the listener threads. The "rec-osc"
  // emitter stays with the host of the first call, while "osc-in" and "osc-error" go to the host
  // given for that listener.
  EventSink* target = &host;
  install_rec_osc_emitter([target](std::string json) { target->emit_all("rec-osc", json); });
  ListenerCallbacks callbacks;
  callbacks.message = [target](const std::string& address, const std::vector<std::string>& args,
                               const std::string& source) {
    // Addresses and strings are the sender's bytes; the writer turns what is not UTF-8 into
    // U+FFFD, so the payload is always valid JSON.
    std::string payload;
    JsonObj obj(payload);
    json_field_str(obj, "address", address);
    json_field_str_list(obj, "args", args);
    json_field_str(obj, "from", source);
    // Completes the object inside `payload`, so it has to come before the string is moved out.
    obj.end();
    target->emit_all("osc-in", std::move(payload));
  };
  callbacks.error = [target](const std::string& text) {
    target->emit_all("osc-error", json_quote(text));
  };
  return callbacks;
}

// Never destroyed: listener threads outlive main().
ListenerSlot& input_listener_slot() {
  static auto* slot = new ListenerSlot();
  return *slot;
}

ListenerSlot& resolume_listener_slot() {
  static auto* slot = new ListenerSlot();
  return *slot;
}

Status start_osc_listener(ListenerSlot& slot, uint16_t port, ListenerCallbacks callbacks,
                          int attempts) {
  // Held through the bind retries, so a query for this slot's port can wait up to about 8 * 60 =
  // 480 ms, or 1.2 s with the takeover's 20 attempts.
  std::lock_guard lock(slot.mutex);
  // A repeated start on the same port succeeds without touching the running listener, which keeps
  // its old callbacks; the new ones are dropped.
  if (slot.stop && slot.port == port && !slot.stop->load()) return {};

  BindOutcome bound;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    bound = bind_udp(port);
    if (bound.fd >= 0) break;
    std::this_thread::sleep_for(kListenerBindPause);
  }
  if (bound.fd < 0) {
    return Error{"cannot listen on UDP port " + std::to_string(port) + ": " +
                 errno_text(bound.error)};
  }
  set_receive_timeout(bound.fd);

  // Only now that the new port is ours does the old listener go: it ends within one receive
  // time-out and closes its socket.
  if (slot.stop) slot.stop->store(true);
  // The old thread has its own reference to the flag, so this does not free it under the thread.
  // The slot is now empty and stays so if the thread start below fails.
  slot.stop.reset();
  slot.port = 0;

  auto stop = std::make_shared<std::atomic<bool>>(false);
  // A plain std::thread rather than os::start_thread: the cause of a failed start belongs in
  // the error text.
  try {
    // Mutable, so that the captured flag pointer and callbacks can be moved on into the thread's
    // main function.
    std::thread([fd = bound.fd, stop, port, callbacks = std::move(callbacks)]() mutable {
      os::set_current_thread_name(listener_thread_name(port));
      listener_thread_main(fd, std::move(stop), port, std::move(callbacks));
    }).detach();
  } catch (const std::system_error& e) {
    ::close(bound.fd);
    // The thread never ran, so the socket had no other owner and was closed here.
    return Error{std::string("cannot start OSC listener thread: ") + e.what()};
  }
  // Filled in only after the thread has started; the lock held since the top hides the empty state
  // in between from other callers.
  slot.stop = std::move(stop);
  slot.port = port;
  return {};
}

// Does not wait for the thread: the port stays bound until the receive in progress returns and the
// loop sees the flag.
void stop_resolume_listener() {
  ListenerSlot& slot = resolume_listener_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.stop) return;
  slot.stop->store(true);
  slot.stop.reset();
  slot.port = 0;
}

// Takes the slot's lock, so it must not be called with that lock held.
uint16_t input_listener_port() {
  ListenerSlot& slot = input_listener_slot();
  std::lock_guard lock(slot.mutex);
  return slot.stop ? slot.port : 0;
}

uint16_t resolume_listener_port() {
  ListenerSlot& slot = resolume_listener_slot();
  std::lock_guard lock(slot.mutex);
  return slot.stop ? slot.port : 0;
}

// ---------------------------------------------------------------- commands

Status osc_start_listener(EventSink& host, uint16_t port) {
  // Built before the port is checked, so even a rejected call installs the "rec-osc" emitter.
  ListenerCallbacks callbacks = make_listener_callbacks(host);
  if (port == 0) return Error{"OSC input port 0 is not valid"};
  // The input port takes over the Resolume listener's port; no two slot locks at once.
  bool takes_resolume_port = resolume_listener_port() == port;
  int attempts = kListenerBindAttempts;
  if (takes_resolume_port) {
    // Has to come before the bind, which cannot succeed while the other listener's socket holds
    // the port. The 20 attempts give it about 1.2 s, against a receive time-out of 250 ms.
    stop_resolume_listener();
    attempts = kListenerTakeoverBindAttempts;
  }
  return start_osc_listener(input_listener_slot(), port, std::move(callbacks), attempts);
}

Result<uint16_t> osc_res_listen(EventSink& host, uint16_t port) {
  // Port 0 switches the Resolume listener off. A port the input listener already holds needs no
  // second socket, since both listeners run the same datagram path; the reply is 0 in that case
  // too.
  if (port == 0 || port == input_listener_port()) {
    stop_resolume_listener();
    return uint16_t{0};
  }
  ListenerCallbacks callbacks = make_listener_callbacks(host);
  // The input listener may have moved to this port meanwhile: it then serves both roles.
  if (port == input_listener_port()) {
    stop_resolume_listener();
    return uint16_t{0};
  }
  if (Status started = start_osc_listener(resolume_listener_slot(), port, std::move(callbacks),
                                          kListenerBindAttempts);
      !started) {
    return Error{started.error()};
  }
  return port;
}

std::string osc_sources_json() {
  return osc_source_rows_json(osc_source_map().rows(Clock::now()));
}

// A positional array: input port, last send error or null, Resolume port, for example
// [7000,null,0]. The three are read one after the other, so they need not belong to the same
// instant.
std::string osc_status_json() {
  uint16_t input_port = input_listener_port();
  std::optional<std::string> send_error = last_send_error();
  uint16_t resolume_port = resolume_listener_port();
  std::string out = "[" + std::to_string(input_port) + ",";
  if (send_error) {
    json_write_str(out, *send_error);
  } else {
    out += "null";
  }
  out += "," + std::to_string(resolume_port) + "]";
  return out;
}

// ---------------------------------------------------------------- the sources heard

bool is_resolume_looking(std::span<const uint8_t> datagram) {
  constexpr std::string_view kComposition = "/composition";
  constexpr size_t kBundleSearch = 48;
  if (datagram.size() < kComposition.size()) return false;
  std::string_view bytes(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  if (bytes.starts_with(kComposition)) return true;
  if (!bytes.starts_with("#bundle")) return false;
  // The match must end within the 48 bytes. A bundle's first address starts at byte 20 (16 of
  // header, 4 of element size), so the 12-character prefix ends at 32 and is found; in a bundle
  // nested as first element it would start at 40, end at 52 and be missed.
  return bytes.substr(0, std::min(bytes.size(), kBundleSearch)).find(kComposition) !=
         std::string_view::npos;
}

void OscSourceMap::note(const std::string& ip, uint16_t port, bool resolume_looking, Instant now) {
  std::lock_guard lock(mutex_);
  // One entry per IP address, made on first hearing. Several senders on one machine share its
  // count, and the port shown is that of the latest datagram.
  Source& source = sources_[ip];
  source.last_heard = now;
  source.port = port;
  source.count += 1;
  // Stays set once a datagram has matched, until the entry is pruned.
  if (resolume_looking) source.resolume = true;
  // The entry just noted has age zero and survives. The table can still grow past the limit while
  // more senders than that are recent.
  if (sources_.size() > kPruneAbove) {
    std::erase_if(sources_,
                  [&](const auto& entry) { return now - entry.second.last_heard > kMaxAge; });
  }
}

std::vector<OscSourceRow> OscSourceMap::rows(Instant now) const {
  std::vector<OscSourceRow> rows;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [ip, source] : sources_) {
      // A listener may note a source after `now` was taken but before the lock; its age counts as
      // zero, since a negative one would turn huge as an unsigned number.
      auto age = now > source.last_heard ? now - source.last_heard : Clock::duration::zero();
      // The cast cuts off fractions: 119.9 s counts as 119 and is listed, 120.0 s is not.
      if (std::chrono::duration_cast<std::chrono::seconds>(age) >= kMaxAge) continue;
      rows.push_back(OscSourceRow{
          ip, source.port,
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(age).count()),
          source.count, source.resolume});
    }
  }
  // Sorts the copies after the lock is released, so listeners are not held up. Rows of equal age
  // come in no fixed order.
  std::sort(rows.begin(), rows.end(),
            [](const OscSourceRow& l, const OscSourceRow& r) { return l.ago_ms < r.ago_ms; });
  return rows;
}

OscSourceMap& osc_source_map() {
  static auto* map = new OscSourceMap();  // never destroyed: listener threads outlive main()
  return *map;
}

std::string osc_source_rows_json(const std::vector<OscSourceRow>& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    // Writes straight into `out`, so it must be ended before the next row's comma is added.
    JsonObj obj(out);
    json_field_str(obj, "ip", rows[i].ip);
    json_field_u16(obj, "port", rows[i].port);
    json_field_u64(obj, "agoMs", rows[i].ago_ms);
    json_field_u64(obj, "count", rows[i].count);
    json_field_bool(obj, "resolume", rows[i].resolume);
    obj.end();
  }
  out += ']';
  return out;
}

// ---------------------------------------------------------------- the datagram path

namespace {

// The sender's IP address as text, and its port.
std::pair<std::string, uint16_t> source_parts(const sockaddr_storage& source) {
  // Big enough for either family, and zero-filled so that it reads as an empty text if nothing is
  // written.
  char text[INET6_ADDRSTRLEN] = {};
  if (source.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(source);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return {text, ntohs(v6.sin6_port)};
  }
  // Any family but IPv6 is read as IPv4, which is what the sockets bound here receive.
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(source);
  ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  return {text, ntohs(v4.sin_port)};
}

}  // namespace

std::string osc_source_text(const sockaddr_storage& source) {
  auto [ip, port] = source_parts(source);
  if (source.ss_family == AF_INET6) return "[" + ip + "]:" + std::to_string(port);
  return ip + ":" + std::to_string(port);
}

// The texts do not carry their type: the integer 1, the string "1" and true all give "1".
std::string osc_in_arg_text(const OscValue& value) {
  return std::visit(
      Overloaded{
          [](int32_t v) { return std::to_string(v); },
          [](int64_t v) { return std::to_string(v); },
          [](float v) { return plain_decimal(v); },
          [](double v) { return plain_decimal(v); },
          [](const std::string& v) { return v; },
          [](bool v) { return std::string(v ? "1" : "0"); },
          [](const OscBlob& v) { return "blob(" + hex_bytes(v.bytes) + ")"; },
          [](const OscTimeTag& v) {
            return "timetag(" + std::to_string(v.seconds) + "," + std::to_string(v.fraction) + ")";
          },
          [](const OscChar& v) { return "char(" + std::to_string(v.code) + ")"; },
          [](const OscRgba& v) {
            return "rgba(" + std::to_string(v.red) + "," + std::to_string(v.green) + "," +
                   std::to_string(v.blue) + "," + std::to_string(v.alpha) + ")";
          },
          [](const OscMidi& v) {
            return "midi(" + std::to_string(v.port) + "," + std::to_string(v.status) + "," +
                   std::to_string(v.data1) + "," + std::to_string(v.data2) + ")";
          },
          [](const OscNil&) { return std::string("nil"); },
          [](const OscImpulse&) { return std::string("infinitum"); },
          [](const OscArray& v) {
            // Items go through this same function, so arrays nest: the integer 1 and false give
            // "array(1,0)".
            std::string out = "array(";
            for (size_t i = 0; i < v.items.size(); ++i) {
              if (i > 0) out += ',';
              out += osc_in_arg_text(v.items[i]);
            }
            return out + ")";
          },
      },
      value.value);
}

void forward_osc_in(const OscPacket& packet, const std::string& source,
                    const ListenerCallbacks& callbacks, int depth) {
  if (depth > kMaxForwardDepth) return;
  if (const OscBundle* bundle = packet.bundle()) {
    for (const OscPacket& element : bundle->elements) {
      forward_osc_in(element, source, callbacks, depth + 1);
    }
    return;
  }
  // A packet that is not a bundle is taken to hold a message, so the pointer is used unchecked.
  const OscMessage& message = *packet.message();
  std::vector<std::string> texts;
  texts.reserve(message.args.size());
  for (const OscValue& arg : message.args) texts.push_back(osc_in_arg_text(arg));
  callbacks.message(message.address, texts, source);
}

bool handle_osc_datagram(std::span<const uint8_t> datagram, const sockaddr_storage& source,
                         const ListenerCallbacks& callbacks, Clock::time_point now) {
  auto [ip, port] = source_parts(source);
  // Comes before the flags and the decoding, so the table also counts senders while every consumer
  // is off and datagrams that are not OSC.
  osc_source_map().note(ip, port, is_resolume_looking(datagram), now);

  // Each flag is read once, so the decision to decode and the hand-offs below agree even if a flag
  // changes meanwhile.
  const bool tracking = resolume_tracking_on.load();
  const bool probing = echo_probe_active.load();
  const bool recording = osc_record_on.load();
  const bool forwarding = osc_forward_on.load();
  if (!tracking && !probing && !recording && !forwarding) return false;

  auto packet = decode_osc_packet(datagram);
  if (!packet) return true;  // not OSC: counted above, nothing more

  if (tracking) track_resolume_output(*packet);
  if (probing) capture_tempo_echo(*packet, source, 0);
  if (recording || forwarding) {
    const std::string source_text = osc_source_text(source);
    // Without an emitter a record would go nowhere, so the recorder's work is skipped.
    if (recording && rec_osc_emitter_installed()) record_osc_packet(*packet, source_text);
    if (forwarding) forward_osc_in(*packet, source_text, callbacks);
  }
  return true;
}

void run_listener_loop(const std::atomic<bool>& stop, uint16_t port,
                       const ListenerCallbacks& callbacks,
                       const std::function<ReceiveOutcome(std::span<uint8_t>)>& receive,
                       const std::function<void()>& pause) {
  // One buffer serves all receives, so the span passed on is valid only until the next one.
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  uint64_t failures = 0;
  while (!stop.load()) {
    ReceiveOutcome got = receive(buffer);
    if (got.error != 0) {
      // Leaves `failures` as it is: a failure, a time-out and another failure make one run and one
      // report.
      if (is_quiet_receive_error(got.error)) continue;
      // One report per run of failures; the next datagram received starts a new run.
      if (failures == 0) {
        callbacks.error("OSC listener " + std::to_string(port) + ": " + errno_text(got.error));
      }
      ++failures;
      // Keeps a lasting failure, which returns at once, from spinning the thread.
      pause();
      continue;
    }
    // Only the received length is passed on; the bytes beyond it may be left from earlier
    // datagrams.
    handle_osc_datagram(std::span<const uint8_t>(buffer.data(), got.size), got.source, callbacks,
                        Clock::now());
    failures = 0;
  }
}

}  // namespace orv
