// The wake-able sleep of the stopped clock thread: a start must end its wait at once, not at its
// next poll, and a start that came before the wait began must not be slept through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/os.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WordWake, AWakeEndsTheWaitLongBeforeItsDeadlineAndAnEarlierChangeIsNotSleptThrough) {
  std::atomic<uint32_t> word{7};
  // Changed before the wait began: the wait returns without sleeping to its deadline.
  const uint32_t seen = word.load();
  os::wake_word_waiters(word);
  auto deadline = Clock::now() + 30s;
  os::wait_for_word_change(word, seen, deadline);
  EXPECT_LT(Clock::now(), deadline);
  EXPECT_EQ(word.load(), 8u);

  // Woken while it waits.
  std::atomic<bool> waiting{false};
  std::atomic<bool> returned{false};
  deadline = Clock::now() + 30s;
  std::thread sleeper([&] {
    const uint32_t before = word.load();
    waiting = true;
    while (word.load() == before) os::wait_for_word_change(word, before, deadline);
    returned = true;
  });
  while (!waiting) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);  // let it reach its wait; a wake before that works too
  os::wake_word_waiters(word);
  sleeper.join();
  EXPECT_TRUE(returned);
  EXPECT_LT(Clock::now(), deadline);
}

TEST(WordWake, WithoutAWakeTheWaitEndsAtItsDeadline) {
  std::atomic<uint32_t> word{0};
  for (const auto delay : {-1ms, 0ms, 30ms}) {
    const auto deadline = Clock::now() + delay;
    os::wait_for_word_change(word, 0, deadline);
    EXPECT_GE(Clock::now(), deadline) << delay.count();
  }
}

}  // namespace
}  // namespace orv
