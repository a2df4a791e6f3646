// The diagnostic trace that the clip-follow logic and the LTC reader write when the environment
// variable TC_DEBUG_FOLLOW names a file: one line per event, "<seconds since the first line,
// four decimals> <text>". Tracing is decided once per process, at the first line.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace orv {

class FollowTrace {
 public:
  // `setting` is the variable's value, null when it is unset. An unset, empty or non-UTF-8
  // setting, or a file that cannot be opened, leaves tracing off without a word.
  explicit FollowTrace(const char* setting);
  ~FollowTrace();
  FollowTrace(const FollowTrace&) = delete;
  FollowTrace& operator=(const FollowTrace&) = delete;

  // Appends one line; the first call opens (creates or empties) the file. Never fails: a line
  // that cannot be written is dropped.
  void write(std::string_view text);
  // Whether lines are written at all: callers skip building a line nobody reads.
  bool enabled() const { return !path_.empty(); }

 private:
  std::mutex mutex_;
  std::string path_;  // empty: tracing off
  bool opened_ = false;
  std::FILE* file_ = nullptr;
  std::chrono::steady_clock::time_point origin_;
};

// The process-wide trace, set up from TC_DEBUG_FOLLOW at its first line.
void write_follow_trace(std::string_view text);
bool follow_trace_enabled();

}  // namespace orv
