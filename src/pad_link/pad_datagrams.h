// What passes between the back end and the pad-light program over UDP: the pad key grammar, the
// datagrams the back end writes (hello, feedback, bye), the reading of the integers and texts of
// the datagrams it receives, and the MIDI message a pad press stands for.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

using PadJson = nlohmann::json;

// The port the pad-light program listens on when ORVA_PADLIGHT_PORT names none (or 0), and the
// port of its HTTP server until a "welcome" names another.
inline constexpr uint16_t kDefaultPadlightPort = 47406;
inline constexpr uint16_t kDefaultPadHttpPort = 47407;

// The name the presses of the pad-light program reach the MIDI handler under, and their label.
inline constexpr std::string_view kPadMidiPort = "Orv MIDI Pad";
inline constexpr std::string_view kPadLinkLabel = "padlight";

inline constexpr std::string_view kPadByeDatagram = R"({"t":"bye"})";

// How deeply arrays and objects may nest in what the pad-light program sends. Pad descriptions
// nest a few levels; the bound keeps every later walk over them (copies, the JSON writer) far
// from the end of the stack.
inline constexpr size_t kMaxPadJsonNesting = 128;

// A key naming one pad by the MIDI message it stands for: "n:1:36", "cc:16:127", "pb:1:0".
// Exactly three parts; kind n, cc or pb; channel 1-16 and number 0-127, each one to three ASCII
// digits.
bool is_pad_key(std::string_view key);

// A pad that feedback can light: a note or a controller.
enum class PadKind : uint8_t { Note, Cc };

struct LitPad {
  PadKind kind = PadKind::Note;
  uint8_t ch = 1;   // 1-16
  uint8_t num = 0;  // 0-127
  bool operator==(const LitPad&) const = default;
};

// The pad a pad_link_light key names. Looser than is_pad_key: parts after the third are
// ignored and the numbers may carry a leading "+" or more digits ("n:+1:036"); only the kinds n
// and cc have feedback.
std::optional<LitPad> parse_light_key(std::string_view key);

// {"app":"Orvalis","rec":..,"run":..,"t":"hello","ver":"3.1.1"}
std::string build_pad_hello(bool rec, bool run);
// {"ch":..,"k":"on"|"off"|"cc","n":..,"t":"fb"[,"v":127|0]}: a note lights with "on" 127 and
// goes dark with "off" (no "v"); a controller is "cc" 127 or 0.
std::string build_pad_feedback(const LitPad& pad, bool on);

// A member of a received datagram as an integer: only a number written as a non-negative
// integer counts (no sign, fraction or exponent); anything else, or a missing member, is none.
std::optional<uint64_t> datagram_integer(const PadJson& message, std::string_view member);

// Parses what the pad-light program sent; nothing when it is not JSON or nests arrays and
// objects deeper than kMaxPadJsonNesting.
std::optional<PadJson> parse_pad_json(std::string_view text);

// The three MIDI bytes of a "press": "k" on, off, cc or pb, "ch" 1-16, "n" 0-127 (0 when
// absent) and "v" (0 when absent) within the kind's range; nothing for a press outside these.
std::optional<std::array<uint8_t, 3>> press_midi_bytes(const PadJson& press);

// A stable 64-bit hash of a pad description's compact JSON, to tell whether a press carries the
// description the previous press of its pad carried. Never shown outside.
uint64_t pad_description_hash(std::string_view compact_json);

}  // namespace orv
