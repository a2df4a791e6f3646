/*
 * Holds the last stored show text and its extra audio ids in one process-wide slot; both change
 * under one mutex, so audio_in_use never pairs a new text with old ids.
 */
#include "project_io/current_light.h"

#include <utility>

#include "project_io/audio_store.h"

namespace orv {

CurrentLightSlot& current_light() {
  static CurrentLightSlot slot;
  return slot;
}

std::optional<std::string> read_current_light() {
  CurrentLightSlot& slot = current_light();
  std::lock_guard lock(slot.mutex);
  return slot.text;
}

void store_current_light(std::string light, std::vector<std::string> keep) {
  CurrentLightSlot& slot = current_light();
  std::lock_guard lock(slot.mutex);
  slot.text = std::move(light);
  // Replaces the earlier list, so a call without keep drops the ids kept before.
  slot.keep = std::move(keep);
}

std::set<std::string> audio_in_use() {
  std::optional<std::string> light;
  std::set<std::string> ids;
  {
    CurrentLightSlot& slot = current_light();
    std::lock_guard lock(slot.mutex);
    light = slot.text;
    ids.insert(slot.keep.begin(), slot.keep.end());
  }
  // Scanned after the lock is released, so a long text does not hold up a store.
  if (light) {
    for (std::string& id : collect_audio_refs(*light)) ids.insert(std::move(id));
  }
  return ids;
}

}  // namespace orv
