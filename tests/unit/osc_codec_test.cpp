// The OSC encoder and decoder: golden bytes, liblo as an independent peer in both directions,
// and malformed, truncated and deeply nested packets.
#include "osc_engine/osc_codec.h"

#include <gtest/gtest.h>
#include <lo/lo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace orv {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the view's full length, so NULs inside it are kept. A plain literal such as "/abc" gives
// four bytes, without its terminator.
Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// The buffer is sized by osc_message_size() and the encoder must then fill it exactly, so the two
// functions are held to the same count wherever a test encodes through here. value_or(0) turns a
// refused encoding into a failed comparison instead of a read of an empty optional.
Bytes encode(std::string_view address, const std::vector<OscArg>& args) {
  Bytes out(osc_message_size(address, args));
  auto n = encode_osc_message(address, args, out);
  EXPECT_TRUE(n.has_value());
  EXPECT_EQ(n.value_or(0), out.size());
  return out;
}

// Builds packets by hand, including broken ones.
struct PacketBuilder {
  // The builder doesn't validate anything. Its methods append and return the builder itself for
  // chaining, and tests take the finished packet straight from this field.
  Bytes bytes;

  // No terminator and no padding are added, which lets a test leave a packet misaligned or a
  // string unterminated on purpose.
  PacketBuilder& raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // The do-while adds at least one NUL before it looks at the alignment, as OSC strings need a
  // terminator: "/a" gets two NULs, and "/abc", already four bytes long, gets four. The padding
  // runs to a multiple of four of the whole packet so far, not of this string alone.
  PacketBuilder& str(std::string_view s) {
    raw(s);
    do bytes.push_back(0);
    while (bytes.size() % 4 != 0);
    return *this;
  }
  // Big-endian, as OSC wants it: 0x12345678 becomes 12 34 56 78. The shift is a signed int because
  // the loop ends when it drops to -8.
  PacketBuilder& u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  // A bundle element is a 32-bit size followed by the packet. The bundle's head has to be in place
  // already, usually from bundle_head().
  PacketBuilder& element(const Bytes& packet) {
    u32(static_cast<uint32_t>(packet.size()));
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    return *this;
  }
};

// The tags are passed with their comma, so a test can leave it out to make a broken message.
PacketBuilder message(std::string_view address, std::string_view tags) {
  PacketBuilder p;
  p.str(address).str(tags);
  return p;
}

// The head is 16 bytes: eight for "#bundle" with its NUL and eight for the time tag. The default
// tag of 0 and 1 is the special OSC value for "immediately".
PacketBuilder bundle_head(uint32_t seconds = 0, uint32_t fraction = 1) {
  PacketBuilder p;
  p.str("#bundle").u32(seconds).u32(fraction);
  return p;
}

// `inner` wrapped in `levels` bundles, each holding the next as its only element.
Bytes nest_in_bundles(const Bytes& inner, int levels) {
  PacketBuilder p;
  for (int i = 1; i <= levels; ++i) {
    // A level costs 20 bytes, the 16-byte head and the 4-byte size of its element. The packet is
    // written from the outside in, so a size has to cover the levels still to come: a 16-byte
    // inner packet in two bundles gives the sizes 36 and then 16.
    const size_t element_size = inner.size() + 20 * static_cast<size_t>(levels - i);
    p.str("#bundle").u32(0).u32(1).u32(static_cast<uint32_t>(element_size));
  }
  p.bytes.insert(p.bytes.end(), inner.begin(), inner.end());
  return p.bytes;
}

// Decodes from a heap copy of exactly the given size, so that AddressSanitizer sees any read
// past the end.
Result<OscPacket> decode(const Bytes& bytes) {
  // An empty packet still gets one allocated byte, but the span below has length 0. The copy is
  // skipped for it because data() of an empty vector may be null.
  auto copy = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return decode_osc_packet(std::span<const uint8_t>(copy.get(), bytes.size()));
}

// The type of x selects the alternative held by the OscValue. That is why callers spell out
// int32_t{7} or std::string("in") instead of passing a bare literal.
OscValue v(auto x) {
  return OscValue{x};
}

// ---------------------------------------------------------------- encoder

TEST(OscEncode, GoldenBytes) {
  using namespace std::string_literals;
  const float kNan = std::nanf("");
  const float kInf = std::numeric_limits<float>::infinity();
  // The s suffix on the wire literals keeps the NULs inside them, where a plain literal would end
  // at the first one. "/ab" with Int(1) takes 12 bytes: the address with one NUL, ",i" with two,
  // and 00 00 00 01. Bools exist only as the tags T and F, so they lengthen the tag string but add
  // no argument bytes.
  const struct {
    const char* name;
    std::string address;
    std::vector<OscArg> args;
    std::string wire;
  } cases[] = {
      {"no arguments", "/a", {}, "/a\0\0,\0\0\0"s},
      {"one int", "/ab", {OscArg::Int(1)}, "/ab\0,i\0\0\0\0\0\x01"s},
      {"address of four bytes", "/abc", {}, "/abc\0\0\0\0,\0\0\0"s},
      {"two tags fill the tag string",
       "/a",
       {OscArg::Int(-2), OscArg::Int(0x12345678)},
       "/a\0\0,ii\0\xff\xff\xff\xfe\x12\x34\x56\x78"s},
      {"every kind",
       "/x",
       {OscArg::Int(-2), OscArg::Float(0.5f), OscArg::Str("hi"), OscArg::Bool(true),
        OscArg::Bool(false)},
       "/x\0\0,ifsTF\0\0\xff\xff\xff\xfe\x3f\0\0\0hi\0\0"s},
      {"bools add no bytes", "/b", {OscArg::Bool(false)}, "/b\0\0,F\0\0"s},
      {"empty string", "/e", {OscArg::Str("")}, "/e\0\0,s\0\0\0\0\0\0"s},
      {"string of four bytes", "/e", {OscArg::Str("abcd")}, "/e\0\0,s\0\0abcd\0\0\0\0"s},
      {"non-finite floats go out as +0.0",
       "/f",
       {OscArg::Float(kInf), OscArg::Float(-kInf), OscArg::Float(kNan)},
       "/f\0\0,fff\0\0\0\0"s + std::string(12, '\0')},
      {"other floats pass bit for bit",
       "/f",
       {OscArg::Float(-0.0f), OscArg::Float(std::numeric_limits<float>::denorm_min()),
        OscArg::Float(-1.5f)},
       "/f\0\0,fff\0\0\0\0\x80\0\0\0\0\0\0\x01\xbf\xc0\0\0"s},
      {"a text ends at its first NUL", "/s\0junk"s, {OscArg::Str("a\0b"s)}, "/s\0\0,s\0\0a\0\0\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes wire = bytes_of(c.wire);
    EXPECT_EQ(osc_message_size(c.address, c.args), wire.size());
    EXPECT_EQ(encode(c.address, c.args), wire);

    // One byte short: nothing is written, not even inside the buffer.
    Bytes buffer(wire.size() + 8, 0xAA);
    EXPECT_FALSE(encode_osc_message(c.address, c.args, std::span(buffer).first(wire.size() - 1)));
    // The 0xAA filling makes a stray write visible, even one of zero padding, which would go
    // unnoticed in a zeroed buffer.
    EXPECT_EQ(buffer, Bytes(wire.size() + 8, 0xAA));
    // A larger buffer: only the message's bytes are written.
    EXPECT_EQ(encode_osc_message(c.address, c.args, buffer), wire.size());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + wire.size()), wire);
    EXPECT_EQ(Bytes(buffer.begin() + wire.size(), buffer.end()), Bytes(8, 0xAA));
  }
}

TEST(OscEncode, OwnDecoderReadsItBack) {
  const std::vector<OscArg> args = {OscArg::Int(7),     OscArg::Float(0.25f), OscArg::Str("cue 12"),
                                    OscArg::Bool(true), OscArg::Str(""),      OscArg::Bool(false)};
  auto packet = decode(encode("/composition/layers/1/clips/2/connect", args));
  ASSERT_TRUE(packet.ok()) << packet.error();
  // message() gives null when the packet is a bundle, so it is tested before the dereference.
  ASSERT_NE(packet->message(), nullptr);
  EXPECT_EQ(*packet->message(), (OscMessage{"/composition/layers/1/clips/2/connect",
                                            {v(int32_t{7}), v(0.25f), v(std::string("cue 12")),
                                             v(true), v(std::string()), v(false)}}));
}

// Frees what liblo hands out.
struct LoMessageFree {
  // lo_message is itself a pointer type, hence the remove_pointer_t in the alias below. The smart
  // pointer also frees the message when an ASSERT leaves a test early.
  void operator()(lo_message m) const { lo_message_free(m); }
};
using LoMessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, LoMessageFree>;

// Takes the bytes as non-const because liblo's function wants a mutable pointer. A refusal is
// recorded with EXPECT, and the pointer returned may then be null, so callers assert it before
// use.
LoMessagePtr lo_decode(Bytes& wire) {
  int result = 0;
  LoMessagePtr m(lo_message_deserialise(wire.data(), wire.size(), &result));
  EXPECT_EQ(result, 0) << "liblo refused the message";
  return m;
}

// liblo's argument pointers are only 4-byte aligned, less than its union type asks for: read
// the values byte-wise.
template <class T>
T lo_value(const lo_arg* arg) {
  T value;
  std::memcpy(&value, arg, sizeof value);
  return value;
}

const char* lo_text(const lo_arg* arg) {
  // A string argument's characters start at the argument's own address, so the pointer can be used
  // as the text directly.
  return reinterpret_cast<const char*>(arg);
}

TEST(OscEncode, LibloReadsEveryKind) {
  const std::vector<OscArg> args = {
      OscArg::Int(-123456789),
      OscArg::Float(3.5f),
      OscArg::Str("cue \"A\" \\ caf\xC3\xA9"),
      OscArg::Bool(true),
      OscArg::Bool(false),
      OscArg::Str(""),
      OscArg::Float(std::numeric_limits<float>::infinity()),
      OscArg::Str("abc"),
      OscArg::Int(std::numeric_limits<int32_t>::min()),
  };
  const std::string address = "/composition/layers/12/clips/3/transport/position";
  // Several arguments here have lengths that need different padding: "abc" takes one NUL and the
  // empty string four. An error in one of them would shift the arguments that follow.
  Bytes wire = encode(address, args);
  EXPECT_EQ(std::string(lo_get_path(wire.data(), static_cast<ssize_t>(wire.size()))), address);
  LoMessagePtr m = lo_decode(wire);
  ASSERT_TRUE(m);
  // The count is asserted before argv is indexed. argv[3] and argv[4] are not read, since the two
  // bools carry no data and show up as T and F in the type string.
  ASSERT_EQ(lo_message_get_argc(m.get()), 9);
  EXPECT_STREQ(lo_message_get_types(m.get()), "ifsTFsfsi");
  lo_arg** argv = lo_message_get_argv(m.get());
  EXPECT_EQ(lo_value<int32_t>(argv[0]), -123456789);
  EXPECT_EQ(lo_value<float>(argv[1]), 3.5f);
  EXPECT_STREQ(lo_text(argv[2]), "cue \"A\" \\ caf\xC3\xA9");
  EXPECT_STREQ(lo_text(argv[5]), "");
  // The infinity sent at this position must arrive as zero bits. Comparing as an integer is needed
  // because -0.0f == 0.0f holds for floats.
  EXPECT_EQ(lo_value<uint32_t>(argv[6]), 0u);  // +0.0, not -0.0
  EXPECT_STREQ(lo_text(argv[7]), "abc");
  EXPECT_EQ(lo_value<int32_t>(argv[8]), std::numeric_limits<int32_t>::min());
  // liblo works out the length from its own copy of the arguments, which confirms the padding
  // independently of osc_message_size().
  EXPECT_EQ(lo_message_length(m.get(), address.c_str()), wire.size());
}

TEST(OscEncode, LibloReadsAnEmptyArgumentList) {
  Bytes wire = encode("/composition/tempocontroller/resync", {});
  LoMessagePtr m = lo_decode(wire);
  ASSERT_TRUE(m);
  EXPECT_EQ(lo_message_get_argc(m.get()), 0);
}

// ---------------------------------------------------------------- decoder against liblo

// Serialises a liblo message with `path`; the caller owns nothing.
Bytes lo_wire(lo_message m, const char* path) {
  // Given a null buffer, liblo allocates one itself and stores its length in size. The bytes are
  // copied out so that the buffer can be released with free() here.
  size_t size = 0;
  void* data = lo_message_serialise(m, path, nullptr, &size);
  Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::free(data);
  return out;
}

TEST(OscDecode, EveryTagLibloWrites) {
  LoMessagePtr m(lo_message_new());
  // Five bytes are not a multiple of four, so the blob needs three bytes of padding that must not
  // appear in the decoded value.
  const uint8_t blob_bytes[] = {1, 2, 3, 4, 5};
  lo_blob blob = lo_blob_new(sizeof blob_bytes, blob_bytes);
  uint8_t midi[4] = {0, 0x90, 60, 127};
  lo_message_add_int32(m.get(), -5);
  lo_message_add_float(m.get(), -0.125f);
  lo_message_add_string(m.get(), "layer one");
  lo_message_add_symbol(m.get(), "sym");
  lo_message_add_blob(m.get(), blob);
  // This value doesn't fit in 32 bits, so both words have to be read and joined in the right
  // order. The time tag after it has the top bit set in both halves, which would show a signed
  // read.
  lo_message_add_int64(m.get(), -1234567890123456789);
  lo_message_add_timetag(m.get(), lo_timetag{0x83AA7E80u, 0x80000000u});
  lo_message_add_double(m.get(), 2.0 / 3.0);
  lo_message_add_char(m.get(), 'Z');
  lo_message_add_midi(m.get(), midi);
  lo_message_add_true(m.get());
  lo_message_add_false(m.get());
  lo_message_add_nil(m.get());
  lo_message_add_infinitum(m.get());
  lo_message_add_string(m.get(), "");
  Bytes wire = lo_wire(m.get(), "/every/tag");
  // The blob is a separate allocation from the message, whose smart pointer doesn't cover it.
  lo_blob_free(blob);

  auto packet = decode(wire);
  ASSERT_TRUE(packet.ok()) << packet.error();
  ASSERT_NE(packet->message(), nullptr);
  // Strings and symbols decode to the same type, so "sym" is expected as a plain string. The last
  // four tags before the final string carry no argument bytes, and that empty string still takes
  // four.
  const OscMessage expected{
      "/every/tag",
      {v(int32_t{-5}), v(-0.125f), v(std::string("layer one")), v(std::string("sym")),
       v(OscBlob{{1, 2, 3, 4, 5}}), v(int64_t{-1234567890123456789}),
       v(OscTimeTag{0x83AA7E80u, 0x80000000u}), v(2.0 / 3.0), v(OscChar{'Z'}),
       v(OscMidi{0, 0x90, 60, 127}), v(true), v(false), v(OscNil{}), v(OscImpulse{}),
       v(std::string())}};
  EXPECT_EQ(*packet->message(), expected);
}

TEST(OscDecode, NestedBundlesFromLiblo) {
  // The messages are raw pointers here because they are handed to bundles, and
  // lo_bundle_free_recursive() below releases them together with the nested bundles. A smart
  // pointer would free them twice.
  auto msg = [](const char* text, int32_t n) {
    lo_message m = lo_message_new();
    lo_message_add_string(m, text);
    lo_message_add_int32(m, n);
    return m;
  };
  lo_bundle outer = lo_bundle_new(lo_timetag{1000, 2000});
  lo_bundle middle = lo_bundle_new(lo_timetag{0, 1});
  lo_bundle inner = lo_bundle_new(lo_timetag{3000, 4000});
  lo_bundle_add_message(inner, "/deep", msg("c", 3));
  lo_bundle_add_message(middle, "/mid", msg("b", 2));
  lo_bundle_add_bundle(middle, inner);
  lo_bundle_add_message(outer, "/first", msg("a", 1));
  lo_bundle_add_bundle(outer, middle);
  lo_bundle_add_message(outer, "/last", msg("d", 4));
  size_t size = 0;
  void* data = lo_bundle_serialise(outer, nullptr, &size);
  Bytes wire(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::free(data);
  lo_bundle_free_recursive(outer);

  auto packet = decode(wire);
  ASSERT_TRUE(packet.ok()) << packet.error();
  auto m = [](const char* address, const char* text, int32_t n) {
    return OscPacket{OscMessage{address, {v(std::string(text)), v(n)}}};
  };
  // The time tags differ from bundle to bundle, so a mix-up between levels would show. "/last"
  // comes after the nested branch, which proves that the decoder resumes the outer bundle at the
  // right offset.
  const OscPacket expected{OscBundle{
      {1000, 2000},
      {m("/first", "a", 1),
       OscPacket{OscBundle{
           {0, 1}, {m("/mid", "b", 2), OscPacket{OscBundle{{3000, 4000}, {m("/deep", "c", 3)}}}}}},
       m("/last", "d", 4)}}};
  EXPECT_EQ(*packet, expected);
}

// ---------------------------------------------------------------- decoder, hand-made packets

TEST(OscDecode, TagsLibloDoesNotWrite) {
  // Colour, arrays (nested and empty) and a message without a type tag string.
  Bytes wire =
      message("/c", ",ri[f[s]][]T").raw("\x10\x20\x30\xff").u32(9).u32(0x3f800000).str("in").bytes;
  auto packet = decode(wire);
  ASSERT_TRUE(packet.ok()) << packet.error();
  ASSERT_NE(packet->message(), nullptr);
  // Brackets take no argument bytes; they only group the tags between them. [f[s]] is one argument
  // holding 1.0, whose bits are 0x3f800000, and an inner array with "in", while [] is an empty
  // array of its own.
  const OscMessage expected{
      "/c",
      {v(OscRgba{0x10, 0x20, 0x30, 0xff}), v(int32_t{9}),
       v(OscArray{{v(1.0f), v(OscArray{{v(std::string("in"))}})}}), v(OscArray{}), v(true)}};
  EXPECT_EQ(*packet->message(), expected);

  // An address with no tag string at all is accepted and gives a message without arguments.
  auto bare = decode(PacketBuilder().str("/no/tags").bytes);
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(*bare->message(), (OscMessage{"/no/tags", {}}));

  // A head with no elements after it is a complete packet of 16 bytes.
  auto empty_bundle = decode(bundle_head(7, 8).bytes);
  ASSERT_TRUE(empty_bundle.ok()) << empty_bundle.error();
  EXPECT_EQ(*empty_bundle->bundle(), (OscBundle{{7, 8}, {}}));
}

TEST(OscDecode, MalformedPacketsFailCleanly) {
  // Used ahead of a bad element below: one bad element makes the whole packet fail, not just its
  // own part.
  const Bytes good_message = message("/m", ",i").u32(1).bytes;
  // The blob sizes probe the arithmetic. 0xFFFFFFFC is -4 when read as signed, and 0x7FFFFFFF
  // would overflow a signed 32-bit integer when rounded up to a multiple of four.
  const struct {
    const char* name;
    Bytes wire;
  } cases[] = {
      {"empty", {}},
      {"size not a multiple of 4", bytes_of(std::string_view("/a\0", 3))},
      {"address without NUL", bytes_of("/abc")},
      {"address without slash", message("a", ",").bytes},
      {"empty address", message("", ",").bytes},
      {"address padded with junk", bytes_of(std::string_view("/a\0x,\0\0\0", 8))},
      {"tags without comma", message("/a", "i").u32(1).bytes},
      {"tags without NUL", PacketBuilder().str("/a").raw(",iii").bytes},
      {"unknown tag", message("/a", ",x").u32(1).bytes},
      {"unprintable tag", message("/a", ",\x01").bytes},
      {"int missing", message("/a", ",i").bytes},
      {"double cut in half", message("/a", ",d").u32(1).bytes},
      {"time tag cut in half", message("/a", ",t").u32(1).bytes},
      {"string without NUL", message("/a", ",s").raw("abcd").bytes},
      {"blob size missing", message("/a", ",b").bytes},
      {"blob size negative", message("/a", ",b").u32(0xFFFFFFFC).bytes},
      {"blob longer than the packet", message("/a", ",b").u32(8).raw("abcd").bytes},
      {"blob padded with junk", message("/a", ",b").u32(1).raw("abcd").bytes},
      {"blob size near 2^31", message("/a", ",b").u32(0x7FFFFFFF).raw("abcd").bytes},
      {"bytes after the arguments", message("/a", ",i").u32(1).u32(2).bytes},
      {"array never closed", message("/a", ",[i").u32(1).bytes},
      {"array never opened", message("/a", ",i]").u32(1).bytes},
      {"not a bundle", PacketBuilder().str("#bundlx").u32(0).u32(1).bytes},
      {"bundle without time tag", PacketBuilder().str("#bundle").bytes},
      {"bundle time tag cut", PacketBuilder().str("#bundle").u32(0).bytes},
      {"element of size 0", bundle_head().u32(0).bytes},
      {"element size not a multiple of 4", bundle_head().u32(6).raw("/a\0\0,\0\0\0").bytes},
      {"element larger than the rest", bundle_head().u32(16).raw("/a\0\0,\0\0\0").bytes},
      {"element size near 2^32", bundle_head().u32(0xFFFFFFFC).raw("/a\0\0,\0\0\0").bytes},
      {"element with bytes after its arguments",
       bundle_head().u32(12).raw(std::string_view("/a\0\0,\0\0\0\0\0\0\0", 12)).bytes},
      {"bad element after a good one",
       bundle_head().element(good_message).u32(4).raw("xyz!").bytes},
      {"message as a bundle element cut short",
       bundle_head().u32(8).raw(std::string_view("/m\0\0,i\0\0", 8)).bytes},
  };
  for (const auto& c : cases) {
    auto r = decode(c.wire);
    ASSERT_FALSE(r.ok()) << c.name;
    // The wording of the errors is left open; they just have to say something.
    EXPECT_FALSE(r.error().empty()) << c.name;
  }
}

// Every prefix of a valid packet is decoded from a buffer of exactly its size: only the
// prefixes that are complete packets of their own decode.
TEST(OscDecode, TruncatedPacketsFailAtEveryLength) {
  // The message is 96 bytes long: 12 for the address, 20 for the 16 tag characters with their
  // padding, and 64 for the arguments. Once the tag string is there it promises all of those
  // arguments, so any shorter cut has to fail.
  const Bytes msg = message("/layer/1", ",ifsbhtdcrmTF[i]")
                        .u32(1)
                        .u32(0x3f000000)
                        .str("text")
                        .u32(3)
                        .raw(std::string_view("xyz\0", 4))
                        .u32(0)
                        .u32(9)
                        .u32(10)
                        .u32(11)
                        .u32(0x40000000)
                        .u32(0)
                        .u32('c')
                        .u32(0x11223344)
                        .u32(0x00903c7f)
                        .u32(12)
                        .bytes;
  ASSERT_TRUE(decode(msg).ok()) << decode(msg).error();
  for (size_t n = 0; n < msg.size(); ++n) {
    const bool address_only = n == 12;  // "/layer/1" padded: a message without tags
    EXPECT_EQ(decode(Bytes(msg.begin(), msg.begin() + n)).ok(), address_only) << n;
  }

  // The bundle is 16 + (4 + 96) + (4 + 8) = 128 bytes. Cuts at 16 and at 116 fall exactly between
  // elements, and nothing in the format says that more was to follow.
  const Bytes bundle = bundle_head().element(msg).element(message("/b", ",").bytes).bytes;
  ASSERT_TRUE(decode(bundle).ok());
  for (size_t n = 0; n < bundle.size(); ++n) {
    // Whole packets of their own: the empty bundle, and the bundle of the first element only.
    const bool whole = n == 16 || n == 20 + msg.size();
    EXPECT_EQ(decode(Bytes(bundle.begin(), bundle.begin() + n)).ok(), whole) << n;
  }
}

// Follows the first element of each bundle and counts the bundles on the way, so two bundles
// around a message give 2. An empty bundle ends the walk with null and is not counted. The result
// points into packet and is valid only as long as that is.
const OscMessage* innermost_message(const OscPacket& packet, int& bundles) {
  bundles = 0;
  const OscPacket* p = &packet;
  while (const OscBundle* b = p->bundle()) {
    if (b->elements.empty()) return nullptr;
    p = &b->elements.front();
    ++bundles;
  }
  return p->message();
}

TEST(OscDecode, BundleNestingLimit) {
  const Bytes leaf = message("/deep", ",i").u32(42).bytes;
  // The listeners' consumers stop after eight levels; the decoder must still deliver packets
  // with deeper branches so that their shallow messages are seen.
  for (int levels : {1, 8, 9, kOscMaxBundleNesting}) {
    auto packet = decode(nest_in_bundles(leaf, levels));
    ASSERT_TRUE(packet.ok()) << levels << ": " << packet.error();
    int depth = 0;
    const OscMessage* m = innermost_message(*packet, depth);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(m->address, "/deep");
  }
  // One level over the limit makes the whole packet fail; the decoder doesn't return the part
  // above it.
  EXPECT_FALSE(decode(nest_in_bundles(leaf, kOscMaxBundleNesting + 1)).ok());

  // A shallow message next to a branch nine bundles deep arrives with the branch.
  const Bytes mixed =
      bundle_head().element(message("/shallow", ",").bytes).element(nest_in_bundles(leaf, 8)).bytes;
  auto packet = decode(mixed);
  ASSERT_TRUE(packet.ok()) << packet.error();
  // The size is asserted first because the elements are indexed below.
  ASSERT_EQ(packet->bundle()->elements.size(), 2u);
  EXPECT_EQ(packet->bundle()->elements[0].message()->address, "/shallow");

  // As deep as a datagram allows: refused, without exhausting the stack.
  const int levels = (65536 - static_cast<int>(leaf.size())) / 20;
  // With the 16-byte leaf this makes (65536 - 16) / 20 = 3276 levels. The decoder has to give up
  // at its limit, not after descending to the bottom.
  EXPECT_FALSE(decode(nest_in_bundles(leaf, levels)).ok());
}

TEST(OscDecode, ArrayNestingLimit) {
  // Depth lives in the tag string alone: two levels give ",[[i]]" with a single int as data.
  auto nested_arrays = [](int levels) {
    std::string tags = "," + std::string(levels, '[') + "i" + std::string(levels, ']');
    return message("/a", tags).u32(5).bytes;
  };
  auto ok = decode(nested_arrays(kOscMaxArrayNesting));
  ASSERT_TRUE(ok.ok()) << ok.error();
  // value points into the decoded packet held by ok. The loop below steps one array inward per
  // turn, so after the last turn it must be at the int itself.
  const OscValue* value = &ok->message()->args.at(0);
  for (int i = 0; i < kOscMaxArrayNesting; ++i) {
    const auto* array = std::get_if<OscArray>(&value->value);
    ASSERT_NE(array, nullptr) << i;
    ASSERT_EQ(array->items.size(), 1u);
    value = &array->items[0];
  }
  EXPECT_EQ(*value, v(int32_t{5}));
  EXPECT_FALSE(decode(nested_arrays(kOscMaxArrayNesting + 1)).ok());
  // The tag string has 60002 characters here, so without the limit the nesting could go far deeper
  // than with bundles, where a level costs 20 bytes instead of two.
  EXPECT_FALSE(decode(nested_arrays(30000)).ok());
}

}  // namespace
}  // namespace orv
