// Events of a time-critical thread, handed to the event sink by a thread of normal priority.
//
// The sink may lock and allocate (the headless host writes lines under a mutex; a window host
// marshals to its main loop). A time-critical thread that called it directly would wait for
// whatever holds those locks. The relay takes the event into a fixed ring instead: the emitting
// thread copies the payload into a slot whose buffer is kept from one use to the next, takes no
// lock and allocates nothing once the slots have grown to the payloads they carry; its own
// drain thread delivers the events, in order, and is the one to wait when the sink is slow.
// When the ring is full the event is dropped and counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orv {

class EventRelay {
 public:
  using Deliver = std::function<void(std::string_view event, std::string payload)>;

  static constexpr size_t kSlots = 256;
  static constexpr size_t kMaxEventName = 31;
  static constexpr size_t kPayloadReserve = 1024;

  // Starts the drain thread, named `thread_name`, at normal priority.
  EventRelay(std::string_view thread_name, Deliver deliver);
  // Stops the drain thread; events not yet delivered are dropped.
  ~EventRelay();
  EventRelay(const EventRelay&) = delete;
  EventRelay& operator=(const EventRelay&) = delete;

  // The emitting side, one thread at a time. False when the event was dropped: the ring is
  // full, or the event name is longer than kMaxEventName.
  bool emit(std::string_view event, std::string_view payload);
  // Events dropped so far.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    char event[kMaxEventName + 1] = {};
    size_t event_size = 0;
    std::string payload;
  };

  void drain();
  void wake_drain();

  Deliver deliver_;
  std::vector<Slot> slots_;
  std::atomic<uint64_t> head_{0};  // next slot the drain reads
  std::atomic<uint64_t> tail_{0};  // next slot the emitter writes
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint32_t> wake_word_{0};  // futex word the drain sleeps on
  std::atomic<bool> drain_sleeping_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orv
