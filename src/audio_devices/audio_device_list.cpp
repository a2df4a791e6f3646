/*
 * Takes a snapshot of the host's output and input devices and writes it as JSON. Both default
 * devices' names are read first; then each direction's list is walked and names are compared to
 * mark the default. Failures do not reach the caller: a list that cannot be read comes out empty,
 * and a device without a readable name is left out.
 */
#include "audio_devices/audio_device_list.h"

#include <algorithm>
#include <optional>

#include "base/json_write.h"

namespace orv {
namespace {

std::optional<std::string> device_name(const AudioDeviceHandle& device) {
  if (!device) return std::nullopt;
  auto name = device->name();
  if (!name.ok()) return std::nullopt;
  return std::move(name.value());
}

// Takes the widest range, so ranges of 1, 2 and 6 channels give 6. Without a usable range the
// default configuration decides, and 2 is the last resort, which keeps the result above 0.
std::uint16_t channel_count(const AudioDevice& device, bool input) {
  std::uint16_t widest = 0;
  auto ranges = input ? device.input_configs() : device.output_configs();
  if (ranges.ok()) {
    for (const auto& range : ranges.value()) widest = std::max(widest, range.channels);
  }
  if (widest > 0) return widest;
  auto preset = input ? device.default_input_config() : device.default_output_config();
  if (preset.ok() && preset->channels > 0) return preset->channels;
  return 2;
}

std::vector<AudioDeviceInfo> list_direction(AudioHost& host, bool input,
                                            const std::optional<std::string>& default_name) {
  std::vector<AudioDeviceInfo> out;
  auto devices = input ? host.input_devices() : host.output_devices();
  if (!devices.ok()) return out;
  for (const auto& device : devices.value()) {
    auto name = device_name(device);
    if (!name) continue;
    AudioDeviceInfo info;
    info.channels = channel_count(*device, input);
    // Compared before the move below empties the name. Devices that share the default's name are
    // all marked.
    info.is_default = default_name && *default_name == *name;
    info.name = std::move(*name);
    out.push_back(std::move(info));
  }
  // Stable, so A, B (default), C becomes B, A, C and the others keep the host's order.
  std::stable_sort(out.begin(), out.end(), [](const AudioDeviceInfo& a, const AudioDeviceInfo& b) {
    return a.is_default && !b.is_default;
  });
  return out;
}

void write_list(std::string& out, const std::vector<AudioDeviceInfo>& devices) {
  out += '[';
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) out += ',';
    JsonObj obj(out);
    json_field_str(obj, "name", devices[i].name);
    json_field_u16(obj, "channels", devices[i].channels);
    json_field_bool(obj, "is_default", devices[i].is_default);
    obj.end();
  }
  out += ']';
}

}  // namespace

AudioDeviceList list_audio_devices(AudioHost& host) {
  const auto default_output = device_name(host.default_output_device());
  const auto default_input = device_name(host.default_input_device());
  AudioDeviceList list;
  list.outputs = list_direction(host, false, default_output);
  list.inputs = list_direction(host, true, default_input);
  return list;
}

AudioDeviceList list_audio_devices() {
  // The temporary shared_ptr lives until the call is done, so the host outlasts a set_audio_host()
  // on another thread.
  return list_audio_devices(*audio_host());
}

std::string audio_device_list_json(const AudioDeviceList& list) {
  std::string out;
  out += "{\"outputs\":";
  write_list(out, list.outputs);
  out += ",\"inputs\":";
  write_list(out, list.inputs);
  out += '}';
  return out;
}

}  // namespace orv
