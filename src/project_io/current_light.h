// The session light text the main window stored last: the show the backup machine fingerprints
// and serves to its peers, and the text a reloaded page takes back.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace orv {

// Absent until the first store. Readers hold the lock only to copy the text.
struct CurrentLightSlot {
  std::mutex mutex;
  std::optional<std::string> text;
};
CurrentLightSlot& current_light();

// A copy of the stored text; nothing before the first store.
std::optional<std::string> read_current_light();
// The text becomes the current one.
void store_current_light(std::string light);

}  // namespace orv
