// The current time as every consumer reads it: the LTC position while an LTC reader runs,
// the internal clock otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

struct ClockSnapshot {
  std::string src = "clock";  // "ltc" or "clock"
  int64_t frame = 0;
  double pos = 0.0;  // fractional frames
  uint32_t fps = 30;
  bool running = false;
  bool drop = false;
  std::optional<std::string> folder;     // LTC only
  std::optional<int64_t> folder_offset;  // LTC only, frames
};

ClockSnapshot clock_snapshot();

// {"frame":..,"pos":..(three decimals),"fps":..,"running":..,"src":..[,"off":..][,"folder":..]
// [,"drop":true]}
std::string clock_status_json(const ClockSnapshot& snapshot);
inline std::string clock_status_json() {
  return clock_status_json(clock_snapshot());
}

}  // namespace orv
