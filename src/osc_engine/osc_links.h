// What the parts of the OSC engine share: the listeners' consumer flags, the sender's log of
// its own recent sends (read by the recorder), and the hand-offs from a listener to the
// clip-state tracker, the link test's echo capture and the recorder.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "osc_engine/osc_codec.h"

namespace orv {

// Read by every listener for every datagram, without a lock; a change takes effect with the
// next datagram. All false at start.
extern std::atomic<bool> osc_forward_on;        // osc_set_forward: the "osc-in" forwarder
extern std::atomic<bool> osc_record_on;         // rec_osc_set: recording and the own-send log
extern std::atomic<bool> resolume_tracking_on;  // the cue engine: clip-state tracking
extern std::atomic<bool> echo_probe_active;     // link diagnostics: a probe waits for its echo

// ------------------------------------------------ the sender's log of its own sends
struct OwnSendEntry {
  std::optional<double> value;  // the first argument's number, if it has one
  std::string address;          // ASCII letters lower-cased
  std::chrono::steady_clock::time_point at;
};
// Calls `visit` under the log's lock with each entry from the newest to the oldest until it
// returns false. Hold nothing else meanwhile.
void visit_own_send_log(const std::function<bool(const OwnSendEntry&)>& visit);

// ------------------------------------------------ owned by the listeners
// The port of the OSC input listener (osc_start_listener), 0 when none runs.
uint16_t input_listener_port();

// ------------------------------------------------ called by a listener for each decoded packet
// (each only while its flag is set, in this order), always with the whole packet at depth 0.
void track_resolume_output(const OscPacket& packet);  // resolume_tracking_on
void capture_tempo_echo(const OscPacket& packet, const sockaddr_storage& source,
                        int depth);                                          // echo_probe_active
void record_osc_packet(const OscPacket& packet, const std::string& source);  // osc_record_on

}  // namespace orv
