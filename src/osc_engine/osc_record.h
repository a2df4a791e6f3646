// OSC recording: the messages in Resolume's address space that the listeners receive become
// "rec-osc" records (triggers and their releases, clip state reports, parameter changes),
// from which the interface records cues. Echoes of the program's own sends are left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "osc_engine/osc_codec.h"
#include "osc_engine/osc_links.h"

namespace orv {

// What a record tells of the show's time when it was received: the clock's or the LTC reader's
// position, as the application's clock source reads it.
struct RecClockSnapshot {
  std::string src = "clock";  // "ltc" or "clock"
  int64_t frame = 0;
  double pos = 0.0;  // fractional frames
  bool running = false;
  std::optional<std::string> folder;  // LTC only
};

// One "rec-osc" payload; rec_osc_json writes its members in this order.
struct RecOscRecord {
  std::string address;  // as received, case kept
  std::string from;     // "ip:port"
  int64_t frame = 0;
  std::optional<std::string> folder;
  bool running = false;
  std::string src;
  bool param = false;
  std::optional<double> value;  // written as null when absent or not finite
  std::string kind;             // "trigger", "release", "state" or "param"
  std::string vtype;            // "int", "float" or "bool"
  std::optional<uint64_t> prev_ms;
  uint64_t age_ms = 0;
  double pos = 0;
  double t_ms = 0;
  std::vector<std::pair<std::string, uint64_t>> own;  // [address, ms ago], newest first
};

std::string rec_osc_json(const RecOscRecord& record);

// True for the lower-cased addresses of Resolume's trigger actions (connects, stepping,
// tempo actions, cue-point jumps).
bool is_resolume_trigger(std::string_view lc_address);

// The recorder's state (the last-seen instants of parameter addresses and the queue of
// parameter records waiting for MIDI) and the algorithm around it. Everything it needs from
// outside comes through `Env`, and every time is passed in, so that the listeners run it on
// the monotonic clock and tests on one of their own.
class OscRecorder {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using OwnSendVisitor = std::function<bool(const OwnSendEntry&)>;

  struct Env {
    std::function<void(const OwnSendVisitor&)> visit_own_sends;
    std::function<bool()> midi_recently_active;
    std::function<RecClockSnapshot()> clock_snapshot;
    Instant origin;  // t_ms counts from here
    std::function<void(const RecOscRecord&)> emit;
  };

  static constexpr int kMaxDepth = 8;
  // An own send this recent with the same address is taken as the cause of what came back.
  static constexpr std::chrono::milliseconds kEchoWindow{800};
  static constexpr double kEchoTolerance = 0.0015;
  // A parameter change waits this long for a MIDI message before it is dropped.
  static constexpr std::chrono::milliseconds kParamWait{150};
  static constexpr size_t kParamQueueLimit = 600;
  static constexpr std::chrono::milliseconds kPrevWindow{5000};
  static constexpr size_t kLastSeenPurgeAbove = 6000;
  static constexpr std::chrono::milliseconds kOwnListWindow{3000};
  static constexpr size_t kOwnListLimit = 24;

  explicit OscRecorder(Env env) : env_(std::move(env)) {}

  void record(const OscPacket& packet, const std::string& source, Instant now, int depth = 0);
  // Emits the queued parameter records at most 150 ms old and drops the rest.
  void flush(Instant now);

 private:
  void record_message(const OscMessage& message, const std::string& source, Instant now);
  RecOscRecord build(const OscMessage& message, const std::string& source, Instant now,
                     std::string kind, std::optional<double> value, std::string vtype,
                     std::optional<uint64_t> prev_ms) const;
  bool own_echo(const std::string& lc, std::optional<double> value, bool compare_value,
                Instant now) const;
  std::vector<std::pair<std::string, uint64_t>> own_triggers(Instant now) const;
  std::optional<uint64_t> param_prev_ms(const std::string& address, Instant now);
  void queue_param_record(RecOscRecord record, Instant now);

  Env env_;
  std::mutex last_seen_mutex_;
  std::unordered_map<std::string, Instant> param_last_seen_;
  std::mutex pending_mutex_;
  std::deque<std::pair<Instant, RecOscRecord>> param_pending_;
};

// The once-set emitter of "rec-osc": the first call installs it, later calls change nothing.
void install_rec_osc_emitter(std::function<void(std::string json)> emitter);
bool rec_osc_emitter_installed();

// Called by the MIDI message handler after every message it handles: while recording is on,
// emits the parameter records that were waiting for it.
void flush_param_records();

// The process-wide recorder behind record_osc_packet.
OscRecorder& osc_recorder();

// Where the process-wide recorder reads the show's clock and whether MIDI was just active. The
// application installs both once at start-up, before any listener runs; the first call wins.
// Until then the clock reads as a stopped clock at frame 0 and MIDI as quiet.
void install_rec_osc_sources(std::function<RecClockSnapshot()> clock_snapshot,
                             std::function<bool()> midi_recently_active);

}  // namespace orv
