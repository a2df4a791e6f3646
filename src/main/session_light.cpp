#include "main/session_light.h"

#include <mutex>
#include <utility>

#include "autosave/autosave.h"
#include "backup/show_hash.h"

namespace orv {

namespace {
std::mutex g_light_mutex;
std::optional<std::string> g_current_light;
}  // namespace

void session_put_light(std::string light, const std::vector<std::string>& keep,
                       AudioClock::time_point now) {
  if (autosave_dir()) hand_over_project(light);
  // 0 means "not known": whoever needs the show hash computes it afresh from the stored text,
  // so a hash of an older show never outlives a push. Once backup is on, the backup machine's
  // show fingerprint of this text belongs here instead.
  show_hash_cache.store(0);
  {
    std::lock_guard lock(g_light_mutex);
    g_current_light = std::move(light);
  }
  auto locked = lock_audio_store();
  sweep_stale_audio(locked.store, keep, now);
}

std::optional<std::string> read_current_light() {
  std::lock_guard lock(g_light_mutex);
  return g_current_light;
}

}  // namespace orv
