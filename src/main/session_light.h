// The last light document the main window pushed: answered back to a reloaded page, handed to
// the autosave worker, and the list of audio the show still names.
#pragma once

#include <string>
#include <vector>

#include "project_io/audio_store.h"
#include "project_io/current_light.h"

namespace orv {

// Hands the text on, stores it, and sweeps the audio store of payloads that neither `keep`
// names nor arrived in the last 30 s (measured at `now`).
void session_put_light(std::string light, const std::vector<std::string>& keep,
                       AudioClock::time_point now = AudioClock::now());

}  // namespace orv
