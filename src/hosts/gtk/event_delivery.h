// Event delivery: events from any thread go into one queue, and the main loop hands each
// drain to the pages as one script per window, in the order the events were emitted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hosts/gtk/event_queue.h"
#include "hosts/gtk/windows.h"

namespace orv::gtk {

// Appends the compact JSON `json` as a script literal: null when it is not valid JSON.
void append_json_literal(std::string& out, const std::string& json);

class EventDelivery {
 public:
  explicit EventDelivery(Windows& windows);
  EventDelivery(const EventDelivery&) = delete;
  EventDelivery& operator=(const EventDelivery&) = delete;

  // Any thread. `label` empty: every window. False once closed.
  bool push(std::string label, std::string_view event, std::string payload);
  // Refuses every later event (the host is going away).
  void close() { queue_.close(); }

 private:
  void deliver();

  Windows& windows_;
  std::vector<QueuedEvent> delivering_;  // main thread only
  EventQueue queue_;
};

}  // namespace orv::gtk
