/*
 * Encodes OSC messages into a caller's buffer and decodes received packets into a tree of values.
 * The encoder computes the full size first, and only that check lets Writer store bytes without
 * testing bounds. The decoder moves a Reader over the packet: the first byte selects message or
 * bundle, and a bundle decodes each element through the same entry with a reader limited to that
 * element. Within a message, the type tags are walked while the reader advances through the
 * argument bytes. The first error ends the whole decode, and no state outlives a call.
 */
#include "osc_engine/osc_codec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace orv {

namespace {

// Rounds up to a multiple of 4 by clearing the two low bits: 5 gives 8, and 8 stays 8.
constexpr size_t pad4(size_t n) {
  return (n + 3) & ~size_t{3};
}

// The part of a text a receiver can read: everything before the first NUL byte.
std::string_view up_to_nul(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

// Bytes an OSC string takes: its text, a NUL, and NULs up to a multiple of 4.
size_t osc_string_size(std::string_view text) {
  // The NUL is counted before rounding, so "abc" takes 4 bytes but "abcd" takes 8.
  return pad4(up_to_nul(text).size() + 1);
}

// Must agree with what encode_osc_message writes for each kind; a size too small here would let
// Writer run past the buffer.
size_t arg_payload_size(const OscArg& arg) {
  switch (arg.kind()) {
    case OscArg::Kind::Int:
    case OscArg::Kind::Float:
      return 4;
    case OscArg::Kind::Str:
      return osc_string_size(std::get<std::string>(arg.value));
    case OscArg::Kind::Bool:
      return 0;
  }
  return 0;
}

// Gives one character for each argument, which the size calculation counts on. A Bool's value
// travels in the tag itself.
char arg_tag(const OscArg& arg) {
  switch (arg.kind()) {
    case OscArg::Kind::Int:
      return 'i';
    case OscArg::Kind::Float:
      return 'f';
    case OscArg::Kind::Str:
      return 's';
    case OscArg::Kind::Bool:
      return std::get<bool>(arg.value) ? 'T' : 'F';
  }
  return 'N';
}

// Writes within a buffer already known to be large enough.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}

  // Shifting out the high byte first gives big-endian order whatever the host's byte order.
  void u32(uint32_t v) {
    out_[pos_++] = static_cast<uint8_t>(v >> 24);
    out_[pos_++] = static_cast<uint8_t>(v >> 16);
    out_[pos_++] = static_cast<uint8_t>(v >> 8);
    out_[pos_++] = static_cast<uint8_t>(v);
  }
  void string(std::string_view text) {
    // The same cut as in osc_string_size; if the two differed, the checked size would no longer
    // match the bytes written.
    text = up_to_nul(text);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(out_ + pos_, text.data(), text.size());
    const size_t end = pos_ + pad4(text.size() + 1);
    pos_ += text.size();
    while (pos_ < end) out_[pos_++] = 0;
  }
  void byte(uint8_t b) { out_[pos_++] = b; }
  // Aligns relative to the start of the buffer, which works because the address before the tags
  // already fills a multiple of 4.
  void pad() {
    while (pos_ % 4 != 0) out_[pos_++] = 0;
  }
  size_t size() const { return pos_; }

 private:
  uint8_t* out_;
  size_t pos_ = 0;
};

}  // namespace

// For "/a" with Int(5): 4 bytes of address, pad4(3) = 4 bytes for ",i" and its NUL, and 4 bytes of
// payload, 12 in all.
size_t osc_message_size(std::string_view address, std::span<const OscArg> args) {
  size_t size = osc_string_size(address) + pad4(args.size() + 2);  // "," + tags + NUL
  for (const OscArg& arg : args) size += arg_payload_size(arg);
  return size;
}

std::optional<size_t> encode_osc_message(std::string_view address, std::span<const OscArg> args,
                                         std::span<uint8_t> buffer) {
  // The one bounds check for the whole message; when it fails, the buffer is left untouched.
  if (osc_message_size(address, args) > buffer.size()) return std::nullopt;
  Writer w(buffer.data());
  w.string(address);
  w.byte(',');
  for (const OscArg& arg : args) w.byte(static_cast<uint8_t>(arg_tag(arg)));
  // The NUL is written explicitly because pad() adds nothing at a multiple of 4. With three
  // arguments the comma and tags fill 4 bytes; the NUL makes 5 and padding makes 8.
  w.byte(0);
  w.pad();
  for (const OscArg& arg : args) {
    switch (arg.kind()) {
      case OscArg::Kind::Int:
        w.u32(static_cast<uint32_t>(std::get<int32_t>(arg.value)));
        break;
      case OscArg::Kind::Float: {
        float f = std::get<float>(arg.value);
        if (!std::isfinite(f)) f = 0.0f;
        w.u32(std::bit_cast<uint32_t>(f));
        break;
      }
      case OscArg::Kind::Str:
        w.string(std::get<std::string>(arg.value));
        break;
      case OscArg::Kind::Bool:
        break;
    }
  }
  return w.size();
}

// ---------------------------------------------------------------- decoding

namespace {

// A cursor over borrowed bytes; copying it copies the position, not the data. Reads check left()
// before they advance, so pos_ never passes the end and the subtraction in left() can't wrap. A
// fixed-size read that fails consumes nothing.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t left() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    const uint8_t* p = bytes_.data() + pos_;
    // Each byte is widened to uint32_t before shifting; as a plain int, a high byte of 0x80 or
    // more would shift into the sign bit.
    v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    pos_ += 4;
    return true;
  }
  bool u64(uint64_t& v) {
    uint32_t hi = 0, lo = 0;
    // Checking all 8 bytes at once means neither half can fail, so the results of the two u32
    // calls can be ignored.
    if (left() < 8) return false;
    (void)u32(hi);
    (void)u32(lo);
    v = (uint64_t{hi} << 32) | lo;
    return true;
  }
  bool bytes4(uint8_t out[4]) {
    if (left() < 4) return false;
    std::memcpy(out, bytes_.data() + pos_, 4);
    pos_ += 4;
    return true;
  }

  // An OSC string: text, a NUL, then NULs up to a multiple of 4, all inside the buffer.
  Status string(std::string_view& text) {
    if (at_end()) return Error{"OSC string missing at the end of the packet"};
    const uint8_t* start = bytes_.data() + pos_;
    // The search is limited to the bytes left, so an unterminated string ends in an error instead
    // of a read beyond the packet.
    const void* nul = std::memchr(start, 0, left());
    if (nul == nullptr) return Error{"OSC string without a terminating NUL"};
    const size_t length = static_cast<const uint8_t*>(nul) - start;
    const size_t padded = pad4(length + 1);
    if (padded > left()) return Error{"OSC string padding runs past the end of the packet"};
    for (size_t i = length + 1; i < padded; ++i) {
      if (start[i] != 0) return Error{"OSC string padded with a byte other than NUL"};
    }
    // The view points into the packet, so callers copy it when the text has to outlive the buffer.
    text = std::string_view(reinterpret_cast<const char*>(start), length);
    pos_ += padded;
    return {};
  }

  Status blob(OscBlob& out) {
    uint32_t raw = 0;
    if (!u32(raw)) return Error{"OSC blob size runs past the end of the packet"};
    const auto size = static_cast<int32_t>(raw);
    // Has to come before the conversion to size_t: -1 would become the largest size_t, pad4 would
    // wrap it to 0, and the bounds test would pass.
    if (size < 0) return Error{"OSC blob with a negative size"};
    const size_t padded = pad4(static_cast<size_t>(size));
    if (padded > left()) return Error{"OSC blob runs past the end of the packet"};
    const uint8_t* start = bytes_.data() + pos_;
    for (size_t i = static_cast<size_t>(size); i < padded; ++i) {
      if (start[i] != 0) return Error{"OSC blob padded with a byte other than NUL"};
    }
    // Copies only after the bounds test, so a large claimed size can't cause a large allocation. A
    // blob of 5 bytes is followed by 3 zero bytes that are skipped, not stored.
    out.bytes.assign(start, start + size);
    pos_ += padded;
    return {};
  }

  // The next `n` bytes as a reader of their own.
  Reader sub(size_t n) {
    // The caller must make sure that n is at most left(), as subspan requires. This reader moves
    // past the whole part, however much of it the new one consumes.
    Reader r(bytes_.subspan(pos_, n));
    pos_ += n;
    return r;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

const Error kTruncated{"OSC message ends inside its arguments"};

Status decode_value(char tag, Reader& in, OscValue& out) {
  switch (tag) {
    case 'i': {
      uint32_t v = 0;
      if (!in.u32(v)) return kTruncated;
      out.value = static_cast<int32_t>(v);
      return {};
    }
    case 'f': {
      uint32_t v = 0;
      if (!in.u32(v)) return kTruncated;
      out.value = std::bit_cast<float>(v);
      return {};
    }
    case 's':
    case 'S': {
      std::string_view text;
      if (Status decoded = in.string(text); !decoded) return decoded;
      out.value = std::string(text);
      return {};
    }
    case 'b': {
      OscBlob blob;
      if (Status decoded = in.blob(blob); !decoded) return decoded;
      out.value = std::move(blob);
      return {};
    }
    case 'h': {
      uint64_t v = 0;
      if (!in.u64(v)) return kTruncated;
      out.value = static_cast<int64_t>(v);
      return {};
    }
    case 't': {
      OscTimeTag t;
      if (!in.u32(t.seconds) || !in.u32(t.fraction)) return kTruncated;
      out.value = t;
      return {};
    }
    case 'd': {
      uint64_t v = 0;
      if (!in.u64(v)) return kTruncated;
      out.value = std::bit_cast<double>(v);
      return {};
    }
    case 'c': {
      uint32_t v = 0;
      if (!in.u32(v)) return kTruncated;
      out.value = OscChar{v};
      return {};
    }
    case 'r': {
      uint8_t b[4];
      if (!in.bytes4(b)) return kTruncated;
      out.value = OscRgba{b[0], b[1], b[2], b[3]};
      return {};
    }
    case 'm': {
      uint8_t b[4];
      if (!in.bytes4(b)) return kTruncated;
      out.value = OscMidi{b[0], b[1], b[2], b[3]};
      return {};
    }
    case 'T':
      out.value = true;
      return {};
    case 'F':
      out.value = false;
      return {};
    case 'N':
      out.value = OscNil{};
      return {};
    case 'I':
      out.value = OscImpulse{};
      return {};
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(tag);
  // Printable tags are shown as characters, others by number, so a control byte doesn't end up raw
  // in the message.
  if (byte >= 0x20 && byte < 0x7F) {
    return Error{std::string("unknown OSC type tag '") + tag + "'"};
  }
  return Error{"unknown OSC type tag byte " + std::to_string(byte)};
}

// Reads the arguments of `tags` from position `pos` up to the matching ']' (or to the end of
// the tags at depth 0) into `out`.
Status decode_values(std::string_view tags, size_t& pos, int depth, Reader& in,
                     std::vector<OscValue>& out) {
  // The recursive call shares pos and the reader, so after an array the loop resumes behind its
  // ']'. For ",i[ff]s" the outer level reads i, the inner call reads both floats and returns at
  // ']', and the outer level goes on with s.
  while (pos < tags.size()) {
    const char tag = tags[pos++];
    if (tag == ']') {
      if (depth == 0) return Error{"OSC type tags close an array that was never opened"};
      return {};
    }
    OscValue value;
    if (tag == '[') {
      // Checked before recursing: the 32nd nested '[' is seen at depth 31 and accepted, the 33rd
      // at depth 32 and refused.
      if (depth + 1 > kOscMaxArrayNesting) {
        return Error{"OSC arrays nested deeper than " + std::to_string(kOscMaxArrayNesting)};
      }
      OscArray array;
      if (Status decoded = decode_values(tags, pos, depth + 1, in, array.items); !decoded)
        return decoded;
      value.value = std::move(array);
    } else if (Status decoded = decode_value(tag, in, value); !decoded) {
      return decoded;
    }
    out.push_back(std::move(value));
  }
  // Running out of tags is the normal end only at depth 0; ",[i" gets here inside the array and
  // fails.
  if (depth > 0) return Error{"OSC type tags leave an array open"};
  return {};
}

// Declared ahead because decode_bundle and decode_packet call each other.
Result<OscPacket> decode_packet(Reader in, int depth);

Result<OscPacket> decode_message(Reader& in) {
  OscMessage message;
  std::string_view address;
  if (Status decoded = in.string(address); !decoded) return Error{decoded.error()};
  if (address.empty() || address[0] != '/') return Error{"OSC address does not start with '/'"};
  message.address = std::string(address);
  // Senders from before type tags existed stop after the address: a message without arguments.
  if (!in.at_end()) {
    std::string_view tags;
    if (Status decoded = in.string(tags); !decoded) return Error{decoded.error()};
    if (tags.empty() || tags[0] != ',') {
      return Error{"OSC type tag string does not start with ','"};
    }
    // Starts behind the ',' that was just checked.
    size_t pos = 1;
    if (Status decoded = decode_values(tags, pos, 0, in, message.args); !decoded)
      return Error{decoded.error()};
    // Leftover bytes mean that tags and payload disagree: ",i" followed by 8 bytes fails with 4
    // bytes remaining.
    if (!in.at_end()) {
      return Error{"OSC message has " + std::to_string(in.left()) + " bytes after its arguments"};
    }
  }
  return OscPacket{std::move(message)};
}

Result<OscPacket> decode_bundle(Reader& in, int depth) {
  // The outermost bundle arrives with depth 0, so 32 levels are accepted and the next is refused
  // before any of it is read.
  if (depth + 1 > kOscMaxBundleNesting) {
    return Error{"OSC bundles nested deeper than " + std::to_string(kOscMaxBundleNesting)};
  }
  OscBundle bundle;
  std::string_view head;
  // The caller looked only at the '#', so the full name is compared here. A malformed string gets
  // this same message in place of its own.
  if (!in.string(head) || head != "#bundle") {
    return Error{"OSC packet starts with '#' but is not a bundle"};
  }
  if (!in.u32(bundle.time.seconds) || !in.u32(bundle.time.fraction)) {
    return Error{"OSC bundle ends inside its time tag"};
  }
  // A bundle that ends right after its time tag is valid and has no elements.
  while (!in.at_end()) {
    // Kept unsigned, so a word such as 0xFFFFFFFF is simply larger than what is left. The test
    // that follows is also what sub() depends on.
    uint32_t size = 0;
    if (!in.u32(size)) return Error{"OSC bundle ends inside an element size"};
    // An element of size 0 or of a size that is not a multiple of 4 fails as a packet.
    if (size > in.left()) {
      return Error{"OSC bundle element of " + std::to_string(size) + " bytes with " +
                   std::to_string(in.left()) + " bytes left"};
    }
    // The element gets a reader of its own bytes only, so a damaged one can't read into its
    // neighbour.
    auto element = decode_packet(in.sub(size), depth + 1);
    // One bad element fails the whole bundle, and the elements decoded before it are dropped.
    if (!element) return element;
    bundle.elements.push_back(std::move(*element));
  }
  return OscPacket{std::move(bundle)};
}

// `depth` is the number of bundles around this packet.
Result<OscPacket> decode_packet(Reader in, int depth) {
  // Together with the multiple-of-4 test this guarantees at least 4 bytes, so the peek below can't
  // fail.
  if (in.left() == 0) return Error{"empty OSC packet"};
  if (in.left() % 4 != 0) return Error{"OSC packet size is not a multiple of 4"};
  uint8_t first[4];
  // Peeks through a copy, so `in` still stands at the first byte for the decoder chosen next.
  Reader peek = in;
  (void)peek.bytes4(first);
  if (first[0] == '#') return decode_bundle(in, depth);
  return decode_message(in);
}

}  // namespace

// Addresses, strings and blobs are copied into the result, so `bytes` need only stay valid during
// the call.
Result<OscPacket> decode_osc_packet(std::span<const uint8_t> bytes) {
  return decode_packet(Reader(bytes), 0);
}

}  // namespace orv
