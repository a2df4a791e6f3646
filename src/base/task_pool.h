// The back end's async runtime and blocking worker pool: an elastic pool of threads. A task
// that holds its worker for seconds (a dialog, a file transfer, a probe) never starves the
// others, because a new worker is started whenever none is idle.
#pragma once

#include <functional>

namespace orv {

// Runs `task` on a pool worker. Never blocks the caller. An exception that escapes the task
// is caught and dropped; callers that must answer wrap their own body.
void spawn_task(std::function<void()> task);

}  // namespace orv
