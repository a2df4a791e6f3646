// Remote actions ("play", "stop", "sel:<folder>", ...) travel to the main window as the event
// "web-remote-cmd"; when that emit fails they wait in a short queue that the main window polls.
// The main window pushes the page state the remote page reads from "/state".
#pragma once

#include <string>
#include <vector>

#include "base/event_sink.h"

namespace orv {

inline constexpr size_t kRemoteCmdQueueMax = 64;
// A remote action is 1 to this many bytes.
inline constexpr size_t kRemoteActionMaxBytes = 256;
// The page state before the main window's first push.
inline constexpr const char* kDefaultWebState =
    R"({"fps":30,"off":0,"mode":"stopped","folders":[]})";

// Emits "web-remote-cmd" with the action as a JSON string to every window.
bool emit_web_remote_cmd(EventSink* host, const std::string& action);
// Appends unless the queue already holds kRemoteCmdQueueMax actions; false when dropped.
bool remote_cmd_queue_push(std::string action);
// Takes every queued action, oldest first, leaving the queue empty.
std::vector<std::string> remote_cmd_queue_take();

// Emits the action; when that fails, queues it (or drops it when the queue is full).
void deliver_remote_action(EventSink* host, std::string action);

// The page state text as last pushed (unchecked).
std::string web_state_text();
// Stores `json` unless it equals what is stored.
void web_set_state(std::string json);
// The queued actions as a JSON array of texts, oldest first; the queue is left empty.
std::string web_poll_commands();

}  // namespace orv
