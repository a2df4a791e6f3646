// The current time as every consumer reads it: the LTC position while an LTC reader runs,
// the internal clock otherwise; and the internal clock's "timecode-tick" event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "timecode/ltc_live.h"
#include "timecode/transport.h"

namespace orv {

struct ClockSnapshot {
  std::string src = "clock";  // "ltc" or "clock"
  int64_t frame = 0;
  double pos = 0.0;  // fractional frames, at least 0
  uint64_t fps = kDefaultClockFps;
  bool running = false;
  bool drop = false;
  std::optional<std::string> folder;  // LTC only
  std::optional<int64_t> off;         // LTC only: the folder's offset, frames
};

// Everything one snapshot is made of, each record copied under its own lock (never two at once).
struct ClockReading {
  bool ltc_reader = false;
  std::optional<LtcLive> ltc;  // read only while a reader is registered
  uint64_t position = 0;
  uint64_t fps = kDefaultClockFps;
  bool running = false;
  std::optional<ClockAnchor> anchor;  // read only for a running internal clock
};

// Reads the process-wide LTC slot and live value, the transport and the clock anchor.
ClockReading read_clock(const TransportState& transport_state = transport(),
                        const ClockAnchorCell& anchor = clock_anchor());
// The snapshot of a reading at the instant `now`.
ClockSnapshot make_clock_snapshot(const ClockReading& reading, ClockInstant now);

ClockSnapshot clock_snapshot();

// {"frame":..,"pos":..(three decimals),"fps":..,"running":..,"src":..[,"off":..][,"folder":..]
// [,"drop":true]}
std::string clock_status_json(const ClockSnapshot& snapshot);
inline std::string clock_status_json() {
  return clock_status_json(clock_snapshot());
}

// The "timecode-tick" payload for the clock at `position` frames at `fps`:
// {"timecode":{"hours":..,"minutes":..,"seconds":..,"frames":..,"fps":..},"total_frames":..,
//  "running":..}. Hours are not wrapped at 24.
std::string timecode_tick_json(uint64_t position, uint64_t fps, bool running);
// The same, appended to `out`.
void write_timecode_tick_json(std::string& out, uint64_t position, uint64_t fps, bool running);
// Emits "timecode-tick" for the transport as it is now; a failed emission is ignored.
void emit_timecode_tick(const TransportState& transport_state = transport());

}  // namespace orv
