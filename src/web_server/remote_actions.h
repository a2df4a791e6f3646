// Remote actions ("play", "stop", "sel:<folder>", ...) travel to the main window as the event
// "web-remote-cmd"; when that emit fails they wait in a short queue that the page polls.
#pragma once

#include <string>
#include <vector>

#include "base/event_sink.h"

namespace orv {

inline constexpr size_t kRemoteCmdQueueMax = 64;

// Emits "web-remote-cmd" with the action as a JSON string to every window.
bool emit_web_remote_cmd(EventSink* host, const std::string& action);
// Appends unless the queue already holds kRemoteCmdQueueMax actions; false when dropped.
bool remote_cmd_queue_push(std::string action);
// Takes every queued action, oldest first, leaving the queue empty.
std::vector<std::string> remote_cmd_queue_take();

// Stops the remote web server and its mDNS advertising, if running. Does not wait.
void stop_web_server();

}  // namespace orv
