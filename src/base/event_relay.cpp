#include "base/event_relay.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/os.h"

namespace orv {
namespace {

// A sleeping drain looks again at least this often, whatever happens to its wake-ups.
constexpr long kDrainRecheckNs = 100'000'000;

void futex_wait(std::atomic<uint32_t>& word, uint32_t seen) {
  timespec limit{0, kDrainRecheckNs};
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &limit,
            nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

}  // namespace

EventRelay::EventRelay(std::string_view thread_name, Deliver deliver)
    : deliver_(std::move(deliver)), slots_(kSlots) {
  for (Slot& slot : slots_) slot.payload.reserve(kPayloadReserve);
  thread_ = std::thread([this, name = std::string(thread_name)] {
    os::set_current_thread_name(name);
    // Started by whoever emits first, possibly a time-critical thread: delivering is not
    // time-critical work.
    os::set_current_thread_normal_priority();
    drain();
  });
}

EventRelay::~EventRelay() {
  stop_.store(true);
  wake_drain();
  if (thread_.joinable()) thread_.join();
}

bool EventRelay::emit(std::string_view event, std::string_view payload) {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (event.size() > kMaxEventName || tail - head_.load(std::memory_order_acquire) >= kSlots) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  Slot& slot = slots_[tail % kSlots];
  std::copy(event.begin(), event.end(), slot.event);
  slot.event_size = event.size();
  slot.payload.assign(payload);
  // Sequentially consistent with the drain's announcement that it sleeps: either the drain
  // sees this event before it sleeps, or this thread sees it sleeping and wakes it.
  tail_.store(tail + 1);
  if (drain_sleeping_.load()) wake_drain();
  return true;
}

void EventRelay::wake_drain() {
  wake_word_.fetch_add(1);
  futex_wake(wake_word_);
}

void EventRelay::drain() {
  std::string payload;
  char event[kMaxEventName + 1];
  while (!stop_.load()) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) {
      const uint32_t seen = wake_word_.load();
      drain_sleeping_.store(true);
      if (head == tail_.load() && !stop_.load()) futex_wait(wake_word_, seen);
      drain_sleeping_.store(false);
      continue;
    }
    const Slot& slot = slots_[head % kSlots];
    const size_t event_size = slot.event_size;
    std::copy(slot.event, slot.event + event_size, event);
    payload.assign(slot.payload);
    // The slot is free again before the sink is called: a slow sink holds up only the drain.
    head_.store(head + 1, std::memory_order_release);
    deliver_(std::string_view(event, event_size), std::move(payload));
    payload = std::string();
  }
}

}  // namespace orv
