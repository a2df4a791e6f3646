#include "project_io/current_light.h"

#include <utility>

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

void store_current_light(std::string light) {
  CurrentLightSlot& slot = current_light();
  std::lock_guard lock(slot.mutex);
  slot.text = std::move(light);
}

}  // namespace orv
