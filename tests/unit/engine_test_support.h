// A small rig for driving the cue engine in tests: a schedule built in code, an engine state,
// a clock the test moves by hand, private forget and prefire lists, and an output that records
// every message with the message frame it was sent under.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cue_sched/schedule.h"
#include "cue_sched/schedule_slot.h"
#include "timecode/engine.h"
#include "timecode/prefire.h"
#include "timecode/send_path.h"

namespace orv::test {

struct Sent {
  std::string address;
  std::vector<OscArg> args;
  std::optional<int64_t> stamp;
};

class RecordingOutput final : public EngineOutput {
 public:
  bool send(const SchedMsg& msg) override {
    sent.push_back(Sent{msg.address, msg.args, message_frame()});
    return true;
  }
  std::vector<std::string> addresses() const {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.address);
    return out;
  }
  std::vector<Sent> sent;
};

// The clock the engine reads in these tests; one per test binary, moved by hand.
inline EngineInstant& test_now() {
  static EngineInstant now = EngineInstant{} + std::chrono::hours(1);
  return now;
}
inline EngineInstant read_test_now() {
  return test_now();
}

inline SchedMsg msg(std::string address, std::vector<OscArg> args = {OscArg::Int(1)}) {
  return SchedMsg{"127.0.0.1", 9000, std::move(address), std::move(args)};
}

// A clip whose one message is "/<id>".
inline SchedClip clip(std::string id, int64_t frame, int64_t dur = 1, bool strict = false) {
  SchedClip c;
  c.msgs = {msg("/" + id)};
  c.id = std::move(id);
  c.frame = frame;
  c.dur = dur;
  c.strict = strict;
  return c;
}

// A hold whose messages are "/<id>/down" and "/<id>/up".
inline SchedHold hold(std::string id, int64_t frame, int64_t dur, bool strict = false) {
  SchedHold h;
  h.down = {msg("/" + id + "/down")};
  h.up = {msg("/" + id + "/up", {OscArg::Int(0)})};
  h.id = std::move(id);
  h.frame = frame;
  h.dur = dur;
  h.strict = strict;
  return h;
}

// A float ramp from 0 to 100 over its window, sent to "/<id>" at one target.
inline SchedRamp ramp(std::string id, int64_t frame, int64_t dur, bool strict = false) {
  SchedRamp r;
  r.address = "/" + id;
  r.id = std::move(id);
  r.frame = frame;
  r.dur = dur;
  r.strict = strict;
  r.targets = {Target{"127.0.0.1", 9000}};
  r.kf = {Kf{0, 0}, Kf{1, 100}};
  return r;
}

class EngineRig {
 public:
  explicit EngineRig(SchedFolder folder, int64_t strict_tol = 5) {
    auto schedule = std::make_shared<Schedule>();
    schedule->folders.push_back(std::move(folder));
    schedule->strict_tol = strict_tol;
    schedule_ = std::move(schedule);
    env.now = &read_test_now;
    env.forget = &forget;
    env.prefire = &marks;
  }

  const SchedFolder& folder() const { return schedule_->folders.front(); }
  const std::shared_ptr<const Schedule>& schedule() const { return schedule_; }

  CueReport tick(int64_t frame, const TickContext& ctx) {
    return engine_tick(state, schedule_, folder(), frame, ctx, out, env);
  }
  // A normal advance from `prev`.
  CueReport advance(int64_t prev, int64_t frame) {
    return tick(frame, TickContext{false, -1, prev, frame - prev, false, false});
  }
  // A jump without catch-up, as the internal clock makes it.
  CueReport jump(int64_t frame) {
    return tick(frame, TickContext{false, frame, frame, 0, true, true});
  }

  CueEngineState state = new_engine_state();
  RecordingOutput out;
  ForgetList forget;
  PrefireMarks marks;
  EngineEnv env;

 private:
  std::shared_ptr<const Schedule> schedule_;
};

}  // namespace orv::test
