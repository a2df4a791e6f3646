/*
 * Turns raw MIDI bytes into JSON events for the page. Port input passes a gate on the port's name
 * first; handle_midi_message then classifies the bytes, notes the activity time, takes a clock
 * snapshot, stamps the message and emits it. Classifying, stamping and JSON building work on their
 * arguments alone, while the TouchOSC flag and the installed link callback are atomics that may
 * change between messages.
 */
#include "midi/midi_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/event_sink.h"
#include "base/json_write.h"
#include "base/text.h"
#include "midi/midi_activity.h"
#include "osc_engine/osc_record.h"

namespace orv {
namespace {

std::atomic<bool (*)()> g_pad_link_connected{nullptr};

bool pad_link_connected() {
  // Loaded once, so the pointer tested is the pointer called even if another is installed in
  // between.
  bool (*connected)() = g_pad_link_connected.load();
  return connected && connected();
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A finite value rounded half away from zero, held to the range of int64_t.
int64_t round_to_frame(double value) {
  const double rounded = std::round(value);
  constexpr double kTop = 9223372036854775807.0;  // 2^63: the first double past the range
  // Casting a double outside the range of int64_t is undefined behaviour, so both ends are caught
  // before the cast.
  if (rounded >= kTop) return std::numeric_limits<int64_t>::max();
  if (rounded <= -kTop) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

void write_message_head(JsonObj& obj, const ClassifiedMidi& message) {
  json_field_str(obj, "kind", midi_kind_name(message.kind));
  json_field_u8(obj, "ch", message.ch);
  json_field_u8(obj, "num", message.num);
  json_field_u8(obj, "val", message.val);
}

}  // namespace

MidiInputState& midi_input_state() {
  static auto* state = new MidiInputState();  // never destroyed: MIDI threads outlive main()
  return *state;
}

const char* midi_kind_name(MidiKind kind) {
  switch (kind) {
    case MidiKind::On:
      return "on";
    case MidiKind::Off:
      return "off";
    case MidiKind::Cc:
      return "cc";
    case MidiKind::Pc:
      return "pc";
    case MidiKind::Pb:
      return "pb";
  }
  // Reached only by a value outside the enumeration.
  return "on";
}

std::optional<ClassifiedMidi> classify_midi_message(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const uint8_t status = bytes[0];
  // The mask holds data bytes to 0-127 even if the top bit is set: 0xBC reads as 0x3C.
  const uint8_t data1 = bytes.size() >= 2 ? bytes[1] & 0x7F : 0;
  const uint8_t data2 = bytes.size() >= 3 ? bytes[2] & 0x7F : 0;
  ClassifiedMidi m;
  // The low nibble counts channels from 0, so status 0x93 is channel 4.
  m.ch = static_cast<uint8_t>((status & 0x0F) + 1);
  switch (status & 0xF0) {
    case 0x80:
      m.kind = MidiKind::Off;
      m.num = data1;
      return m;
    case 0x90:
      // By MIDI convention a note on with velocity 0 is a release: 90 3C 00 becomes Off with num
      // 60 and val 0.
      m.kind = data2 == 0 ? MidiKind::Off : MidiKind::On;
      m.num = data1;
      m.val = data2;
      return m;
    case 0xB0:
      m.kind = MidiKind::Cc;
      m.num = data1;
      m.val = data2;
      return m;
    case 0xC0:
      m.kind = MidiKind::Pc;
      m.num = data1;
      return m;
    case 0xE0:
      m.kind = MidiKind::Pb;
      m.val = data2;
      // The low seven bits arrive first: E0 00 40 gives (64 << 7) | 0 = 8192, the centre, with val
      // 64.
      m.fine = static_cast<uint16_t>((data2 << 7) | data1);
      return m;
    default:  // pressure, system messages, and a data byte where the status should be
      return std::nullopt;
  }
}

std::string normalize_midi_port_name(std::string_view name) {
  std::string lowered = ascii_lower(trim_white_space(name));
  const std::string_view text = lowered;
  size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
  if (digits == 0 || digits == text.size()) return lowered;
  // The text has no white space at its end any more, so trimming both ends of the rest only
  // drops what leads it.
  std::string_view rest = trim_white_space(text.substr(digits));
  // Without a dash the digits belong to the name: "88 Keys" stays "88 keys", while "2 - Pad"
  // becomes "pad" and a bare "2-" becomes empty.
  if (rest.empty() || rest.front() != '-') return lowered;
  return std::string(trim_white_space(rest.substr(1)));
}

bool is_touchosc_port(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c != ' ') key += ascii_lower(c);
  }
  return key.find("touchosc") != std::string::npos;
}

bool midi_port_gate_drops(std::string_view port, bool pad_link_connected) {
  const std::string n = normalize_midi_port_name(port);
  // Tested first because this name also matches the shorter prefix below, which would let it
  // through while the link is down.
  if (n.starts_with("orv midi pad fb")) return true;
  return n.starts_with("orv midi pad") && pad_link_connected;
}

MidiTimeStamp midi_time_stamp(const ClockSnapshot& snapshot, std::optional<double> pos,
                              std::optional<int64_t> frame,
                              const std::function<uint64_t()>& fps_now) {
  MidiTimeStamp stamp{snapshot.frame, snapshot.pos};
  if (!pos || !std::isfinite(*pos) || !snapshot.running) return stamp;
  const uint64_t fps = std::max<uint64_t>(fps_now(), 1);
  // At 30 fps a snapshot at 300 accepts positions from 240 to 360, both included; anything further
  // off keeps the snapshot's stamp.
  if (std::fabs(*pos - snapshot.pos) > 2.0 * static_cast<double>(fps)) return stamp;
  stamp.pos = std::max(*pos, 0.0);
  // Position and frame are each held at 0 or above: near the start, -0.5 rounds to frame -1 and
  // ends as 0.
  stamp.frame = std::max<int64_t>(frame ? *frame : round_to_frame(*pos), 0);
  return stamp;
}

std::string midi_in_json(const ClassifiedMidi& message, std::string_view port,
                         const MidiTimeStamp& stamp, double t_ms, const ClockSnapshot& snapshot,
                         const std::optional<std::string>& link,
                         const std::optional<nlohmann::json>& pad) {
  std::string out;
  JsonObj obj(out);
  write_message_head(obj, message);
  json_field_opt_u64(obj, "fine", message.fine);
  json_field_str(obj, "port", port);
  json_field_i64(obj, "frame", stamp.frame);
  json_field_f64(obj, "pos", stamp.pos);
  json_field_f64(obj, "t_ms", t_ms);
  json_field_opt_str(obj, "folder", snapshot.folder);
  json_field_bool(obj, "running", snapshot.running);
  json_field_str(obj, "src", snapshot.src);
  if (link) json_field_str(obj, "link", *link);
  if (pad) json_write_value(obj.member("pad"), *pad);
  obj.end();
  return out;
}

std::string touchosc_midi_json(const ClassifiedMidi& message, std::string_view port) {
  std::string out;
  JsonObj obj(out);
  write_message_head(obj, message);
  json_field_str(obj, "port", port);
  obj.end();
  return out;
}

void handle_midi_message(std::string_view port, std::span<const uint8_t> bytes,
                         std::optional<double> pos, std::optional<int64_t> frame,
                         std::optional<std::string> link, std::optional<nlohmann::json> pad) {
  try {
    const std::optional<ClassifiedMidi> message = classify_midi_message(bytes);
    // A message that is not kept leaves here, so it neither counts as activity nor reaches the
    // flush at the end.
    if (!message) return;
    const auto now = std::chrono::steady_clock::now();
    // Noted before the stamping and JSON work, so a message lost to an exception there still
    // counts as activity.
    note_midi_message_at(now);
    const ClockSnapshot snapshot = clock_snapshot();
    const auto start = process_start();
    const double t_ms =
        now > start ? std::chrono::duration<double, std::milli>(now - start).count() : 0.0;
    // The frame rate comes from a second snapshot, taken only if the offered position gets as far
    // as the distance test, so it can be newer than `snapshot`.
    const MidiTimeStamp stamp =
        midi_time_stamp(snapshot, pos, frame, [] { return clock_snapshot().fps; });
    // Without a sink (before set-up) nothing can be shown; the recorder is still flushed.
    if (installed_event_sink()) {
      // An addition, not an alternative: such a message goes out here and then again as "midi-in".
      if (midi_input_state().touchosc_listening.load() && is_touchosc_port(port)) {
        emit_event("touchosc-midi", touchosc_midi_json(*message, port));
      }
      emit_event("midi-in", midi_in_json(*message, port, stamp, t_ms, snapshot, link, pad));
    }
  } catch (...) {
    // An allocation failure loses this one message; the caller (a port's callback thread, a
    // link's loop) goes on.
  }
  // Outside the try block, so it also runs after a caught exception.
  flush_param_records();
}

void midi_port_input(std::string_view port, std::span<const uint8_t> bytes) {
  // A dropped message never reaches the handler, so it does not count as MIDI activity either.
  if (midi_port_gate_drops(port, pad_link_connected())) return;
  handle_midi_message(port, bytes);
}

void install_pad_link_connected(bool (*connected)()) {
  g_pad_link_connected.store(connected);
}

}  // namespace orv
