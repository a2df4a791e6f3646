/*
 * Collects events under one mutex, with a flag that merges the wake requests made between two
 * drains.
 */
#include "hosts/gtk/event_queue.h"

#include <utility>

namespace orv::gtk {

EventQueue::EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

bool EventQueue::push(QueuedEvent event) {
  bool must_wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    pending_.push_back(std::move(event));
    // exchange returns the old flag, so of three pushes before a drain only the first wakes the
    // loop.
    must_wake = !std::exchange(wake_requested_, true);
  }
  if (must_wake) wake_();
  return true;
}

void EventQueue::take_all(std::vector<QueuedEvent>& into) {
  into.clear();
  std::lock_guard lock(mutex_);
  into.swap(pending_);
  wake_requested_ = false;
}

void EventQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

}  // namespace orv::gtk
