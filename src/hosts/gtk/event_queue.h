// The queue between the threads that emit events and the event loop that delivers them to the
// pages. Emitting never blocks for longer than one short lock and never waits for the loop:
// the first event after a drain asks the loop to wake up once, and the loop then takes every
// queued event in one go, in the order they were pushed.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orv::gtk {

struct QueuedEvent {
  std::string label;  // target window; empty for every window
  std::string event;
  std::string payload_json;
};

class EventQueue {
 public:
  // `wake` is called from the pushing thread, outside the lock, when the loop must come and
  // drain: at most once between two drains.
  explicit EventQueue(std::function<void()> wake);
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // False once the queue is closed.
  bool push(QueuedEvent event);
  // Replaces `into` with everything queued so far, oldest first; events pushed after this call
  // wake the loop again. Handing the same vector back each time lets the two buffers keep
  // their capacity.
  void take_all(std::vector<QueuedEvent>& into);
  // Refuses every later push (the host is going away).
  void close();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<QueuedEvent> pending_;
  bool wake_requested_ = false;
  bool closed_ = false;
};

}  // namespace orv::gtk
