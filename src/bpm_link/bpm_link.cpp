/*
 * Runs the UDP side of the link and keeps the state that its status and HTTP server draw on. One
 * thread calls BpmUdpLink::pass in a loop: a turn waits for a datagram, lets handle_datagram link
 * a peer, let it go or hand on a press, drops a peer that has fallen silent and sends a clock
 * frame when one is due. The front end's text itself is not sent in a frame; store_bpm_state_text
 * turns it into the counter `sv` and the playing folder, which are. Link events are emitted after
 * the peer lock is released, because building their status takes that lock again.
 */
#include "bpm_link/bpm_link.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>

#include "base/env_port.h"
#include "base/json_read.h"
#include "base/os.h"
#include "bpm_link/bpm_http.h"
#include "midi/midi_input.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

using Json = nlohmann::json;

// Gives 0 when `to` is not later than `from`, so an age or a running time never turns negative. A
// gap of 1500 microseconds gives 1.5.
double milliseconds_between(BpmInstant from, BpmInstant to) {
  if (to <= from) return 0.0;
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// When the live LTC position last changed, while an LTC reader runs and has published one.
std::optional<BpmInstant> ltc_updated_at() {
  if (!ltc_reader_slot().registered()) return std::nullopt;
  std::optional<LtcLive> live = ltc_live();
  if (!live) return std::nullopt;
  return live->updated_at;
}

}  // namespace

BpmLinkState& bpm_link_record() {
  static auto* state = new BpmLinkState();  // never destroyed: the link's threads outlive main()
  return *state;
}

// The sink is kept as a bare pointer and the link's threads hold copies of the context, so it has
// to outlive those threads.
BpmLinkContext program_bpm_link_context(EventSink* events) {
  BpmLinkContext context;
  context.events = events;
  context.press = [](const BpmPress& press) {
    handle_midi_message(kBpmMidiPort, press.bytes, press.pos, press.frame);
  };
  return context;
}

uint16_t bpm_udp_port() {
  return port_from_env("ORVA_BPM_PORT").value_or(kDefaultBpmUdpPort);
}

// Takes the peer lock itself: calling this, or emit_bpm_link, with that lock held would deadlock.
// With no peer, app and ver keep the defaults of BpmLinkStatus.
BpmLinkStatus bpm_link_status(BpmLinkState& state) {
  BpmLinkStatus status;
  {
    std::lock_guard lock(state.peer_mutex);
    if (state.peer) {
      status.connected = true;
      status.app = state.peer->app;
      status.ver = state.peer->ver;
    }
  }
  status.presses = state.presses.load();
  return status;
}

void emit_bpm_link(const BpmLinkContext& context, BpmLinkState& state) {
  if (context.events == nullptr) return;
  (void)context.events->emit_all("bpm-link", bpm_link_event_json(bpm_link_status(state)));
}

void store_bpm_state_text(BpmLinkState& state, std::string text) {
  // The front end's own description: no bound on its nesting beyond what parsing allows.
  if (auto parsed = jr::parse_json_bounded(text, std::numeric_limits<size_t>::max())) {
    // Stays empty when the JSON is not an object or the id is missing or not a string, and storing
    // it then clears the previous folder. Text that does not parse leaves the folder as it was.
    std::optional<std::string> folder;
    if (parsed->is_object()) {
      auto it = parsed->find("playingFolderId");
      if (it != parsed->end() && it->is_string()) folder = it->get<std::string>();
    }
    std::lock_guard lock(state.folder_mutex);
    state.playing_folder = std::move(folder);
  }
  std::lock_guard lock(state.text_mutex);
  // The same text again leaves `sv` alone: storing A, A and B in turn, with neither equal to the
  // text kept before, raises it twice.
  if (*state.state_text == text) return;
  state.state_text = std::make_shared<const std::string>(std::move(text));
  state.sv.fetch_add(1);
}

BpmClockFrame make_bpm_clock_frame(const ClockSnapshot& snapshot,
                                   std::optional<std::string> playing_folder,
                                   std::optional<BpmInstant> ltc_updated_at, BpmInstant now,
                                   BpmInstant program_start, uint64_t seq, uint64_t sv) {
  BpmClockFrame frame;
  // With a source other than "clock" and no folder in the snapshot, the frame names none, even if
  // a playing folder was passed in.
  if (snapshot.folder) {
    frame.folder = snapshot.folder;
  } else if (snapshot.src == "clock") {
    frame.folder = std::move(playing_folder);
  }
  // Only LTC sets an age: a position that changed 25 ms before `now` gives 25.0. Otherwise age_ms
  // keeps its default.
  if (snapshot.src == "ltc" && ltc_updated_at) {
    frame.age_ms = milliseconds_between(*ltc_updated_at, now);
  }
  frame.fps = snapshot.fps;
  frame.frame = snapshot.frame;
  frame.ms = milliseconds_between(program_start, now);
  frame.pos = snapshot.pos;
  frame.running = snapshot.running;
  frame.seq = seq;
  frame.src = snapshot.src;
  frame.sv = sv;
  return frame;
}

// ------------------------------------------------------------------------------ the UDP link

BpmUdpLink::BpmUdpLink(UniqueFd socket, uint16_t port)
    : socket_(std::move(socket)),
      port_(port),
      buffer_(kReceiveBuffer),
      // A second in the past: the first frame leaves as soon as a peer is linked.
      last_sent_(BpmClock::now() - std::chrono::seconds(1)) {}

Result<BpmUdpLink> BpmUdpLink::bind(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Error{errno_text(errno)};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return Error{errno_text(errno)};
  }
  // For port 0 the system picks the port, so the bound address is read back and port() reports the
  // real one.
  socklen_t length = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return Error{errno_text(errno)};
  }
  return BpmUdpLink(std::move(fd), ntohs(addr.sin_port));
}

void BpmUdpLink::send_to(const UdpAddress& to, const std::string& datagram) const {
  // A failed send is not retried: the next frame follows within 100 ms.
  (void)::sendto(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&to.storage), to.length);
}

// Runs under the peer lock held by pass and takes the folder lock inside it, so no code may wait
// for the peer lock while it holds the folder lock.
std::string BpmUdpLink::build_clock_frame(BpmLinkState& state, uint64_t seq) const {
  // One snapshot feeds the whole frame, so its source, position, folder and running flag belong
  // together.
  const ClockSnapshot snapshot = clock_snapshot();
  std::optional<std::string> playing_folder;
  if (!snapshot.folder && snapshot.src == "clock") {
    std::lock_guard lock(state.folder_mutex);
    playing_folder = state.playing_folder;
  }
  const std::optional<BpmInstant> ltc_update =
      snapshot.src == "ltc" ? ltc_updated_at() : std::nullopt;
  return bpm_clock_frame_json(make_bpm_clock_frame(snapshot, std::move(playing_folder), ltc_update,
                                                   BpmClock::now(), process_start(), seq,
                                                   state.sv.load()));
}

// A hello may come from any loopback address and is judged by accept_bpm_hello; a press or a bye
// counts only from the address of the linked peer.
void BpmUdpLink::handle_datagram(BpmLinkState& state, const BpmLinkContext& context,
                                 const Json& value, const UdpAddress& from) {
  BpmMessage message = read_bpm_message(value);
  if (auto* hello = std::get_if<BpmHello>(&message)) {
    HelloOutcome outcome;
    {
      std::lock_guard lock(state.peer_mutex);
      outcome = accept_bpm_hello(state.peer, std::move(*hello), from, BpmClock::now());
    }
    // An ignored hello gets no answer at all. A refresh is welcomed again, which brings the peer
    // the current port and `sv`, but emits no event because the status shown has not gained a new
    // peer.
    if (outcome == HelloOutcome::Ignored) return;
    send_to(from, bpm_welcome_json(state.http_port.load(), state.sv.load()));
    if (outcome == HelloOutcome::Linked) emit_bpm_link(context, state);
  } else if (auto* press = std::get_if<BpmPress>(&message)) {
    {
      std::lock_guard lock(state.peer_mutex);
      if (!state.peer || !same_udp_address(state.peer->addr, from)) return;
    }
    // The peer lock is already released, so a handler that asks for the link's status does not
    // deadlock.
    if (context.press) context.press(*press);
    state.presses.fetch_add(1);
  } else if (std::holds_alternative<BpmBye>(message)) {
    bool left = false;
    {
      std::lock_guard lock(state.peer_mutex);
      if (state.peer && same_udp_address(state.peer->addr, from)) {
        state.peer.reset();
        left = true;
      }
    }
    if (left) emit_bpm_link(context, state);
  }
}

// The buffer, last_sent_ and frames_sent_ have no lock, so one link must not be driven from two
// threads.
void BpmUdpLink::pass(BpmLinkState& state, const BpmLinkContext& context) {
  bool linked = false;
  {
    std::lock_guard lock(state.peer_mutex);
    linked = state.peer.has_value();
  }
  std::chrono::nanoseconds period = kBpmFramePeriodStopped;
  std::chrono::nanoseconds timeout = std::chrono::milliseconds(50);
  if (linked) {
    if (clock_snapshot().running) period = kBpmFramePeriodRunning;
    // With a period of 10 ms and the last frame 4 ms ago, the wait is 6 ms; a datagram ends it
    // sooner.
    timeout = bpm_receive_timeout(last_sent_, period, BpmClock::now());
  }

  pollfd readable{socket_.get(), POLLIN, 0};
  // Split into seconds and nanoseconds for ppoll: 6 ms becomes 0 and 6,000,000. Unlike poll's
  // whole milliseconds, this keeps a wait of 2.4 ms exact.
  const timespec wait{static_cast<time_t>(timeout.count() / 1'000'000'000),
                      static_cast<long>(timeout.count() % 1'000'000'000)};
  // At most one datagram is read per turn. A timeout or an interrupted wait goes straight on to
  // the silence check and the frame.
  if (::ppoll(&readable, 1, &wait, nullptr) > 0) {
    UdpAddress from;
    from.length = sizeof from.storage;
    // MSG_TRUNC gives the datagram's real length, so one larger than the buffer is seen and
    // dropped whole instead of being read cut short.
    const ssize_t received =
        ::recvfrom(socket_.get(), buffer_.data(), buffer_.size(), MSG_TRUNC | MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&from.storage), &from.length);
    if (received >= 0 && static_cast<size_t>(received) <= buffer_.size() &&
        is_loopback_sender(from)) {
      const std::string_view text(buffer_.data(), static_cast<size_t>(received));
      // Each level of nesting takes at least one byte, so JSON that fits the buffer cannot nest
      // deeper than this bound.
      if (auto value = jr::parse_json_bounded(text, kReceiveBuffer)) {
        handle_datagram(state, context, *value, from);
      }
    }
  }

  // Checked after the datagram, so that a hello received in this turn renews the peer before its
  // silence is judged.
  bool dropped = false;
  {
    std::lock_guard lock(state.peer_mutex);
    dropped = drop_silent_bpm_peer(state.peer, BpmClock::now());
  }
  if (dropped) emit_bpm_link(context, state);

  // The peer lock stays held from the test until the frame is sent, so the frame never goes
  // to a peer that has just left or been replaced.
  std::lock_guard lock(state.peer_mutex);
  if (!state.peer || BpmClock::now() - last_sent_ < period) return;
  // Raised before use, so the first frame is number 1. The count carries on when another peer
  // takes over.
  ++frames_sent_;
  send_to(state.peer->addr, build_clock_frame(state, frames_sent_));
  // The next period counts from the end of this send: a late frame delays the following ones and
  // is not made up for by a burst.
  last_sent_ = BpmClock::now();
}

// Raises the priority of the calling thread and, once the port is bound, does not return, so it
// needs a thread of its own.
void bpm_link_udp_loop(const BpmLinkContext& context) {
  os::set_current_thread_time_critical();
  const uint16_t port = bpm_udp_port();
  Result<BpmUdpLink> link = BpmUdpLink::bind(port);
  if (!link) {
    std::fprintf(stderr, "[bpm-link] UDP %u busy (%s) — OrvBPM link off in this instance\n",
                 static_cast<unsigned>(port), link.error().c_str());
    return;
  }
  BpmLinkState& state = bpm_link_record();
  for (;;) link->pass(state, context);
}

void start_bpm_link(const BpmLinkContext& context) {
  static std::atomic<bool> started{false};
  // The exchange lets a single caller through even when several arrive at once.
  if (started.exchange(true)) return;
  // Bound before either thread starts, so that the port is stored before the UDP link can
  // welcome a program: a welcome sent earlier would tell it there is no server.
  std::shared_ptr<BpmHttpServer> server = bind_bpm_link_http_server(context);
  // The thread's function shares ownership, which keeps the server alive while it serves. Without
  // a server the UDP link still starts, and its welcomes carry port 0.
  if (server) {
    (void)os::start_thread("bpm-link-http", [server] { bpm_link_http_server(*server); });
  }
  (void)os::start_thread("bpm-link", [context] { bpm_link_udp_loop(context); });
}

}  // namespace orv
