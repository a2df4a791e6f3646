// The link with the pad-light program on this machine: it says hello once a second over UDP on
// the loopback interface, hears "welcome", "pads", "press" and "bye", turns each press into a
// MIDI message for the MIDI handler under the port "Orv MIDI Pad", lights and darkens pads as
// cues fire, and fetches the pad list over HTTP (pad_fetch.h) when it is new or changed.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/event_sink.h"
#include "pad_link/pad_datagrams.h"

namespace orv {

using PadClock = std::chrono::steady_clock;
using PadInstant = PadClock::time_point;

// The link is up while the last "welcome" is younger than this.
inline constexpr auto kPadLinkUpFor = std::chrono::seconds(3);
// Receive buffer of the link's thread; a datagram that fills it is dropped whole.
inline constexpr size_t kPadDatagramBuffer = 16385;
// More lit pads than this are lit but not remembered, so pad_link_dark cannot darken them.
inline constexpr size_t kMaxLitPads = 1024;
// Past this many remembered pad descriptions the memory starts afresh.
inline constexpr size_t kMaxPadSeen = 2048;

// What the pad-light program told about itself and its pad list; one lock for all five.
struct PadLinkRecord {
  std::string app;         // from its last "welcome", at most 40 characters
  std::string ver;         // at most 24 characters
  std::string layout;      // name of the layout of the last successful fetch, at most 80
  std::string controller;  // that layout's controller, at most 80
  uint64_t pads = 0;       // pads the last successful fetch kept
};

// The link's process-wide record. Each member has its own guard, and no code holds two of
// them at once.
struct PadLinkState {
  static constexpr uint64_t kNoSv = UINT64_MAX;

  std::mutex record_mutex;
  PadLinkRecord record;

  std::atomic<bool> connected{false};  // written by the link's thread only
  std::atomic<uint64_t> presses{0};
  std::atomic<uint16_t> http_port{kDefaultPadHttpPort};
  std::atomic<uint64_t> fetched_sv{kNoSv};  // "sv" of the last successful fetch
  std::atomic<bool> fetch_running{false};

  std::mutex failed_mutex;
  std::optional<PadInstant> last_failed_fetch;

  // The link's UDP socket, -1 until it is bound; set once, then shared by the commands and the
  // quit step.
  std::atomic<int> link_socket{-1};

  std::mutex pad_list_mutex;
  std::optional<std::string> pad_list;  // the last "padlight-pads" payload, compact JSON

  std::mutex lit_mutex;
  std::vector<LitPad> lit_pads;  // pads sent "on" and not yet "off", at most kMaxLitPads

  std::mutex seen_mutex;
  std::unordered_map<std::string, uint64_t> pad_seen;  // pad key -> hash of its last description

  // Where the link's events go; set once, before the link's thread starts. Nothing is emitted
  // while it is unset.
  std::atomic<EventSink*> events{nullptr};
};

// The one record of the process, created at first use and never destroyed.
PadLinkState& pad_link_state();

// What the link needs of the rest of the program, so that a test can stand in for it.
struct PadLinkHooks {
  std::function<bool()> midi_enabled;
  std::function<bool()> clock_running;
  // Hands a press to the MIDI handler with its pad description, when one travels with it.
  std::function<void(const std::array<uint8_t, 3>& bytes, std::optional<PadJson> pad)> pass_press;
  std::function<void(PadLinkState&)> start_fetch;
};

// The hooks of the running program: MIDI input's state and handler, the clock, the pad fetch.
PadLinkHooks program_pad_link_hooks();

// Whether the link is up, for MIDI input's gate on the pad program's own ports.
bool pad_link_connected();

// 127.0.0.1 and the port ORVA_PADLIGHT_PORT names, read anew at each call; 47406 when it names
// none or 0.
sockaddr_in padlight_address();

// {"connected":..,"app":..,"ver":..,"layout":..,"controller":..,"pads":..,"presses":..}
std::string pad_link_status_json(PadLinkState& state);
// Emits "padlight-link" with the status, when the record has somewhere to emit.
void emit_padlight_link(PadLinkState& state);
void clear_pad_seen(PadLinkState& state);

// One received datagram, a JSON object. `last_welcome` belongs to the link's thread and is read
// and written here; `now` is the instant the datagram is handled at.
void handle_pad_datagram(PadLinkState& state, const PadLinkHooks& hooks, const PadJson& message,
                         std::optional<PadInstant>& last_welcome, PadInstant now);

// The body of the thread "pad-link": binds its socket (retrying every 5 s), then says hello,
// receives and keeps the link's up/down state for as long as the process runs.
[[noreturn]] void pad_link_udp_loop(PadLinkState& state, const PadLinkHooks& hooks);

// Stores where the link's events go and starts the detached thread "pad-link" over the
// process's record. Once per process; false when the thread cannot be started.
bool start_pad_link(EventSink* events);

// The commands. pad_link_pads forgets which pad descriptions went out, so that the next press
// of each pad carries its description again, and answers the pad list or null.
std::string pad_link_pads(PadLinkState& state);
// Lights or darkens the pad that `key` names ("n:1:36", "cc:2:7"); nothing while the link is
// down or the key names no such pad.
void pad_link_light(PadLinkState& state, std::string_view key, bool on);
// Darkens every lit pad while the link is up; forgets them without a word while it is down.
void pad_link_dark(PadLinkState& state);
// Takes the lit pads and sends an "off" for each.
void pad_link_all_dark(PadLinkState& state);

// The quit step: darkens the pads the link lit and says goodbye to the pad-light program,
// whether the link is up or not; nothing while the link has no socket.
void send_pad_bye(PadLinkState& state);
void send_pad_bye();

}  // namespace orv
