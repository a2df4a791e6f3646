// Shared pieces of the tests that install and patch schedules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cue_sched/schedule_slot.h"

namespace orv::test {

// A prefix and a number as one text.
inline std::string numbered(std::string_view prefix, uint64_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

// What an installation told the cue engine.
struct EngineCalls {
  std::vector<std::vector<std::string>> prefire;
  std::vector<const std::vector<SchedFolder>*> queried;  // the folders each query was given

  EngineHooks hooks() {
    return EngineHooks{
        [this](std::vector<std::string> ids) { prefire.push_back(std::move(ids)); },
        [this](const std::vector<SchedFolder>& folders) { queried.push_back(&folders); }};
  }
};

// For the installations whose calls to the cue engine do not matter to the test.
inline const EngineHooks kQuiet{[](std::vector<std::string>) {},
                                [](const std::vector<SchedFolder>&) {}};

}  // namespace orv::test
