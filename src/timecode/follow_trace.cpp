#include "timecode/follow_trace.h"

#include <cstdlib>

#include "base/text.h"

namespace orv {

FollowTrace::FollowTrace(const char* setting) {
  if (setting && *setting && is_valid_utf8(setting)) path_ = setting;
}

FollowTrace::~FollowTrace() {
  if (file_) std::fclose(file_);
}

void FollowTrace::write(std::string_view text) {
  if (path_.empty()) return;
  std::lock_guard lock(mutex_);
  if (!opened_) {
    // Opened once, at the first line of the run, so that a run without follow activity leaves
    // an earlier trace alone; a failure turns tracing off for good.
    opened_ = true;
    file_ = std::fopen(path_.c_str(), "we");
    origin_ = std::chrono::steady_clock::now();
  }
  if (!file_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
  std::fprintf(file_, "%.4f ", seconds);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

namespace {
FollowTrace& process_trace() {
  static FollowTrace trace(std::getenv("TC_DEBUG_FOLLOW"));
  return trace;
}
}  // namespace

void write_follow_trace(std::string_view text) {
  process_trace().write(text);
}

bool follow_trace_enabled() {
  return process_trace().enabled();
}

}  // namespace orv
