// libFuzzer target: the OSC packet decoder on arbitrary datagrams. Besides running clean under
// the sanitizers, every message that decodes to arguments the encoder can write must survive
// encoding and decoding again unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "osc_engine/osc_codec.h"

namespace {

// The argument as the encoder would take it, or nothing for the kinds it does not write (and
// for non-finite floats, which it replaces).
std::optional<orv::OscArg> as_osc_arg(const orv::OscValue& value) {
  if (const auto* i = std::get_if<int32_t>(&value.value)) return orv::OscArg::Int(*i);
  if (const auto* f = std::get_if<float>(&value.value)) {
    if (!std::isfinite(*f)) return std::nullopt;
    return orv::OscArg::Float(*f);
  }
  if (const auto* s = std::get_if<std::string>(&value.value)) return orv::OscArg::Str(*s);
  if (const auto* b = std::get_if<bool>(&value.value)) return orv::OscArg::Bool(*b);
  return std::nullopt;
}

void check_round_trip(const orv::OscMessage& message) {
  std::vector<orv::OscArg> args;
  for (const auto& value : message.args) {
    auto arg = as_osc_arg(value);
    if (!arg) return;
    args.push_back(std::move(*arg));
  }
  std::vector<uint8_t> wire(orv::osc_message_size(message.address, args));
  const auto size = orv::encode_osc_message(message.address, args, wire);
  if (!size || *size != wire.size()) __builtin_trap();
  auto again = orv::decode_osc_packet(wire);
  if (!again || again->message() == nullptr || !(*again->message() == message)) __builtin_trap();
}

void walk(const orv::OscPacket& packet) {
  if (const auto* message = packet.message()) {
    if (message->address.empty() || message->address[0] != '/') __builtin_trap();
    check_round_trip(*message);
    return;
  }
  for (const auto& element : packet.bundle()->elements) walk(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto packet = orv::decode_osc_packet(std::span<const uint8_t>(data, size));
  if (packet) walk(*packet);
  return 0;
}
