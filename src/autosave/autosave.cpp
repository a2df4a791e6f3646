#include "autosave/autosave.h"

#include <mutex>

namespace orv {
namespace {
std::mutex g_dir_mutex;
std::optional<std::filesystem::path> g_dir;
}  // namespace

void set_autosave_dir(std::filesystem::path dir) {
  std::lock_guard lock(g_dir_mutex);
  if (!g_dir) g_dir = std::move(dir);  // set once; later sets are ignored
}

std::optional<std::filesystem::path> autosave_dir() {
  std::lock_guard lock(g_dir_mutex);
  return g_dir;
}

// No autosave worker exists in this build yet, so nothing is ever pending.
bool wait_autosave_idle(std::chrono::milliseconds /*limit*/) {
  return true;
}

// No autosave worker exists in this build yet, so there is nobody to hand the text to: it is
// dropped here, and session_light keeps its own copy for the page.
void autosave_hand_off(std::string /*light*/) {}

}  // namespace orv
