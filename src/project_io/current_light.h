// The session light text the main window stored last: the show the backup machine fingerprints
// and serves to its peers, and the text a reloaded page takes back.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orv {

// Absent until the first store. Readers hold the lock only to copy the text.
struct CurrentLightSlot {
  std::mutex mutex;
  std::optional<std::string> text;
  // The audio ids the window keeps besides the show's own: those of its undo history and
  // clipboards, handed over with the text.
  std::vector<std::string> keep;
};
CurrentLightSlot& current_light();

// A copy of the stored text; nothing before the first store.
std::optional<std::string> read_current_light();
// The text becomes the current one, with the audio ids the window keeps besides.
void store_current_light(std::string light, std::vector<std::string> keep = {});
// The audio ids the window still names: the current show's placeholders and the kept ids.
std::set<std::string> audio_in_use();

}  // namespace orv
