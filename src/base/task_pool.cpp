#include "base/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/os.h"

namespace orv {
namespace {

// Workers wait this long for new work before they end.
constexpr auto kIdleLifetime = std::chrono::seconds(30);

class TaskPool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
      return;
    }
    // Every worker is busy: one more, so that a long task never holds up the others.
    ++workers_;
    lock.unlock();
    try {
      std::thread([this] { worker(); }).detach();
    } catch (const std::system_error&) {
      lock.lock();
      --workers_;  // the queued task waits for the next free worker
    }
  }

 private:
  void worker() {
    os::set_current_thread_name("orv-task");
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, kIdleLifetime, [this] { return !queue_.empty(); });
        --idle_;
        if (!woke) break;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task that throws must not take the worker (or the process) with it.
      }
      lock.lock();
    }
    --workers_;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int workers_ = 0;
  size_t idle_ = 0;
};

TaskPool& pool() {
  static auto* p = new TaskPool();  // never destroyed: detached workers may outlive main()
  return *p;
}

}  // namespace

void spawn_task(std::function<void()> task) {
  pool().spawn(std::move(task));
}

}  // namespace orv
