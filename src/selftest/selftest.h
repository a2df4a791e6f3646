#pragma once

#include <cstdint>
#include <string>

namespace orv {

struct SelfTestReport {
  std::string text;  // header, one line per check, then "RESULT: ALL OK" or "RESULT: FAILURES"
  uint32_t failures = 0;
};

// Runs the checks that need no window and no setup.
SelfTestReport run_self_test();

}  // namespace orv
