// The input scope: the process-wide state behind scope_set / scope_get, the "ltc-scope" thread
// that keeps the scope's own capture stream and refreshes the picture every 66 ms, and the tap
// that every capture callback feeding the scope runs.
//
// While an LTC reader runs the scope opens nothing: the reader's capture callback feeds
// scope_tap with its own channel (installed from the application's set-up), and the picture is
// labelled "LTC".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "audio_devices/audio_capture.h"
#include "audio_probe/scope.h"
#include "base/result.h"

namespace orv {

using ScopeClock = std::chrono::steady_clock;
using ScopeInstant = ScopeClock::time_point;

inline constexpr std::chrono::milliseconds kScopeCycle{66};
inline constexpr std::chrono::milliseconds kScopeRetry{1500};
// Taps further apart than this start the scope's decoder afresh.
inline constexpr std::chrono::milliseconds kScopeDecoderGap{100};

// scope_set: stores the request, switches the scope on or off and, when on, starts a fresh
// "ltc-scope" thread for the new generation. Switching off leaves the default picture.
void scope_set(bool on, std::string device, std::string channel);

// The latest picture.
ScopeResult scope_get();

// Feeds one captured buffer of the analysed channel (one sample per frame). Runs on capture
// threads: it never waits for a lock (a busy one loses this buffer's part of the picture) and
// never allocates. Does nothing while the scope is off.
void scope_tap(std::span<const float> samples, std::uint32_t rate, ScopeInstant now);

// Whether the scope is on: the LTC reader's callback taps only then.
bool scope_is_on();

// ------------------------------------------------------------ parts, for the thread and tests

// Everything scope_set does but starting the thread; returns the new generation.
std::uint64_t scope_switch(bool on, std::string device, std::string channel);

// How the scope thread tells time and waits; tests script both.
struct ScopeThreadEnv {
  std::function<ScopeInstant()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
ScopeThreadEnv real_scope_thread_env();

// Body of the "ltc-scope" thread of generation `generation`: returns when the scope is off or a
// newer generation exists, having closed its stream.
void scope_thread_main(std::uint64_t generation, const ScopeThreadEnv& env);

// The scope's own capture stream, started, with its label.
struct ScopeStream {
  std::unique_ptr<AudioInputStream> stream;
  std::string label;
};
Result<ScopeStream> open_scope_stream(std::string_view device, std::string_view channel);

// One refresh split in two: the picture of what is buffered now, and its publication, which
// happens only while `generation` is current and the scope is on.
ScopeResult scope_take_picture(std::string label, ScopeInstant now);
bool scope_publish(std::uint64_t generation, ScopeResult picture);

}  // namespace orv
