// Waiting in tests for what another thread or process does in its own time.
#pragma once

#include <chrono>
#include <thread>

namespace orv::test {

// Whether `done` holds within `limit`, asked every few milliseconds (and once more at the end,
// so that a machine that held this thread past the limit still gets its answer).
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return done();
}

}  // namespace orv::test
