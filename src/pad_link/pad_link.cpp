/*
 * Keeps up a UDP exchange with the pad-light program on one endless thread and answers the
 * commands other threads call. Each pass of pad_link_udp_loop sends a hello when one is due, waits
 * briefly for a datagram, gives it to handle_pad_datagram, then compares link_up with `connected`
 * and announces a change. Presses go on to the MIDI handler through PadLinkHooks, and news of the
 * pad list starts a fetch. The commands share the loop's socket and PadLinkState through atomics
 * and short locks.
 */
#include "pad_link/pad_link.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <thread>

#include "base/env_port.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"
#include "midi/midi_input.h"
#include "pad_link/pad_fetch.h"
#include "timecode/clock_snapshot.h"

namespace orv {
namespace {

constexpr auto kHelloEvery = std::chrono::seconds(1);
// Also bounds how late a quiet loop notices a changed hello flag or a link grown stale: about 50
// ms.
constexpr auto kReceiveTimeOut = std::chrono::milliseconds(50);
constexpr auto kPadBindRetry = std::chrono::seconds(5);
constexpr auto kReceiveErrorPause = std::chrono::milliseconds(20);
constexpr int kSocketReceiveBuffer = 1 << 20;
constexpr size_t kPadMaxAppChars = 40;
constexpr size_t kPadMaxVerChars = 24;
constexpr std::string_view kDefaultPadApp = "OrvPadLight";

bool link_up(const std::optional<PadInstant>& last_welcome, PadInstant now) {
  // The bound is strict: after a welcome at 0 s the link is up at 2.999 s and down at 3.000 s.
  return last_welcome && now - *last_welcome < kPadLinkUpFor;
}

// One datagram to the pad-light program through the link's socket; errors are ignored, there
// is no retry.
void send_to_padlight(int fd, std::string_view datagram) {
  const sockaddr_in to = padlight_address();
  (void)::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The link's socket is not connected, so datagrams from other local senders reach it too; this
// picks out those from the pad-light program's address and port. Both sides are in network byte
// order and need no conversion.
bool same_address(const sockaddr_storage& from, socklen_t from_len, const sockaddr_in& peer) {
  if (from.ss_family != AF_INET || from_len < static_cast<socklen_t>(sizeof(sockaddr_in))) {
    return false;
  }
  const auto& in = reinterpret_cast<const sockaddr_in&>(from);
  return in.sin_addr.s_addr == peer.sin_addr.s_addr && in.sin_port == peer.sin_port;
}

// A UDP socket on 127.0.0.1 with a port of the system's choice, or the failure's errno.
int bind_link_socket(int& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Taken before close, which may overwrite errno.
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// The pad description that travels with a press: the "pad" object when its key is a pad key
// and it differs from the description the previous press of that key carried.
std::optional<PadJson> description_to_pass(PadLinkState& state, const PadJson& press) {
  auto pad = press.find("pad");
  if (pad == press.end() || !pad->is_object()) return std::nullopt;
  auto key = pad->find("key");
  if (key == pad->end() || !key->is_string()) return std::nullopt;
  const auto& key_text = key->get_ref<const std::string&>();
  if (!is_pad_key(key_text)) return std::nullopt;
  // Hashed before the lock is taken, so the lock covers only the work on the map.
  const uint64_t hash = pad_description_hash(json_compact(*pad));
  {
    std::lock_guard lock(state.seen_mutex);
    auto seen = state.pad_seen.find(key_text);
    if (seen != state.pad_seen.end() && seen->second == hash) return std::nullopt;
    // The map can grow to 2049 entries; the next new or changed description then empties it first.
    // The cost is only that pads send a description once more.
    if (state.pad_seen.size() > kMaxPadSeen) state.pad_seen.clear();
    state.pad_seen[key_text] = hash;
  }
  return *pad;
}

void handle_welcome(PadLinkState& state, const PadLinkHooks& hooks, const PadJson& message,
                    bool was_up) {
  // A port outside 1-65535 leaves the earlier one in place. It is stored before the fetch below is
  // started, since start_pad_fetch reads it from the state.
  if (auto http = datagram_integer(message, "http"); http && *http >= 1 && *http <= UINT16_MAX) {
    state.http_port.store(static_cast<uint16_t>(*http));
  }
  auto app_it = message.find("app");
  auto ver_it = message.find("ver");
  std::string app(app_it != message.end() && app_it->is_string()
                      ? first_code_points(app_it->get_ref<const std::string&>(), kPadMaxAppChars)
                      : kDefaultPadApp);
  std::string ver(ver_it != message.end() && ver_it->is_string()
                      ? first_code_points(ver_it->get_ref<const std::string&>(), kPadMaxVerChars)
                      : std::string_view());
  bool changed;
  {
    std::lock_guard lock(state.record_mutex);
    // Has to be compared before the moves empty the two local strings.
    changed = app != state.record.app || ver != state.record.ver;
    state.record.app = std::move(app);
    state.record.ver = std::move(ver);
  }
  // Emitted after the lock is released, because the status takes `record_mutex` again. A link just
  // coming up is left to the loop, which announces it with these values already stored.
  if (was_up && changed) emit_padlight_link(state);

  // A link that comes up fetches; one that stays up fetches when the list it announces is not
  // the one fetched last.
  const auto sv = datagram_integer(message, "sv");
  const uint64_t fetched = state.fetched_sv.load();
  // While the link stays up, "sv" 7 against a fetched 7 starts nothing and 8 starts a fetch; a
  // welcome without "sv" asks only while `fetched_sv` is still kNoSv. If start_pad_fetch refuses,
  // the difference remains and a later welcome asks again.
  if (!was_up || (sv && *sv != fetched) || (!sv && fetched == PadLinkState::kNoSv)) {
    hooks.start_fetch(state);
  }
}

void handle_press(PadLinkState& state, const PadLinkHooks& hooks, const PadJson& message) {
  auto bytes = press_midi_bytes(message);
  // Returns before description_to_pass, so a malformed press does not mark its pad's description
  // as already carried.
  if (!bytes) return;
  hooks.pass_press(*bytes, description_to_pass(state, message));
  state.presses.fetch_add(1);
}

// The link went down: the pad-light program has gone, so nothing it lit is darkened, and the
// next link fetches and describes its pads afresh.
void forget_link(PadLinkState& state) {
  state.fetched_sv.store(PadLinkState::kNoSv);
  {
    std::lock_guard lock(state.lit_mutex);
    state.lit_pads.clear();
  }
  clear_pad_seen(state);
}

}  // namespace

PadLinkState& pad_link_state() {
  // Never destroyed: the link's thread and a fetch thread use it until the process ends.
  static auto* state = new PadLinkState();
  return *state;
}

PadLinkHooks program_pad_link_hooks() {
  PadLinkHooks hooks;
  // This and the clock are asked anew at each call, so the loop sees a change on its next pass.
  hooks.midi_enabled = [] { return midi_input_state().midi_enabled.load(); };
  hooks.clock_running = [] { return clock_snapshot().running; };
  hooks.pass_press = [](const std::array<uint8_t, 3>& bytes, std::optional<PadJson> pad) {
    handle_midi_message(kPadMidiPort, bytes, std::nullopt, std::nullopt, std::string(kPadLinkLabel),
                        std::move(pad));
  };
  hooks.start_fetch = start_pad_fetch;
  return hooks;
}

bool pad_link_connected() {
  return pad_link_state().connected.load();
}

sockaddr_in padlight_address() {
  uint16_t port = port_from_env("ORVA_PADLIGHT_PORT").value_or(0);
  if (port == 0) port = kDefaultPadlightPort;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

std::string pad_link_status_json(PadLinkState& state) {
  // Copied so that the JSON is written without the lock. `connected` and `presses` are read
  // separately, so the status need not show a single instant.
  PadLinkRecord record;
  {
    std::lock_guard lock(state.record_mutex);
    record = state.record;
  }
  std::string out;
  JsonObj obj(out);
  json_field_bool(obj, "connected", state.connected.load());
  json_field_str(obj, "app", record.app);
  json_field_str(obj, "ver", record.ver);
  json_field_str(obj, "layout", record.layout);
  json_field_str(obj, "controller", record.controller);
  json_field_u64(obj, "pads", record.pads);
  json_field_u64(obj, "presses", state.presses.load());
  obj.end();
  return out;
}

void emit_padlight_link(PadLinkState& state) {
  EventSink* events = state.events.load();
  if (events) (void)events->emit_all("padlight-link", pad_link_status_json(state));
}

void clear_pad_seen(PadLinkState& state) {
  std::lock_guard lock(state.seen_mutex);
  state.pad_seen.clear();
}

void handle_pad_datagram(PadLinkState& state, const PadLinkHooks& hooks, const PadJson& message,
                         std::optional<PadInstant>& last_welcome, PadInstant now) {
  // Taken before `last_welcome` changes, since a welcome has to tell a link coming up from one
  // being renewed.
  const bool was_up = link_up(last_welcome, now);
  auto type = message.find("t");
  if (type == message.end() || !type->is_string()) return;
  const auto& t = type->get_ref<const std::string&>();
  if (t == "bye") {
    // The loop takes the link down on its next pass.
    last_welcome.reset();
  } else if (t == "welcome") {
    last_welcome = now;
    handle_welcome(state, hooks, message, was_up);
  } else if (t == "pads") {
    // Only a link already welcomed may announce lists or send presses.
    if (!was_up) return;
    const auto sv = datagram_integer(message, "sv");
    // An announcement without "sv" cannot be compared and goes on to the fetch.
    if (sv && *sv == state.fetched_sv.load()) return;
    {
      // The pause after a failed fetch does not hold back a list the program says is new.
      std::lock_guard lock(state.failed_mutex);
      state.last_failed_fetch.reset();
    }
    hooks.start_fetch(state);
  } else if (t == "press") {
    // With MIDI off the press is dropped uncounted, and its description stays unmarked for a later
    // press.
    if (!was_up || !hooks.midi_enabled()) return;
    handle_press(state, hooks, message);
  }
}

void pad_link_udp_loop(PadLinkState& state, const PadLinkHooks& hooks) {
  os::set_current_thread_time_critical();
  int fd = -1;
  // Until a bind succeeds `link_socket` stays -1, which makes the lighting commands and the quit
  // step return without sending.
  for (;;) {
    int error = 0;
    fd = bind_link_socket(error);
    if (fd >= 0) break;
    std::cerr << "[pad-link] no UDP socket (" << errno_text(error) << ") — tried again in 5 s"
              << std::endl;
    std::this_thread::sleep_for(kPadBindRetry);
  }
  timeval receive_time_out{};
  // The seconds stay 0 and the whole wait goes here, so kReceiveTimeOut has to stay below one
  // second; 50 ms gives 50000.
  receive_time_out.tv_usec = static_cast<suseconds_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(kReceiveTimeOut).count());
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_time_out, sizeof receive_time_out);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketReceiveBuffer, sizeof kSocketReceiveBuffer);
  // Published once the options are set; from here on other threads may send through it.
  state.link_socket.store(fd);

  const sockaddr_in peer = padlight_address();
  std::vector<char> buffer(kPadDatagramBuffer);
  std::optional<PadInstant> last_welcome;
  std::optional<PadInstant> last_hello;
  bool hello_rec = false;
  bool hello_run = false;
  for (;;) {
    const bool rec = hooks.midi_enabled();
    const bool run = hooks.clock_running();
    const PadInstant before = PadClock::now();
    // Due on the first pass, at once when either flag changes, and otherwise after a second. As
    // the receive below may wait 50 ms, quiet hellos are up to about 1.05 s apart.
    if (!last_hello || rec != hello_rec || run != hello_run ||
        before - *last_hello >= kHelloEvery) {
      const std::string hello = build_pad_hello(rec, run);
      (void)::sendto(fd, hello.data(), hello.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
      last_hello = before;
      hello_rec = rec;
      hello_run = run;
    }

    sockaddr_storage from{};
    // Set anew on each pass, because recvfrom overwrites it with the length of the sender's
    // address.
    socklen_t from_len = sizeof from;
    // A longer datagram is silently cut to the buffer's size, so 16385 bytes may be a cut one; the
    // longest accepted is 16384.
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      // A time-out is just a quiet pass. Other errors can return at once, and without the pause
      // this time-critical thread would spin.
      if (errno != EAGAIN && errno != EWOULDBLOCK) std::this_thread::sleep_for(kReceiveErrorPause);
    } else if (static_cast<size_t>(n) < kPadDatagramBuffer && same_address(from, from_len, peer)) {
      auto message = parse_pad_json(std::string_view(buffer.data(), static_cast<size_t>(n)));
      if (message && message->is_object()) {
        handle_pad_datagram(state, hooks, *message, last_welcome, PadClock::now());
      }
    }

    // Evaluated even when nothing arrived: this is how silence takes the link down.
    const bool up = link_up(last_welcome, PadClock::now());
    if (up != state.connected.load()) {
      // Stored before the event, whose status reads it. This thread is the only writer, so the
      // check and the store need not be one atomic step.
      state.connected.store(up);
      if (!up) forget_link(state);
      emit_padlight_link(state);
    }
  }
}

bool start_pad_link(EventSink* events) {
  static std::atomic<bool> started{false};
  // A repeated call answers true and ignores its `events`.
  if (started.exchange(true)) return true;
  PadLinkState& state = pad_link_state();
  EventSink* none = nullptr;
  // Sets the sink only if none is stored, so a retry after a failed start keeps the first one.
  state.events.compare_exchange_strong(none, events);
  const bool ok = os::start_thread(
      "pad-link", [&state] { pad_link_udp_loop(state, program_pad_link_hooks()); });
  // Lets a later call try again.
  if (!ok) started.store(false);
  return ok;
}

std::string pad_link_pads(PadLinkState& state) {
  clear_pad_seen(state);
  std::lock_guard lock(state.pad_list_mutex);
  return state.pad_list.value_or("null");
}

void pad_link_light(PadLinkState& state, std::string_view key, bool on) {
  const int fd = state.link_socket.load();
  if (!state.connected.load() || fd < 0) return;
  auto pad = parse_light_key(key);
  if (!pad) return;
  {
    std::lock_guard lock(state.lit_mutex);
    auto& lit = state.lit_pads;
    auto found = std::find(lit.begin(), lit.end(), *pad);
    // A pad already in the list is not added twice, but its "on" is sent again.
    if (on) {
      // A full list still lights the pad; it only cannot darken it later.
      if (found == lit.end() && lit.size() < kMaxLitPads) lit.push_back(*pad);
    } else {
      // A pad not remembered as lit gets no "off", so darkening twice sends one datagram.
      if (found == lit.end()) return;
      *found = lit.back();
      // The last entry has filled the gap, as order does not matter: darkening A in [A, B, C]
      // leaves [C, B].
      lit.pop_back();
    }
  }
  send_to_padlight(fd, build_pad_feedback(*pad, on));
}

void pad_link_all_dark(PadLinkState& state) {
  std::vector<LitPad> lit;
  {
    std::lock_guard lock(state.lit_mutex);
    // Takes the whole list in one step, so two callers never darken the same entry twice, and a
    // pad lit meanwhile goes into the fresh list. Without a socket the entries are simply dropped.
    lit.swap(state.lit_pads);
  }
  const int fd = state.link_socket.load();
  if (fd < 0) return;
  for (const LitPad& pad : lit) send_to_padlight(fd, build_pad_feedback(pad, false));
}

void pad_link_dark(PadLinkState& state) {
  if (state.link_socket.load() < 0) return;
  if (state.connected.load()) {
    pad_link_all_dark(state);
  } else {
    std::lock_guard lock(state.lit_mutex);
    state.lit_pads.clear();
  }
}

void send_pad_bye(PadLinkState& state) {
  const int fd = state.link_socket.load();
  if (fd < 0) return;
  // The "off" datagrams go out before the goodbye.
  pad_link_all_dark(state);
  send_to_padlight(fd, kPadByeDatagram);
}

void send_pad_bye() {
  send_pad_bye(pad_link_state());
}

}  // namespace orv
