// Every MIDI message the program receives, whatever its source (input ports, midi_inject, the
// UDP test feed, the companion programs' pad presses), ends in handle_midi_message: it keeps
// channel messages of five kinds, stamps each with the show's time and hands it to the page as
// "midi-in" (and, from TouchOSC ports while TouchOSC listening is on, as "touchosc-midi"). The
// back end fires nothing because of MIDI; the page records, learns and maps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "timecode/clock_snapshot.h"

namespace orv {

// The process-wide state of MIDI input, created at first use and kept until exit.
struct MidiInputState {
  // Either flag makes the watcher keep every input port open.
  std::atomic<bool> midi_enabled{false};
  std::atomic<bool> touchosc_listening{false};
  // Set by the first command that wants the watcher; never cleared.
  std::atomic<bool> watcher_started{false};
  // The ports the watcher holds open, as of its last cycle.
  std::mutex open_ports_mutex;
  std::vector<std::string> open_ports;
  // Ends the watcher's pause early when a flag changes, so switching MIDI input off closes the
  // ports at once rather than after the rest of the pause plus the time closing takes.
  std::mutex wake_mutex;
  std::condition_variable wake;
  bool wake_pending = false;
};
MidiInputState& midi_input_state();

enum class MidiKind : uint8_t { On, Off, Cc, Pc, Pb };
const char* midi_kind_name(MidiKind kind);  // "on", "off", "cc", "pc", "pb"

// A channel message the handler keeps.
struct ClassifiedMidi {
  MidiKind kind = MidiKind::On;
  uint8_t ch = 1;                // 1-16
  uint8_t num = 0;               // note, controller or program; 0 for pitch bend
  uint8_t val = 0;               // velocity, controller value or bend MSB; 0 for off and pc
  std::optional<uint16_t> fine;  // pitch bend only: (MSB << 7) | LSB
};

// Classifies by the status byte alone: note off and on, control change, program change and
// pitch bend are kept; pressure, system messages, a data byte first and an empty message are
// not. Missing data bytes read as 0; only the first three bytes are looked at.
std::optional<ClassifiedMidi> classify_midi_message(std::span<const uint8_t> bytes);

// The comparison form of a MIDI port name: trimmed of white space, ASCII letters lower-cased,
// and a leading numbering "<digits>-" (with blanks around the dash) dropped, so that the
// "2- Launchpad X" a second device of one name is listed as compares as "launchpad x".
std::string normalize_midi_port_name(std::string_view name);

// The TouchOSC test of a port name: ASCII lower-cased, spaces removed, contains "touchosc".
bool is_touchosc_port(std::string_view name);

// Whether the per-port gate drops messages of this port: the pad program's feedback port
// always, its other ports while the pad-light link is connected (their presses then arrive
// through the link).
bool midi_port_gate_drops(std::string_view port, bool pad_link_connected);

// Where a message sits on the show's time line.
struct MidiTimeStamp {
  int64_t frame = 0;
  double pos = 0.0;
};

// The time stamp of a message: the snapshot's, unless a companion program offered a finite
// `pos` while the show runs and it lies within two seconds' worth of frames of the snapshot
// (`fps_now` is asked only then; 0 counts as 1). The companion's `frame` is used only together
// with its `pos`; without it the `pos` rounded (halves away from zero) is the frame.
MidiTimeStamp midi_time_stamp(const ClockSnapshot& snapshot, std::optional<double> pos,
                              std::optional<int64_t> frame,
                              const std::function<uint64_t()>& fps_now);

// The "midi-in" payload: kind, ch, num, val, fine, port, frame, pos, t_ms, folder, running,
// src, then link and pad when given.
std::string midi_in_json(const ClassifiedMidi& message, std::string_view port,
                         const MidiTimeStamp& stamp, double t_ms, const ClockSnapshot& snapshot,
                         const std::optional<std::string>& link,
                         const std::optional<nlohmann::json>& pad);
// The "touchosc-midi" payload: kind, ch, num, val, port.
std::string touchosc_midi_json(const ClassifiedMidi& message, std::string_view port);

// The one handler. Callable from any thread; never fails towards its caller. Port input,
// midi_inject and the test feed give neither pos, frame, link nor pad; the BPM link gives pos
// (and frame) as its press carries them; the pad-light link gives link "padlight" and the pad.
void handle_midi_message(std::string_view port, std::span<const uint8_t> bytes,
                         std::optional<double> pos = std::nullopt,
                         std::optional<int64_t> frame = std::nullopt,
                         std::optional<std::string> link = std::nullopt,
                         std::optional<nlohmann::json> pad = std::nullopt);

// The per-port gate in front of the handler, for input ports and midi_inject.
void midi_port_input(std::string_view port, std::span<const uint8_t> bytes);

// Where the gate learns whether the pad-light link is connected. The pad-light link sits above
// MIDI input, so it is installed from above; until then the link counts as not connected.
void install_pad_link_connected(bool (*connected)());

}  // namespace orv
