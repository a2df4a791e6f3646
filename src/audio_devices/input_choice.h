// How every audio input of the program chooses its device, channel and configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_devices/audio_capture.h"
#include "base/result.h"

namespace orv {

struct FoundInputDevice {
  AudioDeviceHandle device;
  bool fallback = false;  // the default input was taken because the request matched nothing
};

// Exact name first, then case-insensitive containment either way, else the default input.
// Nothing when the default input is needed and there is none.
std::optional<FoundInputDevice> find_input_device(AudioHost& host, std::string_view requested);
std::optional<FoundInputDevice> find_input_device(std::string_view requested);

// The device of `listed` that a non-blank request names (exact name first, then
// case-insensitive containment either way); null when none does or the request is blank.
AudioDeviceHandle match_input_device(const std::vector<AudioDeviceHandle>& listed,
                                     std::string_view requested);

// Zero-based channel from the first number in the text, counted from 1 ("Ch 2" -> 1).
std::uint64_t parse_channel_index(std::string_view channel_text);

// A capture configuration that carries channel `channel_index`, or the error text.
Result<StreamConfig> pick_input_config(const AudioDevice& device, std::uint64_t channel_index);

}  // namespace orv
