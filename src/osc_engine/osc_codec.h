// OSC 1.0 on the wire: the encoder of the messages the program sends, and the decoder of the
// packets its listeners receive from any sender.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "osc_engine/osc_arg.h"

namespace orv {

// ---------------------------------------------------------------- encoding

// The exact size in bytes of the message encode_osc_message writes for these arguments.
size_t osc_message_size(std::string_view address, std::span<const OscArg> args);

// Writes one OSC message into `buffer`: the address, the type tag string ("," and one tag per
// argument), then the arguments big-endian, every string NUL-terminated and padded to a
// multiple of 4. A non-finite Float goes out as +0.0; a Bool is its tag alone. A text that
// holds a NUL byte ends at it, since a receiver could not read past it anyway.
//
// Allocates nothing (the clock and sender threads call it), and writes nothing past the
// buffer: gives the number of bytes written, or nothing when the buffer is too small.
std::optional<size_t> encode_osc_message(std::string_view address, std::span<const OscArg> args,
                                         std::span<uint8_t> buffer);

// ---------------------------------------------------------------- decoding

// A 64-bit NTP time: whole seconds since 1900 and the fraction of a second in 1/2^32 units.
// {0, 1} means "immediately".
struct OscTimeTag {
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  bool operator==(const OscTimeTag&) const = default;
};

struct OscBlob {
  std::vector<uint8_t> bytes;
  bool operator==(const OscBlob&) const = default;
};

// Tag 'c': a character carried in a 32-bit word; the whole word is kept.
struct OscChar {
  uint32_t code = 0;
  bool operator==(const OscChar&) const = default;
};

struct OscRgba {
  uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const OscRgba&) const = default;
};

// Tag 'm': port id, status byte and two data bytes.
struct OscMidi {
  uint8_t port = 0, status = 0, data1 = 0, data2 = 0;
  bool operator==(const OscMidi&) const = default;
};

struct OscNil {
  bool operator==(const OscNil&) const = default;
};

struct OscImpulse {  // tag 'I', "infinitum"
  bool operator==(const OscImpulse&) const = default;
};

struct OscValue;

struct OscArray {
  std::vector<OscValue> items;
  bool operator==(const OscArray&) const;
};

// One decoded argument. Strings ('s') and symbols ('S') both arrive as text, byte for byte as
// sent (they need not be valid UTF-8).
struct OscValue {
  std::variant<int32_t,      // i
               float,        // f
               std::string,  // s, S
               OscBlob,      // b
               int64_t,      // h
               OscTimeTag,   // t
               double,       // d
               OscChar,      // c
               OscRgba,      // r
               OscMidi,      // m
               bool,         // T, F
               OscNil,       // N
               OscImpulse,   // I
               OscArray>     // [ ... ]
      value;

  bool operator==(const OscValue&) const = default;
};

inline bool OscArray::operator==(const OscArray& other) const {
  return items == other.items;
}

struct OscMessage {
  std::string address;
  std::vector<OscValue> args;
  bool operator==(const OscMessage&) const = default;
};

struct OscPacket;

struct OscBundle {
  OscTimeTag time;
  std::vector<OscPacket> elements;  // messages and bundles, in packet order
  bool operator==(const OscBundle&) const;
};

struct OscPacket {
  std::variant<OscMessage, OscBundle> content;

  const OscMessage* message() const { return std::get_if<OscMessage>(&content); }
  const OscBundle* bundle() const { return std::get_if<OscBundle>(&content); }
  bool operator==(const OscPacket&) const = default;
};

inline bool OscBundle::operator==(const OscBundle& other) const {
  return time == other.time && elements == other.elements;
}

// How deep the decoder follows bundles inside bundles and arrays inside arrays. The consumers
// of the listeners look at messages inside at most eight bundles and skip deeper ones
// themselves, so the decoder goes well past that: a packet that also holds a deeper branch
// still delivers its shallow messages. The bound keeps the recursion (and the decoded tree's
// destruction) shallow whatever a datagram holds.
inline constexpr int kOscMaxBundleNesting = 32;
inline constexpr int kOscMaxArrayNesting = 32;

// Decodes one datagram as an OSC packet: a message, or a bundle whose elements are messages or
// bundles. Anything that is not a well-formed packet (truncated, misaligned, unterminated
// string, unknown tag, bad padding, unbalanced array, too deep) fails with a plain text; the
// decoder never reads outside `bytes`, and what it allocates is bounded by their size.
Result<OscPacket> decode_osc_packet(std::span<const uint8_t> bytes);

}  // namespace orv
