// The LTC reader: one "ltc-reader" thread per run that opens an audio input, takes the decoded
// frames of its capture callback as the show's time, publishes that time and, while the
// schedule's mode is "ltc", runs the cue engine on it. The front end hears of it through the
// events "ltc-frame", "ltc-status", "ltc-cues" and "ltc-stop", each tagged with the run's
// session number.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/result.h"
#include "timecode/engine.h"

namespace orv {

// The reader settings from the front end. Only audio_input, channel and frames are used; the
// rest is read so that a page sending them is not refused.
struct LtcConfig {
  std::string audio_output;
  std::string audio_input;  // device name; empty: the default input
  std::string channel;      // its first number, counted from 1, picks the channel
  uint32_t frames = 30;     // project fps; 0 means 30, above 120 counts as 120
  bool multitrack_enable = false;
  uint16_t osc_input_port = 0;
  uint16_t osc_output_port = 0;
  std::string osc_output_ip;
};

template <>
struct RecordTraits<LtcConfig> {
  static const RecordDesc<LtcConfig>& desc();
};

struct LtcStartReport {
  std::string device;            // the opened device's name, or "audio input"
  std::string requested_device;  // audio_input exactly as sent
  uint64_t session = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint16_t channel = 0;  // counted from 1
  bool fallback = false;
};

// {"session":..,"device":..,"requestedDevice":..,"fallbackToDefault":..,"channels":..,
//  "channel":..,"sampleRate":..}
std::string ltc_start_report_json(const LtcStartReport& report);

// How the reader thread reaches the windows.
using LtcEmit = std::function<void(std::string_view event, std::string payload)>;

// How long a start waits for the reader thread to open its input, and for an old reader to
// finish its last steps before the new one begins.
struct LtcStartLimits {
  std::chrono::milliseconds open_wait{6000};
  std::chrono::milliseconds old_reader_wait{2000};
};

// Replaces any running reader with a new run on the input `cfg` names and waits until its
// capture runs. A failed or timed-out start leaves no reader registered.
Result<LtcStartReport> ltc_start_read(const LtcConfig& cfg, LtcEmit emit,
                                      const LtcStartLimits& limits = {});

// Stops the LTC reader, if one runs, and clears the live LTC state. Does not wait.
void stop_ltc_reader();

// The name (as the device list shows it) of the input that carries this program's own song
// output, the monitor of the sink its songs play on; nothing while no songs play. The reader
// never reads it in place of an input it cannot find. Installed once at start-up by the
// application; null removes it.
using LtcOwnOutputMonitor = std::optional<std::string> (*)();
void install_ltc_own_output_monitor(LtcOwnOutputMonitor monitor);

// ---------------------------------------------------------------- the run's events
struct LtcStatus {
  uint64_t session = 0;
  bool locked = false;
  float level = 0.0F;
  float measured_fps = 0.0F;
  std::optional<std::string> error;
  // The input read now (none: nothing), the one asked for, whether the asked one is not the one
  // read, and whether nothing is read because the only other input is the song output's monitor.
  std::optional<std::string> device;
  std::string requested_device;
  bool fallback = false;
  bool own_output = false;
};
std::string ltc_status_json(const LtcStatus& status);
std::string ltc_cues_json(uint64_t session, const CueReport& report);

}  // namespace orv
