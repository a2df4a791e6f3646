#include "midi/midi_jack_queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "base/os.h"

namespace orv {

bool MidiByteRing::push(std::span<const uint8_t> message) noexcept {
  if (message.empty()) return false;
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) >= kSlots) return false;
  Message& slot = slots_[tail % kSlots];
  slot.size = static_cast<uint8_t>(std::min<size_t>(message.size(), slot.bytes.size()));
  std::copy_n(message.begin(), slot.size, slot.bytes.begin());
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool MidiByteRing::pop(Message& out) noexcept {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  out = slots_[head % kSlots];
  head_.store(head + 1, std::memory_order_release);
  return true;
}

// What the input and the delivery thread share: the delivery thread keeps it alive while it
// delivers, so an input may close at any moment.
struct JackInputQueue::Shared {
  explicit Shared(MidiBytesHandler h) : handler(std::move(h)) {}
  MidiByteRing ring;
  MidiBytesHandler handler;
};

namespace {

// A sleeping delivery thread looks again at least this often, whatever happens to its wake-ups.
constexpr long kRecheckNs = 100'000'000;

class JackDelivery {
 public:
  JackDelivery() {
    os::start_thread("midi-in-jack", [this] { run(); });
  }

  void add(std::shared_ptr<JackInputQueue::Shared> queue) {
    std::lock_guard lock(mutex_);
    queues_.push_back(std::move(queue));
  }
  void remove(const JackInputQueue::Shared* queue) {
    std::lock_guard lock(mutex_);
    std::erase_if(queues_, [&](const auto& q) { return q.get() == queue; });
  }

  // Any thread, real-time ones included: no lock, no allocation.
  void wake() noexcept {
    // Sequentially consistent with the thread's announcement that it sleeps: either it sees the
    // new count before it sleeps, or this sees it sleeping and wakes it.
    wake_word_.fetch_add(1);
    if (sleeping_.load()) {
      ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wake_word_), FUTEX_WAKE_PRIVATE, 1, nullptr,
                nullptr, 0);
    }
  }

 private:
  void run() {
    std::vector<std::shared_ptr<JackInputQueue::Shared>> queues;
    MidiByteRing::Message message;
    for (;;) {
      const uint32_t seen = wake_word_.load();
      {
        std::lock_guard lock(mutex_);
        queues = queues_;
      }
      bool delivered = false;
      for (const auto& queue : queues) {
        while (queue->ring.pop(message)) {
          delivered = true;
          try {
            queue->handler(message.view());
          } catch (...) {
            // A handler that fails loses its one message; the others still arrive.
          }
        }
      }
      queues.clear();  // a closed input's queue is released here, not at the next wake-up
      if (delivered) continue;
      sleeping_.store(true);
      if (wake_word_.load() == seen) {
        timespec limit{0, kRecheckNs};
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wake_word_), FUTEX_WAIT_PRIVATE, seen,
                  &limit, nullptr, 0);
      }
      sleeping_.store(false);
    }
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<JackInputQueue::Shared>> queues_;
  std::atomic<uint32_t> wake_word_{0};
  std::atomic<bool> sleeping_{false};
};

JackDelivery& jack_delivery() {
  static auto* delivery = new JackDelivery();  // never destroyed: its thread outlives main()
  return *delivery;
}

}  // namespace

JackInputQueue::JackInputQueue(MidiBytesHandler handler)
    : shared_(std::make_shared<Shared>(std::move(handler))) {
  jack_delivery().add(shared_);
}

JackInputQueue::~JackInputQueue() {
  jack_delivery().remove(shared_.get());
}

void JackInputQueue::push(std::span<const uint8_t> message) noexcept {
  if (!shared_->ring.push(message)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  jack_delivery().wake();
}

}  // namespace orv
