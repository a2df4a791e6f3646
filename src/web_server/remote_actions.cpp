#include "web_server/remote_actions.h"

#include <mutex>

#include "base/json_write.h"

namespace orv {
namespace {
std::mutex g_queue_mutex;
std::vector<std::string>& queue() {
  static std::vector<std::string> q;
  return q;
}
}  // namespace

bool emit_web_remote_cmd(EventSink* host, const std::string& action) {
  if (!host) return false;
  return host->emit_all("web-remote-cmd", json_quote(action));
}

bool remote_cmd_queue_push(std::string action) {
  std::lock_guard lock(g_queue_mutex);
  if (queue().size() >= kRemoteCmdQueueMax) return false;
  queue().push_back(std::move(action));
  return true;
}

std::vector<std::string> remote_cmd_queue_take() {
  std::lock_guard lock(g_queue_mutex);
  return std::exchange(queue(), {});
}

// The remote web server is not part of this build yet: nothing runs, nothing to stop.
void stop_web_server() {}

}  // namespace orv
