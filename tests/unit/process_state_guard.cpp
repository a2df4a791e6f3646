// Every unit test starts from the process-wide state a fresh process has. The OSC listeners'
// consumer flags are read by every listener of the process: one left set by a test changes
// what every later test's listener does with its datagrams, so the tests passed one by one and
// failed when the program ran them all in one process. After each test, this listener fails the
// test that left a flag set, naming it, and clears it so that the tests after it are not
// judged by its leak.
#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "osc_engine/osc_links.h"

namespace orv {
namespace {

class ProcessStateGuard final : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    const std::pair<const char*, std::atomic<bool>*> flags[] = {
        {"osc_forward_on", &osc_forward_on},
        {"osc_record_on", &osc_record_on},
        {"resolume_tracking_on", &resolume_tracking_on},
        {"echo_probe_active", &echo_probe_active},
    };
    for (const auto& [name, flag] : flags) {
      EXPECT_FALSE(flag->exchange(false)) << "the test left " << name << " set";
    }
  }
};

// Registered before main runs: the listeners then see every test of the program.
[[maybe_unused]] const bool kGuardInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateGuard);
  return true;
}();

}  // namespace
}  // namespace orv
