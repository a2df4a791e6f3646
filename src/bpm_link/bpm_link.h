// The link with the BPM program on this machine. It says "hello" over UDP on the loopback
// interface and repeats it to stay linked; the back end answers "welcome" and, while it is
// linked, streams "clk" frames with the show's time (every 10 ms while the clock runs, every
// 100 ms while it stands). Its pad presses come back as MIDI messages under the port "OrvBPM".
// What does not fit into a datagram it fetches from the link's HTTP server (bpm_http.h): the
// show description the front end hands over with bpm_link_state, counted by `sv`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "base/files.h"
#include "base/result.h"
#include "bpm_link/bpm_messages.h"
#include "timecode/clock_snapshot.h"

namespace orv {

// The link's process-wide state. Each member has its own guard and no code holds two of the
// mutexes at once.
struct BpmLinkState {
  std::mutex peer_mutex;
  std::optional<BpmPeer> peer;  // absent while no BPM program is linked

  std::atomic<uint64_t> presses{0};  // presses handed on as MIDI messages
  // Raised each time bpm_link_state stores a text that differs from the stored one, while the
  // text lock is held: whoever reads the text and then `sv` sees a counter as new as the text.
  std::atomic<uint64_t> sv{0};
  // The port the HTTP server bound; 0 while it has none.
  std::atomic<uint16_t> http_port{0};

  std::mutex text_mutex;
  // Replaced whole, never edited: readers take a share under the lock and read after it.
  std::shared_ptr<const std::string> state_text = std::make_shared<const std::string>("{}");

  std::mutex folder_mutex;
  // "playingFolderId" of the last state text that was JSON: the folder of the clock frames
  // while the internal clock is the time source.
  std::optional<std::string> playing_folder;
};

// The one state of the process, created at first use and never destroyed.
BpmLinkState& bpm_link_record();

// What the link's threads are handed: where events go (null: nowhere) and where a press goes,
// the MIDI handler in the program.
struct BpmLinkContext {
  EventSink* events = nullptr;
  std::function<void(const BpmPress& press)> press;
};

// The program's context: events through `events`, presses to the MIDI handler under the port
// "OrvBPM" with the position and frame they carry.
BpmLinkContext program_bpm_link_context(EventSink* events);

// The UDP port: ORVA_BPM_PORT read anew at each call, 47404 when it names none.
uint16_t bpm_udp_port();

BpmLinkStatus bpm_link_status(BpmLinkState& state);
// Emits "bpm-link" with the current status; a failure to emit is ignored.
void emit_bpm_link(const BpmLinkContext& context, BpmLinkState& state);

// The bpm_link_state command: keeps the text byte for byte (JSON or not), raises `sv` when it
// differs from the kept one, and takes "playingFolderId" from it when it is JSON.
void store_bpm_state_text(BpmLinkState& state, std::string text);

// The frame's folder: the LTC folder when the snapshot names one; else, for the internal clock,
// the playing folder. `ltc_updated_at` is when the live LTC position last changed, while an
// LTC reader runs and has one.
BpmClockFrame make_bpm_clock_frame(const ClockSnapshot& snapshot,
                                   std::optional<std::string> playing_folder,
                                   std::optional<BpmInstant> ltc_updated_at, BpmInstant now,
                                   BpmInstant program_start, uint64_t seq, uint64_t sv);

// The link's socket and everything only its thread touches.
class BpmUdpLink {
 public:
  static constexpr size_t kReceiveBuffer = 8192;

  // Binds 127.0.0.1 at `port` (0: any free port); fails with the system's text.
  static Result<BpmUdpLink> bind(uint16_t port);

  uint16_t port() const { return port_; }
  // One turn of the link: wait for a datagram (never past the next frame's time, at least
  // 1 ms, at most 50 ms), handle it, drop a silent peer, send the frame that is due.
  void pass(BpmLinkState& state, const BpmLinkContext& context);

 private:
  BpmUdpLink(UniqueFd socket, uint16_t port);

  void handle_datagram(BpmLinkState& state, const BpmLinkContext& context,
                       const nlohmann::json& value, const UdpAddress& from);
  void send_to(const UdpAddress& to, const std::string& datagram) const;
  std::string build_clock_frame(BpmLinkState& state, uint64_t seq) const;

  UniqueFd socket_;
  uint16_t port_ = 0;
  std::vector<char> buffer_;
  BpmInstant last_sent_;
  uint64_t frames_sent_ = 0;
};

// The body of the thread "bpm-link" on the process's state: binds the port of bpm_udp_port
// and runs the link for the life of the process. Returns only when the port cannot be bound,
// after a line on standard error; the link is then off.
void bpm_link_udp_loop(const BpmLinkContext& context);

// Starts "bpm-link-http" and then "bpm-link", each with its own copy of the context. Once per
// process; a thread that cannot be started is left out and the program goes on without it.
void start_bpm_link(const BpmLinkContext& context);

}  // namespace orv
