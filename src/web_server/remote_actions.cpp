/*
 * Carries actions from the remote page to the main window and page state the other way.
 * deliver_remote_action tries the event first and queues the action only if that fails;
 * web_poll_commands later drains the queue. Queue and state text have a mutex each, so neither
 * waits for the other.
 */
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

struct WebStateText {
  std::mutex mutex;
  std::string text = kDefaultWebState;
};

WebStateText& state_record() {
  static WebStateText record;
  return record;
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
  // Reading and emptying happen under one lock, so an action pushed meanwhile is neither lost nor
  // returned twice.
  return std::exchange(queue(), {});
}

void deliver_remote_action(EventSink* host, std::string action) {
  // The emit takes the action by const reference, leaving it intact for the queue.
  if (emit_web_remote_cmd(host, action)) return;
  (void)remote_cmd_queue_push(std::move(action));
}

std::string web_state_text() {
  WebStateText& record = state_record();
  std::lock_guard lock(record.mutex);
  return record.text;
}

void web_set_state(std::string json) {
  WebStateText& record = state_record();
  std::lock_guard lock(record.mutex);
  if (record.text != json) record.text = std::move(json);
}

std::string web_poll_commands() {
  std::string out = "[";
  for (const std::string& action : remote_cmd_queue_take()) {
    // More than the opening bracket means an element is already there.
    if (out.size() > 1) out += ',';
    out += json_quote(action);
  }
  out += ']';
  return out;
}

}  // namespace orv
