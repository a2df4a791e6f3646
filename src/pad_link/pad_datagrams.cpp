/*
 * Converts between the forms a pad takes on the link: text keys such as "n:1:60", JSON datagrams
 * and three-byte MIDI messages. The functions keep no state, and input that does not fit gives
 * false or nothing instead of a corrected value. Channels are 1 to 16 in keys and JSON and become
 * 0 to 15 only inside a MIDI status byte.
 */
#include "pad_link/pad_datagrams.h"

#include "base/app_identity.h"
#include "base/integer_text.h"
#include "base/json_read.h"
#include "base/json_write.h"

namespace orv {
namespace {

// One to three ASCII digits within [min, max].
bool is_short_number(std::string_view text, unsigned min, unsigned max) {
  // The length is a rule apart from the range: "0007" is refused whatever number it stands for.
  if (text.size() > 3) return false;
  const auto value = parse_integer<unsigned>(text, {.sign = false});
  return value && *value >= min && *value <= max;
}

// A decimal unsigned 8-bit number, an optional leading "+" allowed.
std::optional<uint8_t> parse_u8(std::string_view text) {
  return parse_integer<uint8_t>(text);
}

// The parts of `text` between its colons, at most `limit` of them; the count of parts found
// (which may exceed `limit`).
size_t split_colons(std::string_view text, std::string_view* parts, size_t limit) {
  // Counting goes on past `limit` so that callers can tell surplus parts: "n:1:60:5" with a limit
  // of 3 fills three and returns 4. Empty text counts as one empty part. The parts point into
  // `text` and live no longer than it does.
  size_t count = 0;
  for (;;) {
    const size_t colon = text.find(':');
    if (count < limit) parts[count] = text.substr(0, colon);
    ++count;
    if (colon == std::string_view::npos) return count;
    text.remove_prefix(colon + 1);
  }
}

}  // namespace

bool is_pad_key(std::string_view key) {
  std::string_view parts[3];
  if (split_colons(key, parts, 3) != 3) return false;
  if (parts[0] != "n" && parts[0] != "cc" && parts[0] != "pb") return false;
  return is_short_number(parts[1], 1, 16) && is_short_number(parts[2], 0, 127);
}

std::optional<LitPad> parse_light_key(std::string_view key) {
  std::string_view parts[3];
  // Looser than is_pad_key(): further parts are ignored, so "n:1:60:x" reads as note 60 on channel
  // 1. "pb" is refused here, as a lit pad is a note or a controller.
  if (split_colons(key, parts, 3) < 3) return std::nullopt;
  LitPad pad;
  if (parts[0] == "n") {
    pad.kind = PadKind::Note;
  } else if (parts[0] == "cc") {
    pad.kind = PadKind::Cc;
  } else {
    return std::nullopt;
  }
  auto ch = parse_u8(parts[1]);
  auto num = parse_u8(parts[2]);
  if (!ch || !num || *ch < 1 || *ch > 16 || *num > 127) return std::nullopt;
  pad.ch = *ch;
  pad.num = *num;
  return pad;
}

std::string build_pad_hello(bool rec, bool run) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "app", kAppName);
  json_field_bool(obj, "rec", rec);
  json_field_bool(obj, "run", run);
  json_field_str(obj, "t", "hello");
  json_field_str(obj, "ver", kAppVersion);
  obj.end();
  return out;
}

std::string build_pad_feedback(const LitPad& pad, bool on) {
  std::string out;
  JsonObj obj(out);
  json_field_u8(obj, "ch", pad.ch);
  if (pad.kind == PadKind::Note) {
    json_field_str(obj, "k", on ? "on" : "off");
  } else {
    json_field_str(obj, "k", "cc");
  }
  json_field_u8(obj, "n", pad.num);
  json_field_str(obj, "t", "fb");
  // A note goes dark with "off" alone; a controller carries its value either way.
  if (pad.kind == PadKind::Cc || on) json_field_u8(obj, "v", on ? 127 : 0);
  obj.end();
  return out;
}

std::optional<uint64_t> datagram_integer(const PadJson& message, std::string_view member) {
  auto it = message.find(member);
  // Only a number stored as unsigned passes; -1, 60.0 and "60" all give nothing.
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

std::optional<PadJson> parse_pad_json(std::string_view text) {
  return jr::parse_json_bounded(text, kMaxPadJsonNesting);
}

std::optional<std::array<uint8_t, 3>> press_midi_bytes(const PadJson& press) {
  auto kind = press.find("k");
  auto ch = datagram_integer(press, "ch");
  if (kind == press.end() || !kind->is_string() || !ch || *ch < 1 || *ch > 16) {
    return std::nullopt;
  }
  // A missing or unusable `n` or `v` counts as 0. The limit on `n` applies to every kind, even
  // "pb", which does not send it.
  const uint64_t n = datagram_integer(press, "n").value_or(0);
  const uint64_t v = datagram_integer(press, "v").value_or(0);
  if (n > 127) return std::nullopt;
  const auto c = static_cast<uint8_t>(*ch - 1);
  const auto num = static_cast<uint8_t>(n);
  const auto& k = kind->get_ref<const std::string&>();
  if (k == "on" && v <= 127) return std::array<uint8_t, 3>{uint8_t(0x90 + c), num, uint8_t(v)};
  if (k == "off") return std::array<uint8_t, 3>{uint8_t(0x80 + c), num, 0};
  if (k == "cc" && v <= 127) return std::array<uint8_t, 3>{uint8_t(0xB0 + c), num, uint8_t(v)};
  // A pitch bend is a 14-bit value sent as two 7-bit halves, the low one first: 8192 becomes 0 and
  // 64, 16383 becomes 127 and 127.
  if (k == "pb" && v <= 16383) {
    return std::array<uint8_t, 3>{uint8_t(0xE0 + c), uint8_t(v % 128), uint8_t(v / 128)};
  }
  return std::nullopt;
}

// The hash covers bytes, not meaning: the same members in another order or spacing give another
// value. The multiplication wraps at 64 bits by design of the algorithm, and unsigned arithmetic
// makes that well defined.
uint64_t pad_description_hash(std::string_view compact_json) {
  // FNV-1a over the text and one closing byte that no UTF-8 text holds.
  uint64_t h = 0xcbf29ce484222325ULL;
  const auto mix = [&h](uint8_t byte) {
    h ^= byte;
    h *= 0x100000001b3ULL;
  };
  for (char c : compact_json) mix(static_cast<uint8_t>(c));
  mix(0xFF);
  return h;
}

}  // namespace orv
