#include "timecode/clock_thread.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "backup/backup.h"
#include "cue_sched/schedule_slot.h"
#include "ltc_decode/ltc_live.h"
#include "base/event_sink.h"
#include "base/os.h"
#include "timecode/clock_snapshot.h"
#include "timecode/follow.h"

namespace orv {
namespace {

constexpr double kMaxSubframe = 0.999;

int64_t as_signed_frame(uint64_t frame) {
  return static_cast<int64_t>(std::min<uint64_t>(frame, INT64_MAX));
}

// A report made only of what a stop or a release let go.
CueReport release_report(std::vector<std::string> up, std::vector<std::string> paused) {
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

bool follow_needs_upkeep(const CueEngineState& state) {
  return std::any_of(state.follow_states.begin(), state.follow_states.end(), [](const auto& entry) {
    return entry.second.stopped_at || entry.second.msgs_at;
  });
}

ClockEnv complete(ClockEnv env) {
  if (!env.schedule) env.schedule = [] { return current_schedule(); };
  if (!env.ltc_reader) env.ltc_reader = [] { return ltc_reader_status().running; };
  if (!env.emit) {
    env.emit = [](std::string_view event, std::string payload) {
      emit_event(event, std::move(payload));
    };
  }
  if (!env.out) env.out = &live_output();
  return env;
}

}  // namespace

ClockLoop::ClockLoop(ClockEnv env)
    : env_(complete(std::move(env))),
      t_(*env_.transport),
      out_(*env_.out),
      engine_(new_engine_state()) {
  const ClockInstant now = env_.now();
  anchor_ = {now, t_.position.load(), std::max<uint64_t>(t_.fps.load(), 1)};
  published_ = anchor_.frame;
  last_tick_event_ = now;
  last_scrub_ = now;
}

ClockInstant ClockLoop::pass() {
  return t_.running.load() ? running_pass() : stopped_pass(env_.now());
}

void ClockLoop::anchor_at(ClockInstant now, uint64_t frame) {
  anchor_ = {now, frame, std::max<uint64_t>(t_.fps.load(), 1)};
  env_.anchor->store(anchor_);
  published_ = t_.position.load();
  last_frame_.reset();
}

ClockInstant ClockLoop::running_pass() {
  const bool resync = t_.resync_requested.exchange(false);
  const bool seek = t_.seek_requested.exchange(false);
  const ClockInstant now = env_.now();
  const bool starting = !was_running_;
  // A seek raises its own flag before the resync flag, so one pass can take the seek without
  // the resync. A taken seek therefore always re-anchors and always makes the next tick a
  // jump; a rate change alone re-anchors without a jump.
  if (starting || resync || seek) {
    if (starting) t_.scrub_requested.store(false);
    if (starting || seek) jump_pending_ = true;
    anchor_at(now, seek ? t_.seek_target.load() : t_.position.load());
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
  if (!t_.position.compare_exchange_strong(expected, frame)) {
    published_ = expected;
    return;
  }
  published_ = frame;
  if (t_.seek_requested.load()) {
    uint64_t ours = frame;
    t_.position.compare_exchange_strong(ours, t_.seek_target.load());
    published_ = t_.position.load();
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
  const Schedule& schedule = *live;
  const int64_t abs_frame = as_signed_frame(add_saturating(frame, t_.offset.load()));
  backup_tick_begin(abs_frame);
  engine_.frame_instant = now;
  engine_.internal_source = true;
  engine_.speed = 1.0;
  engine_.varispeed = false;
  engine_.subframe = frame > INT64_MAX ? 0.0 : std::clamp(fraction, 0.0, kMaxSubframe);

  std::optional<CueReport> report;
  const SchedFolder* folder = find_folder(schedule, schedule.internal_folder);
  if (!folder) {
    std::vector<std::string> up = release_holds(engine_, out_);
    if (!up.empty()) report = release_report(std::move(up), {});
  } else {
    set_strict_tolerance(schedule.strict_tol);
    const int64_t f = as_signed_frame(frame);
    std::optional<TickContext> ctx;
    const bool changed = folder_changed(engine_, folder->id);
    if (changed) reset_folder_state(engine_);
    if (changed || jump_pending_ || !engine_.prev_frame || f < *engine_.prev_frame) {
      engine_.fired.clear();
      ctx = TickContext{.catch_up = false, .prev = f, .gap = 0, .reset = true, .jump = true};
    } else if (f != *engine_.prev_frame) {
      const int64_t prev = *engine_.prev_frame;
      ctx = TickContext{
          .catch_up = false, .prev = prev, .gap = f - prev, .reset = false, .jump = false};
    }
    if (ctx) {
      engine_.prev_frame = f;
      CueReport r = engine_tick(engine_, live, *folder, f, *ctx, out_);
      if (!cue_report_empty(r)) report = std::move(r);
    }
  }

  engine_.frame_instant.reset();
  const uint32_t held = backup_tick_end(abs_frame);
  if (report) {
    report->held = held;
    emit_clock_cues(*report);
  }
  jump_pending_ = false;
}

// No schedule to play (none, another mode, or an LTC reader drives it): let go of what the
// engine holds once, then keep a fresh engine state until a schedule comes back.
void ClockLoop::leave_schedule() {
  if (engine_holds_anything(engine_)) {
    std::vector<std::string> up = engine_release_all(engine_, out_);
    emit_clock_cues(release_report(std::move(up), std::exchange(engine_.paused_follows, {})));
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
      emit_clock_cues(release_report(std::move(up), std::exchange(engine_.paused_follows, {})));
    }
  }
  if (now - last_scrub_ >= kScrubEvery && t_.scrub_requested.exchange(false)) {
    last_scrub_ = now;
    stopped_scrub_pass(engine_, env_.schedule(), ltc_reader_registered(), t_.position.load(), now,
                       out_);
  }
  follow_upkeep_if_due(now);
  was_running_ = false;
  return env_.now() + (t_.scrub_requested.load() ? kScrubPoll : kStoppedPoll);
}

void ClockLoop::follow_upkeep_if_due(ClockInstant now) {
  if (follow_needs_upkeep(engine_) && !ltc_reader_registered()) follow_upkeep(engine_, now, out_);
}

bool ClockLoop::ltc_reader_registered() const {
  return env_.ltc_reader();
}

void ClockLoop::emit_clock_cues(const CueReport& report) {
  env_.emit("clock-cues", cue_report_json(report));
}

void ClockLoop::emit_timecode_tick() {
  env_.emit("timecode-tick",
            timecode_tick_json(t_.position.load(), t_.fps.load(), t_.running.load()));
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
  ClockLoop loop(std::move(env));
  for (;;) sleep_until(loop.pass());
}

std::optional<std::string> ClockThreadOnce::start(TransportState& t, const Create& create) {
  t.running.store(true);
  {
    std::lock_guard lock(mutex_);
    if (started_) return std::nullopt;
    started_ = true;
  }
  std::optional<std::string> failure = create();
  if (!failure) return std::nullopt;
  // No thread runs the clock, so the clock does not run; the flag goes back so that the next
  // tc_start tries again instead of believing a thread exists.
  {
    std::lock_guard lock(mutex_);
    started_ = false;
  }
  t.running.store(false);
  return "cannot start the clock thread: " + *failure;
}

std::optional<std::string> tc_start(EventSink* host) {
  static ClockThreadOnce once;
  return once.start(transport(), [host]() -> std::optional<std::string> {
    ClockEnv env;
    env.emit = [host](std::string_view event, std::string payload) {
      if (host) host->emit_all(event, std::move(payload));
    };
    try {
      std::thread([env = std::move(env)]() mutable {
        os::set_current_thread_name("tc-clock");
        clock_thread_main(std::move(env));
      }).detach();
      return std::nullopt;
    } catch (const std::system_error& e) {
      return e.code().message();
    }
  });
}

}  // namespace orv
