// The OSC listeners: the user's OSC input port and the port on which Resolume sends its own
// output, each served by one "osc-listen-" + port thread. Every datagram updates the table of
// sources heard; while a consumer is on, it is decoded and handed to the clip-state tracker,
// the echo capture, the recorder and the "osc-in" forwarder, in that order.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "base/result.h"
#include "osc_engine/osc_codec.h"

namespace orv {

// ---------------------------------------------------------------- callbacks and slots

struct ListenerCallbacks {
  // (address, argument texts, source "ip:port"): emits "osc-in".
  std::function<void(const std::string&, const std::vector<std::string>&, const std::string&)>
      message;
  // (text): emits "osc-error".
  std::function<void(const std::string&)> error;
};

// Builds the pair on this host, and installs the "rec-osc" emitter the first time.
ListenerCallbacks make_listener_callbacks(EventSink& host);

// Holds one running listener: its stop flag (shared with the thread) and its port. Empty
// while `stop` is null.
struct ListenerSlot {
  std::mutex mutex;
  std::shared_ptr<std::atomic<bool>> stop;
  uint16_t port = 0;
};

ListenerSlot& input_listener_slot();
ListenerSlot& resolume_listener_slot();

inline constexpr int kListenerBindAttempts = 8;
// After the Resolume listener on the same port was told to stop, its socket closes only
// within one receive time-out: allow more attempts for the port to come free.
inline constexpr int kListenerTakeoverBindAttempts = 20;
inline constexpr std::chrono::milliseconds kListenerBindPause{60};
inline constexpr std::chrono::milliseconds kListenerReceiveTimeout{250};
inline constexpr std::chrono::milliseconds kListenerFailurePause{100};

// Starts a listener on `port` into `slot`, make-before-break: the new socket is bound (with
// up to `attempts` tries, each failure followed by a 60 ms pause) before the slot's old
// listener is told to stop, so a failed bind leaves it serving. The slot's lock is held
// throughout.
Status start_osc_listener(ListenerSlot& slot, uint16_t port, ListenerCallbacks callbacks,
                          int attempts);

// Takes the Resolume listener out of its slot and tells it to stop; returns at once.
void stop_resolume_listener();
// The port of the listener held by the Resolume slot, 0 when none.
uint16_t resolume_listener_port();

// ---------------------------------------------------------------- commands

// osc_start_listener: the input listener on `port`, which it takes over from the Resolume
// listener when that one holds it.
Status osc_start_listener(EventSink& host, uint16_t port);
// osc_res_listen: the port now listened on, or 0 when no Resolume listener runs.
Result<uint16_t> osc_res_listen(EventSink& host, uint16_t port);
// osc_sources and osc_status: their compact JSON replies.
std::string osc_sources_json();
std::string osc_status_json();

// ---------------------------------------------------------------- the sources heard

// A datagram that looks like Resolume's own output: it starts with "/composition", or is a
// bundle with "/composition" within its first 48 bytes.
bool is_resolume_looking(std::span<const uint8_t> datagram);

struct OscSourceRow {
  std::string ip;
  uint16_t port = 0;
  uint64_t ago_ms = 0;
  uint64_t count = 0;
  bool resolume = false;
};

// Every sender heard, by IP address, shared by both listeners. Times are passed in.
class OscSourceMap {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // Pruned only past this many entries, so that a busy show never pays for it.
  static constexpr size_t kPruneAbove = 64;
  static constexpr std::chrono::seconds kMaxAge{120};

  void note(const std::string& ip, uint16_t port, bool resolume_looking, Instant now);
  // The sources heard less than 120 whole seconds ago, the most recent first.
  std::vector<OscSourceRow> rows(Instant now) const;

 private:
  struct Source {
    Instant last_heard;
    uint16_t port = 0;
    uint64_t count = 0;
    bool resolume = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Source, std::less<>> sources_;
};

OscSourceMap& osc_source_map();
std::string osc_source_rows_json(const std::vector<OscSourceRow>& rows);

// ---------------------------------------------------------------- the datagram path

// "ip:port" of a datagram's sender.
std::string osc_source_text(const sockaddr_storage& source);

// An argument as "osc-in" shows it: numbers in plain decimal (shortest round trip, never an
// exponent), strings unchanged, booleans "1" or "0", other types as a short diagnostic.
std::string osc_in_arg_text(const OscValue& value);

// Calls `message` for every message of the packet, in packet order, down to eight bundles.
void forward_osc_in(const OscPacket& packet, const std::string& source,
                    const ListenerCallbacks& callbacks, int depth = 0);

// What one listener does with one datagram: the source table, then, while a consumer is on,
// decoding and the consumers. False when every consumer was off.
bool handle_osc_datagram(std::span<const uint8_t> datagram, const sockaddr_storage& source,
                         const ListenerCallbacks& callbacks,
                         std::chrono::steady_clock::time_point now);

// One receive of a listener: the datagram's size, or the failure's errno.
struct ReceiveOutcome {
  size_t size = 0;
  int error = 0;  // 0 when a datagram arrived
  sockaddr_storage source{};
};

// The listener loop over any receiver, until `stop` is seen at the start of a pass.
// Time-outs and the other quiet kinds are skipped; the first of a run of other failures is
// reported through `callbacks.error`, and every such failure is followed by `pause`.
void run_listener_loop(const std::atomic<bool>& stop, uint16_t port,
                       const ListenerCallbacks& callbacks,
                       const std::function<ReceiveOutcome(std::span<uint8_t>)>& receive,
                       const std::function<void()>& pause);

}  // namespace orv
