#include "timecode/clock_thread.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "base/event_relay.h"
#include "base/event_sink.h"
#include "base/os.h"
#include "cue_sched/schedule_slot.h"
#include "timecode/clock_snapshot.h"
#include "timecode/follow.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

constexpr double kClockThreadMaxSubframe = 0.999;

int64_t as_signed_frame(uint64_t frame) {
  return static_cast<int64_t>(std::min<uint64_t>(frame, INT64_MAX));
}

// A report made only of what a stop or a release let go.
CueReport clock_release_report(std::vector<std::string> up, std::vector<std::string> paused) {
  CueReport report;
  report.up = std::move(up);
  report.paused = std::move(paused);
  return report;
}

const SchedFolder* find_folder(const Schedule& schedule, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const SchedFolder& folder : schedule.folders) {
    if (folder.id == *id) return &folder;
  }
  return nullptr;
}

// The clock plays every frame: the same frame again is no tick, and a step back or a pending
// jump (a start, a seek) is a jump without catch-up.
std::optional<TickContext> clock_tick_context(CueEngineState& state, int64_t frame,
                                              bool jump_pending) {
  if (jump_pending || !state.prev_frame || frame < *state.prev_frame) {
    state.fired.clear();
    state.prev_frame = frame;
    return TickContext{.catch_up = false, .prev = frame, .gap = 0, .reset = true, .jump = true};
  }
  if (frame == *state.prev_frame) return std::nullopt;
  const int64_t prev = std::exchange(*state.prev_frame, frame);
  return TickContext{
      .catch_up = false, .prev = prev, .gap = frame - prev, .reset = false, .jump = false};
}

bool clock_follow_needs_upkeep(const CueEngineState& state) {
  return std::any_of(state.follow_states.begin(), state.follow_states.end(), [](const auto& entry) {
    return entry.second.stopped_at || entry.second.msgs_at;
  });
}

ClockEnv complete(ClockEnv env) {
  if (!env.schedule) env.schedule = [] { return current_schedule(); };
  if (!env.ltc_reader) env.ltc_reader = [] { return ltc_reader_status().running; };
  if (!env.emit) {
    env.emit = [](std::string_view event, std::string_view payload) {
      emit_event(event, std::string(payload));
    };
  }
  if (!env.out) env.out = &live_output();
  return env;
}

}  // namespace

ClockLoop::ClockLoop(ClockEnv env)
    : env_(complete(std::move(env))),
      transport_(*env_.transport),
      out_(*env_.out),
      engine_(new_engine_state()) {
  const ClockInstant now = env_.now();
  anchor_ = {now, transport_.position.load(), std::max<uint64_t>(transport_.fps.load(), 1)};
  published_ = anchor_.frame;
  last_tick_event_ = now;
  last_scrub_ = now;
}

ClockInstant ClockLoop::pass() {
  return transport_.running.load() ? running_pass() : stopped_pass(env_.now());
}

void ClockLoop::anchor_at(ClockInstant now, uint64_t frame) {
  anchor_ = {now, frame, std::max<uint64_t>(transport_.fps.load(), 1)};
  env_.anchor->store(anchor_);
  published_ = transport_.position.load();
  last_frame_.reset();
}

ClockInstant ClockLoop::running_pass() {
  const bool resync = transport_.resync_requested.exchange(false);
  const bool seek = transport_.seek_requested.exchange(false);
  const ClockInstant now = env_.now();
  const bool starting = !was_running_;
  // A seek raises its own flag before the resync flag, so one pass can take the seek without
  // the resync. A taken seek therefore always re-anchors and always makes the next tick a
  // jump; a rate change alone re-anchors without a jump.
  if (starting || resync || seek) {
    if (starting) transport_.scrub_requested.store(false);
    if (starting || seek) jump_pending_ = true;
    anchor_at(now, seek ? transport_.seek_target.load() : transport_.position.load());
  }

  const FrameCount since = frames_in(now - *anchor_.instant, anchor_.fps);
  const uint64_t frame = add_saturating(anchor_.frame, since.frames);
  if (frame != last_frame_) {
    last_frame_ = frame;
    publish_position(frame);
    new_frame(frame, since.fraction, now);
  }

  follow_upkeep_if_due(now);
  if (now - last_tick_event_ >= kTickEventEvery) {
    emit_timecode_tick();
    last_tick_event_ = now;
  }
  was_running_ = true;

  // Wake for the next poll, or at the instant the next frame begins when that comes first, so
  // that a frame is served at its start instead of up to a poll late. Both are computed from
  // the anchor, never from the previous wake, so lateness never accumulates.
  const ClockInstant after = env_.now();
  ClockInstant wake = after + kRunningPoll;
  if (since.frames < UINT64_MAX) {
    const std::chrono::nanoseconds next = frame_start(since.frames + 1, anchor_.fps);
    const std::chrono::nanoseconds left = next - (after - *anchor_.instant);
    if (left < kRunningPoll) wake = after + std::max(left, std::chrono::nanoseconds(0));
  }
  return wake;
}

// `position` is written by tc_seek as well as by this thread. The frame goes in only over the
// value this thread last saw there: a seek stored in between wins and is served at the next
// pass. When the seek stored the very value this thread expected (so the exchange cannot tell),
// its flag is already raised, and the seek's frame is put back.
void ClockLoop::publish_position(uint64_t frame) {
  uint64_t expected = published_;
  if (!transport_.position.compare_exchange_strong(expected, frame)) {
    published_ = expected;
    return;
  }
  published_ = frame;
  if (transport_.seek_requested.load()) {
    uint64_t ours = frame;
    transport_.position.compare_exchange_strong(ours, transport_.seek_target.load());
    published_ = transport_.position.load();
  }
}

void ClockLoop::new_frame(uint64_t frame, double fraction, ClockInstant now) {
  std::shared_ptr<const Schedule> schedule = env_.schedule();
  if (schedule && schedule->mode == "internal" && !ltc_reader_registered()) {
    tick_schedule(schedule, frame, fraction, now);
  } else {
    leave_schedule();
  }
}

void ClockLoop::tick_schedule(const std::shared_ptr<const Schedule>& live, uint64_t frame,
                              double fraction, ClockInstant now) {
  engine_.frame_instant = now;
  engine_.internal_source = true;
  engine_.speed = 1.0;
  engine_.varispeed = false;
  engine_.subframe = frame > INT64_MAX ? 0.0 : std::clamp(fraction, 0.0, kClockThreadMaxSubframe);

  SourceFrame at{.show_frame = as_signed_frame(add_saturating(frame, transport_.offset.load())),
                 .folder = find_folder(*live, live->internal_folder),
                 .frame = as_signed_frame(frame)};
  if (at.folder) {
    enter_folder(engine_, *at.folder);
    at.context = clock_tick_context(engine_, at.frame, jump_pending_);
  }
  std::optional<CueReport> report = tick_source_frame(engine_, live, at, out_);
  engine_.frame_instant.reset();
  if (report) emit_clock_cues(*report);
  // Frames that passed without the folder were not played: when it comes back, its first
  // tick is a jump, never an advance over the whole absence that would fire every clip of it.
  jump_pending_ = at.folder == nullptr;
}

// No schedule to play (none, another mode, or an LTC reader drives it): let go of what the
// engine holds once, then keep a fresh engine state until a schedule comes back.
void ClockLoop::leave_schedule() {
  if (engine_holds_anything(engine_)) {
    std::vector<std::string> up = engine_release_all(engine_, out_);
    emit_clock_cues(clock_release_report(std::move(up), std::exchange(engine_.paused_follows, {})));
  } else {
    engine_ = new_engine_state();
    jump_pending_ = true;
  }
}

ClockInstant ClockLoop::stopped_pass(ClockInstant now) {
  if (was_running_) {
    env_.anchor->clear_instant();
    emit_timecode_tick();
    std::vector<std::string> up = release_holds(engine_, out_);
    if (!up.empty() || !engine_.paused_follows.empty()) {
      emit_clock_cues(
          clock_release_report(std::move(up), std::exchange(engine_.paused_follows, {})));
    }
  }
  if (now - last_scrub_ >= kScrubEvery && transport_.scrub_requested.exchange(false)) {
    last_scrub_ = now;
    stopped_scrub_pass(engine_, env_.schedule(), ltc_reader_registered(),
                       transport_.position.load(), now, out_);
  }
  follow_upkeep_if_due(now);
  was_running_ = false;
  return env_.now() + (transport_.scrub_requested.load() ? kScrubPoll : kStoppedPoll);
}

void ClockLoop::follow_upkeep_if_due(ClockInstant now) {
  if (clock_follow_needs_upkeep(engine_) && !ltc_reader_registered())
    follow_upkeep(engine_, now, out_);
}

bool ClockLoop::ltc_reader_registered() const {
  return env_.ltc_reader();
}

void ClockLoop::emit_clock_cues(const CueReport& report) {
  payload_.clear();
  write_cue_report_json(payload_, report);
  env_.emit("clock-cues", payload_);
}

void ClockLoop::emit_timecode_tick() {
  payload_.clear();
  write_timecode_tick_json(payload_, transport_.position.load(), transport_.fps.load(),
                           transport_.running.load());
  env_.emit("timecode-tick", payload_);
}

namespace {

void sleep_until(ClockInstant wake) {
  // steady_clock is CLOCK_MONOTONIC: an absolute sleep on it wakes at the instant itself, with
  // no drift from the time the pass took.
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(since_epoch / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(since_epoch % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

void clock_thread_main(ClockEnv env) {
  os::set_current_thread_time_critical();
  // Without real-time rights the kernel may defer a wake-up by the thread's timer slack
  // (50 µs by default); the clock wants its frames on time.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  TransportState& transport_state = *env.transport;
  ClockLoop loop(std::move(env));
  for (;;) {
    const uint32_t starts = transport_state.starts.load();
    const ClockInstant wake = loop.pass();
    if (transport_state.running.load()) {
      sleep_until(wake);
    } else {
      // A start asked for after `starts` was read has changed it: the wait returns at once.
      os::wait_for_word_change(transport_state.starts, starts, wake);
    }
  }
}

Status ClockThreadOnce::start(TransportState& transport_state, const Create& create) {
  transport_state.running.store(true);
  os::wake_word_waiters(transport_state.starts);
  {
    std::lock_guard lock(mutex_);
    if (started_) return {};
    started_ = true;
  }
  Status created = create();
  if (created) return {};
  // No thread runs the clock, so the clock does not run; the flag goes back so that the next
  // tc_start tries again instead of believing a thread exists.
  {
    std::lock_guard lock(mutex_);
    started_ = false;
  }
  transport_state.running.store(false);
  return Error{"cannot start the clock thread: " + created.error()};
}

Status tc_start(EventSink* host) {
  static ClockThreadOnce once;
  return once.start(transport(), [host]() -> Status {
    ClockEnv env;
    if (host) {
      // Never destroyed: the clock thread emits through it until the process ends.
      auto* relay =
          new EventRelay("clock-events", [host](std::string_view event, std::string payload) {
            host->emit_all(event, std::move(payload));
          });
      env.emit = [relay](std::string_view event, std::string_view payload) {
        relay->emit(event, payload);
      };
    } else {
      env.emit = [](std::string_view, std::string_view) {};
    }
    try {
      std::thread([env = std::move(env)]() mutable {
        os::set_current_thread_name("tc-clock");
        clock_thread_main(std::move(env));
      }).detach();
      return {};
    } catch (const std::system_error& e) {
      return Error{e.code().message()};
    }
  });
}

}  // namespace orv
