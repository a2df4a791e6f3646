#include "midi/midi_activity.h"

namespace orv {

bool midi_recently_active() {
  return false;
}

}  // namespace orv
