#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio_devices/audio_device_list.h"

namespace orv {

struct SelfTestReport {
  std::string text;  // header, one line per check, then "RESULT: ALL OK" or "RESULT: FAILURES"
  uint32_t failures = 0;
};

// Runs the checks that need no window and no setup.
SelfTestReport run_self_test();

// The audio inputs as the report lists them: "name (2 ch) · name (8 ch)" in the listing's
// order, or "none".
std::string audio_inputs_text(const std::vector<AudioDeviceInfo>& inputs);

// Runs `list` on a thread of its own that is never joined, since the system may hold a device
// listing for a long time (while it asks the user for microphone access), and waits for its
// answer until `deadline` after the thread was started. The listing text, or the no-answer
// text when none arrived by then or the thread ended without one.
std::string probe_audio_inputs(std::function<AudioDeviceList()> list,
                               std::chrono::milliseconds deadline);

}  // namespace orv
