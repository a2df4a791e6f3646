// libFuzzer target: arbitrary bytes parsed as JSON (without exceptions), then read as one
// OscArg, as a list of them, and as a small record through the record reader. Whatever reads
// must also render and encode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "osc_engine/osc_arg.h"
#include "osc_engine/osc_codec.h"

namespace {

// A record with a field of every reader kind, like the schedule's messages.
struct FuzzMsg {
  std::string address;
  std::vector<orv::OscArg> args;
  int64_t frame = 0;
  uint16_t port = 0;
  uint32_t layer = 0;
  double gain = 1.0;
  bool enabled = true;
  std::optional<std::string> note;
};

}  // namespace

template <>
struct orv::RecordTraits<FuzzMsg> {
  static const RecordDesc<FuzzMsg>& desc() {
    static const RecordDesc<FuzzMsg> d{
        "FuzzMsg",
        {field("address", &FuzzMsg::address, kRequired), field("args", &FuzzMsg::args),
         field("frame", &FuzzMsg::frame), field("port", &FuzzMsg::port),
         field("layer", &FuzzMsg::layer), field("gain", &FuzzMsg::gain),
         field("enabled", &FuzzMsg::enabled), field("note", &FuzzMsg::note)}};
    return d;
  }
};

namespace {

void use_args(const std::string& address, const std::vector<orv::OscArg>& args) {
  if (orv::osc_args_text(args).empty()) __builtin_trap();
  std::vector<uint8_t> wire(orv::osc_message_size(address, args));
  const auto size = orv::encode_osc_message(address, args, wire);
  if (!size || *size != wire.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto json = orv::jr::Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;

  auto one = orv::read_value<orv::OscArg>(json);
  if (one.ok()) use_args("/one", {*one});
  if (!one.ok() && one.error().empty()) __builtin_trap();

  auto list = orv::read_value<std::vector<orv::OscArg>>(json);
  if (list.ok()) use_args("/list", *list);
  if (!list.ok() && list.error().empty()) __builtin_trap();

  auto record = orv::read_record<FuzzMsg>(json);
  if (record.ok()) use_args(record->address, record->args);
  if (!record.ok() && record.error().empty()) __builtin_trap();
  return 0;
}
