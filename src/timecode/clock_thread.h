// The internal time source: the "tc-clock" thread. It turns monotonic time into frames at the
// transport's rate, publishes each new frame, runs the cue engine once per new frame while the
// live schedule is in mode "internal", and tells the front end the time ("timecode-tick", at
// most every 16 ms) and what each tick did ("clock-cues").
//
// The thread is created by the first tc_start and lives until the process ends; tc_stop only
// switches it to its idle pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "base/result.h"
#include "cue_sched/schedule.h"
#include "timecode/engine.h"
#include "timecode/transport.h"

namespace orv {

// What a clock loop reads and calls outside itself. The thread uses the process-wide ones;
// tests drive a loop pass by pass with their own.
struct ClockEnv {
  TransportState* transport = &orv::transport();
  ClockAnchorCell* anchor = &clock_anchor();
  std::function<ClockInstant()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::shared_ptr<const Schedule>()> schedule;  // empty: current_schedule()
  std::function<bool()> ltc_reader;                           // empty: the LTC reader slot
  // Emits one event to every window; a failure is ignored. The payload is the loop's own
  // buffer, valid only during the call.
  std::function<void(std::string_view event, std::string_view payload)> emit;  // empty: emit_event
  EngineOutput* out = nullptr;  // null: live_output()
};

// The pass logic of the "tc-clock" thread, one pass per call.
class ClockLoop {
 public:
  static constexpr std::chrono::milliseconds kRunningPoll{1};
  static constexpr std::chrono::milliseconds kStoppedPoll{10};
  static constexpr std::chrono::milliseconds kScrubPoll{2};
  static constexpr std::chrono::milliseconds kTickEventEvery{16};
  static constexpr std::chrono::milliseconds kScrubEvery{16};

  explicit ClockLoop(ClockEnv env);

  // Runs one pass and returns the instant the next one is due: 1 ms later while running, or
  // sooner when the next frame begins before that; 10 ms later while stopped (2 ms while a
  // scrub request waits).
  ClockInstant pass();

  const CueEngineState& engine() const { return engine_; }

 private:
  ClockInstant running_pass();
  ClockInstant stopped_pass(ClockInstant now);
  void anchor_at(ClockInstant now, uint64_t frame);
  void publish_position(uint64_t frame);
  void new_frame(uint64_t frame, double fraction, ClockInstant now);
  void tick_schedule(const std::shared_ptr<const Schedule>& live, uint64_t frame, double fraction,
                     ClockInstant now);
  void leave_schedule();
  void follow_upkeep_if_due(ClockInstant now);
  bool ltc_reader_registered() const;
  void emit_clock_cues(const CueReport& report);
  void emit_timecode_tick();

  ClockEnv env_;
  TransportState& transport_;
  EngineOutput& out_;
  CueEngineState engine_;
  ClockAnchor anchor_;
  std::optional<uint64_t> last_frame_;
  // The value this thread last saw in, or wrote to, `position`: its frame is published only
  // over that value, never over a seek's.
  uint64_t published_ = 0;
  bool was_running_ = false;
  bool jump_pending_ = true;
  ClockInstant last_tick_event_;
  ClockInstant last_scrub_;
  std::string payload_;  // the event being written, its buffer kept from one event to the next
};

// The body of the "tc-clock" thread: raises its own priority, then runs passes forever,
// sleeping until each next pass on the monotonic clock.
[[noreturn]] void clock_thread_main(ClockEnv env);

// The creation of the clock thread, once per process.
class ClockThreadOnce {
 public:
  // Creates and starts a thread; fails with the system's reason.
  using Create = std::function<Status()>;

  // tc_start: sets `running`, then creates the thread unless one was created before. The lock
  // is held for the test and set of the flag only, never while the thread is created. On a
  // failed creation the clock is not running: `running` is cleared again, the error is
  // "cannot start the clock thread: " and the reason, and the next call tries again.
  Status start(TransportState& transport_state, const Create& create);

 private:
  std::mutex mutex_;
  bool started_ = false;
};

// The process-wide tc_start: emits through `host` (null: events go nowhere), by way of an
// EventRelay (base/event_relay.h) whose "clock-events" thread calls the host, so that the clock
// never waits for the host. Fails with the text for the caller.
Status tc_start(EventSink* host);

}  // namespace orv
