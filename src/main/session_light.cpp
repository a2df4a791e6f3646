#include "main/session_light.h"

#include <utility>

#include "autosave/autosave.h"
#include "backup/show_hash.h"

namespace orv {

void session_put_light(std::string light, const std::vector<std::string>& keep,
                       AudioClock::time_point now) {
  if (autosave_dir()) hand_over_project(light);
  // The show hash follows the text before anyone can read the text: a hash of an older show
  // never goes out with the new one.
  refresh_show_hash(light);
  store_current_light(std::move(light), keep);
  auto locked = lock_audio_store();
  sweep_stale_audio(locked.store, keep, now);
}

}  // namespace orv
