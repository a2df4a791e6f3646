// The machine's audio devices as the interface lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_devices/audio_capture.h"

namespace orv {

struct AudioDeviceInfo {
  std::string name;
  std::uint16_t channels = 0;  // never 0
  bool is_default = false;     // name equals the default device's of this direction
};

struct AudioDeviceList {
  std::vector<AudioDeviceInfo> outputs;
  std::vector<AudioDeviceInfo> inputs;
};

AudioDeviceList list_audio_devices(AudioHost& host);
AudioDeviceList list_audio_devices();

// {"outputs":[...],"inputs":[...]}, each {"name":..,"channels":..,"is_default":..}.
std::string audio_device_list_json(const AudioDeviceList& list);

}  // namespace orv
