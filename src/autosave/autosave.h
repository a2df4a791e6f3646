#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace orv {

// The autosave folder ("autosave" in the data folder), set once by setup.
void set_autosave_dir(std::filesystem::path dir);
std::optional<std::filesystem::path> autosave_dir();

// Waits until the autosave worker has written everything pending, at most `limit`; true when
// it became idle.
bool wait_autosave_idle(std::chrono::milliseconds limit);

// Gives the worker the latest show text to write (a later text replaces one not yet taken).
void autosave_hand_off(std::string light);

}  // namespace orv
