#include "timecode/follow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/saturating.h"
#include "base/text.h"
#include "osc_engine/resolume_track.h"
#include "timecode/clip_address.h"
#include "timecode/displace.h"
#include "timecode/follow_trace.h"

namespace orv {

std::atomic<uint64_t> takeover_count{0};

namespace {

using Seconds = std::chrono::duration<double>;
using Msgs = std::vector<SchedMsg>;

constexpr std::string_view kTransportPosition = "/transport/position";
constexpr std::string_view kTransportPlayDirection = "/transport/position/behaviour/playdirection";
constexpr int32_t kPlayForward = 2;
constexpr int32_t kPause = 1;
constexpr int32_t kPlayBackward = 0;

// Re-sends and gate timings.
constexpr double kRepeatAfter = 0.015;
constexpr double kRepeatUntil = 0.1;
constexpr double kConfirmAfter[3] = {0.05, 0.15, 0.6};
constexpr auto kGateEarlyReport = std::chrono::milliseconds(150);
constexpr int64_t kGateSilentMs = 149;  // more than this, and more than 3 queries unanswered
constexpr int64_t kGateGiveUpMs = 1500;
constexpr size_t kBookLimit = 512;
constexpr size_t kScratchLimit = 4096;
constexpr uint8_t kResends = 3;

// Erases by text without a copy of the key.
template <class Container>
void erase_key(Container& container, std::string_view key) {
  auto it = container.find(key);
  if (it != container.end()) container.erase(it);
}

bool is_random(const SchedFollow& item) {
  return item.mode == "random";
}
bool is_bounce(const SchedFollow& item) {
  return item.mode == "bounce";
}
bool plays_out(const SchedFollow& item) {
  return item.mode == "once" || item.mode == "hold";
}
// The clip is placed at exact positions: it knows where it is, and it is not random.
bool position_exact(const SchedFollow& item, const FollowState& follow) {
  return follow.pos_known && !is_random(item);
}

// The raw fps, at least 1 (NaN as 1): the unit of spans and tolerances.
double fps_at_least_one(const SchedFollow& item) {
  return item.fps > 1.0 ? item.fps : 1.0;
}

int64_t to_frames(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.223372036854775e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.223372036854775e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// Half a second of frames: how far the show may move before a clip of unknown position is
// placed again.
int64_t half_span(const SchedFollow& item) {
  return to_frames(std::ceil(fps_at_least_one(item) * 0.5));
}

// The frame after which a timed "once" clip has played out.
int64_t end_once(const SchedFollow& item) {
  return add_saturating(
      item.frame, std::max<int64_t>(to_frames(std::round(item.secs * effective_fps(item))), 1));
}

int32_t play_dir_value(const SchedFollow& item, int64_t frame) {
  if (!is_bounce(item) || !(item.secs > 0)) return kPlayForward;
  const double seconds =
      static_cast<double>(std::max<int64_t>(sub_saturating(frame, item.frame), 0)) /
      effective_fps(item);
  return std::fmod(seconds, 2 * item.secs) > item.secs ? kPlayBackward : kPlayForward;
}
// A bouncing clip turned round between the two frames.
bool bounce_turned(const SchedFollow& item, int64_t from_frame, int64_t to_frame) {
  return is_bounce(item) && item.secs > 0 &&
         play_dir_value(item, from_frame) != play_dir_value(item, to_frame);
}

// Where a jump or a scrub may pick a followed clip up again: inside the clip's own length for a
// looping timed clip; before the last frame for a clip that plays once or whose length only
// the cue knows.
bool in_pickup_window(const SchedFollow& item, int64_t frame) {
  const double fps = effective_fps(item);
  if (item.mode != "once" && item.secs > 0) {
    const int64_t length =
        std::max({to_frames(std::ceil(item.secs * fps)), item.dur, static_cast<int64_t>(1)});
    return item.frame <= frame && frame < add_saturating(item.frame, length);
  }
  int64_t length = std::numeric_limits<int64_t>::max();
  if (item.secs > 0) {
    length = to_frames(std::floor(item.secs * fps));
  } else if (item.exact) {
    length = std::max<int64_t>(item.dur, 1);
  }
  return item.frame <= frame && sub_saturating(frame, item.frame) < length - 1;
}

double seconds_since(EngineInstant later, EngineInstant earlier) {
  return Seconds(later - earlier).count();
}
int64_t whole_ms_between_engine_instants(EngineInstant later, EngineInstant earlier) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(later - earlier).count();
}

void send_all(const Msgs& msgs, EngineOutput& out) {
  for (const SchedMsg& msg : msgs) out.send(msg);
}

Msgs play_direction_msgs(const SchedFollow& item, int32_t value) {
  return transport_position_msgs(item, "/behaviour/playdirection", OscArg::Int(value));
}
Msgs pause_msgs(const SchedFollow& item) {
  return play_direction_msgs(item, kPause);
}
Msgs place_at_frame(const SchedFollow& item, int64_t frame) {
  return clip_position_msgs(item, clip_seconds_at(item, frame));
}
Msgs place_at_exact(const SchedFollow& item, double fractional_frame) {
  const double elapsed = std::max(fractional_frame - static_cast<double>(item.frame), 0.0);
  return clip_position_msgs(item, elapsed / effective_fps(item) + 0.001);
}
void send_play_direction(const SchedFollow& item, int64_t frame, EngineOutput& out) {
  send_all(play_direction_msgs(item, play_dir_value(item, frame)), out);
}
Msgs concat(Msgs first, Msgs second) {
  first.insert(first.end(), std::make_move_iterator(second.begin()),
               std::make_move_iterator(second.end()));
  return first;
}

// ------------------------------------------------ addresses written in place
// The steady tick looks clips up and rebuilds the stop lists on every frame; these write into
// buffers that keep their capacity, so that it allocates nothing once warm.

void append_number(std::string& out, uint32_t value) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void write_clip_address(std::string& out, const SchedFollow& item) {
  out.clear();
  if (!item.base.empty()) {
    std::string_view base = item.base;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    out.append(base);
    return;
  }
  out.append("/composition/layers/");
  append_number(out, item.layer);
  out.append("/clips/");
  append_number(out, item.clip);
}

// The lower-case clip path, the key of Resolume's reports. Valid until the next call on this
// thread.
const std::string& base_path(const SchedFollow& item) {
  thread_local std::string path;
  write_clip_address(path, item);
  ascii_lower_in_place(path);
  return path;
}

// Rewrites a message list in place, one message per target and kind.
class ListWriter {
 public:
  ListWriter(Msgs& list, const SchedFollow& item) : list_(list), item_(item) {
    thread_local std::string address;
    write_clip_address(address, item);
    clip_ = &address;
  }
  ~ListWriter() { list_.resize(count_); }
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  void positions(int64_t frame) {
    const float position = clip_position(item_, clip_seconds_at(item_, frame));
    for (const Target& target : item_.targets)
      put(target, kTransportPosition, OscArg::Float(position));
  }
  void directions(int32_t value) {
    for (const Target& target : item_.targets)
      put(target, kTransportPlayDirection, OscArg::Int(value));
  }

 private:
  void put(const Target& target, std::string_view suffix, const OscArg& arg) {
    if (count_ == list_.size()) list_.emplace_back();
    SchedMsg& msg = list_[count_++];
    msg.host.assign(target.host);
    msg.port = target.port;
    msg.address.assign(*clip_);
    msg.address.append(suffix);
    if (msg.args.size() != 1) msg.args.resize(1);
    msg.args[0] = arg;
  }

  Msgs& list_;
  const SchedFollow& item_;
  const std::string* clip_;
  size_t count_ = 0;
};

// The pause-and-position lists a stop (stop_msgs) and its confirmations (confirm_msgs) send,
// for the clip at `frame`.
void build_stop_lists(const SchedFollow& item, FollowState& follow, int64_t frame) {
  ListWriter stop(follow.stop_msgs, item);
  ListWriter confirm(follow.confirm_msgs, item);
  if (follow.parked) return;
  const bool exact = position_exact(item, follow);
  if (follow.stepping && exact) {
    stop.positions(frame);
    confirm.positions(frame);
  } else if (exact) {
    stop.directions(kPause);
    stop.positions(frame);
    confirm.positions(frame);
    confirm.directions(kPlayForward);
    confirm.directions(kPause);
    confirm.positions(frame);
  } else if (follow.pos_known) {
    stop.directions(kPause);
    stop.positions(frame);
    confirm.directions(kPause);
  } else {
    stop.directions(kPause);
    confirm.directions(kPause);
  }
}

// ------------------------------------------------ the tick's view

struct Tick {
  CueEngineState& state;
  const SchedFolder& folder;
  int64_t frame;
  double fractional_frame;  // the frame and the source's sub-frame
  const std::vector<std::string_view>& fired;
  EngineOutput& out;
  EngineInstant now;

  bool was_fired(const SchedFollow& item) const {
    const std::string& key = follow_key(item);
    return std::find(fired.begin(), fired.end(), std::string_view(key)) != fired.end();
  }
  // Rough when the reference was taken from an LTC position not yet smoothed.
  bool rough() const { return !state.internal_source && !state.smooth_ok; }
  double clip_seconds_exact(const SchedFollow& item) const {
    return (fractional_frame - static_cast<double>(item.frame)) / effective_fps(item);
  }
  // A new reference at the tick's instant (none without one).
  void take_reference(const SchedFollow& item, FollowState& follow) const {
    follow.ref_at = state.frame_instant;
    follow.ref_pos = clip_seconds_exact(item);
  }
  // Remembers what was just sent to a stepping or parked clip, for follow_upkeep to repeat.
  void keep_for_repeat(FollowState& follow, Msgs sent) const {
    follow.last_msgs = std::move(sent);
    follow.msgs_at = state.frame_instant;
  }
};

// How the show moved since a follow's last tick.
struct FrameMove {
  int64_t frames;       // since the last tick; negative when back
  int64_t half_second;  // of the item's frames

  // Back by more than one frame: a step of one back is the wobble of an LTC source.
  bool back() const { return frames < -1; }
  bool far_ahead() const { return frames > half_second; }
};

FrameMove frame_move(const Tick& tick, const SchedFollow& item, const FollowState& follow) {
  return FrameMove{sub_saturating(tick.frame, follow.last_frame), half_span(item)};
}

void frame_bookkeeping(const Tick& tick, FollowState& follow) {
  if (follow.last_frame != tick.frame) follow.frame_changed_at = tick.now;
  follow.last_frame = tick.frame;
  follow.run_frame = tick.frame;
}

// A clip that does not know its exact place: one whose length only its cue knows is placed
// where the cue says and played after a real move; one with a known position is placed again
// when the show moved back or far ahead. Returns whether a play direction went out.
bool inexact_step(const Tick& tick, const SchedFollow& item, FollowState& follow, FrameMove move) {
  if (follow.len_from_cue && !is_random(item) && (move.back() || move.far_ahead())) {
    send_all(place_at_exact(item, tick.fractional_frame), tick.out);
    send_play_direction(item, tick.frame, tick.out);
    return true;
  }
  if (follow.pos_known && (move.frames < 0 || move.far_ahead())) {
    send_all(place_at_frame(item, tick.frame), tick.out);
    if (bounce_turned(item, follow.last_frame, tick.frame)) {
      send_all(play_direction_msgs(item, play_dir_value(item, tick.frame)), tick.out);
    }
  }
  return false;
}

// ------------------------------------------------ drift of a clip that plays by itself

// The measurement of one drift check and what it decided.
struct Drift {
  double offset = 0.0;     // seconds the clip runs ahead of the show; infinite without reference
  double tolerance = 0.0;  // seconds
  bool hard = false;       // far off, or off at all on a source that does not wobble
  bool again = false;      // placed again now
  bool periodic = false;   // the 30 s placement of a long clip
  bool refine = false;     // placed again once the LTC position is smoothed
  bool resend = false;     // the last placement is due to be sent once more
  bool unsure = false;     // the LTC source is settling after a hiccup: small offsets are noise
};

void write_drift_trace(const Tick& tick, const SchedFollow& item, const Drift& drift,
                       bool rough_ref) {
  if (!follow_trace_enabled()) return;
  auto flag = [](bool value) { return value ? "true" : "false"; };
  char offset_text[32];
  if (std::isinf(drift.offset)) {
    std::snprintf(offset_text, sizeof offset_text, "inf");
  } else {
    std::snprintf(offset_text, sizeof offset_text, "%.4f", drift.offset);
  }
  char rest[256];
  std::snprintf(rest, sizeof rest,
                " f=%lld xf=%.3f sm=%s off=%s tol=%.4f again=%s per=%s ref=%s rs=%s rough=%s "
                "unsure=%s",
                static_cast<long long>(tick.frame), tick.fractional_frame,
                flag(tick.state.smooth_ok), offset_text, drift.tolerance, flag(drift.again),
                flag(drift.periodic), flag(drift.refine), flag(drift.resend), flag(rough_ref),
                flag(drift.unsure));
  std::string line = "F " + item.id + rest;
  write_follow_trace(line);
}

// An offset over the tolerance places the clip again when it is far off or when a second
// check in a row finds it over; within the tolerance the count starts again.
bool over_tolerance_again(const CueEngineState& engine, FollowState& follow, Drift& drift) {
  const double magnitude = std::fabs(drift.offset);
  const bool strict_source = engine.internal_source || engine.last_jump;
  drift.hard = magnitude > 2.5 * drift.tolerance || (magnitude > drift.tolerance && strict_source);
  if (drift.hard) return true;
  if (magnitude > drift.tolerance) {
    const bool again = follow.over_count != 0;
    if (follow.over_count < 255) ++follow.over_count;
    return again;
  }
  follow.over_count = 0;
  return false;
}

// Measures how far the clip has drifted from the show since its reference and decides what to
// do. Counts the checks over the tolerance in a row, and ends the wait of a rough reference
// once the LTC position is smoothed.
Drift measure_drift(const Tick& tick, const SchedFollow& item, FollowState& follow, double expected,
                    double since_ref) {
  const CueEngineState& engine = tick.state;
  const EngineInstant at = *engine.frame_instant;
  const double fps = fps_at_least_one(item);
  const bool had_ref = follow.ref_at.has_value();
  Drift drift;
  drift.offset =
      had_ref ? follow.ref_pos + since_ref - expected : std::numeric_limits<double>::infinity();
  const double magnitude = std::fabs(drift.offset);
  drift.tolerance = engine.internal_source ? 0.005
                    : engine.smooth_ok     ? 0.008
                                           : std::max(0.35 / fps, 0.012);
  drift.again = over_tolerance_again(engine, follow, drift);
  drift.resend = follow.resends_left != 0 && tick.frame != follow.last_frame;
  const bool strict_source = engine.internal_source || engine.last_jump;
  if (!strict_source && engine.settle_until && at < *engine.settle_until) {
    drift.unsure = magnitude < 3.0 / fps;
    if (drift.unsure) follow.over_count = 0;
  }
  if (!drift.unsure && had_ref && !is_random(item) && !is_bounce(item)) {
    const double dur = static_cast<double>(std::max<int64_t>(item.dur, 1));
    const double clip_frames = item.secs > 0 ? item.secs * effective_fps(item) : dur;
    drift.periodic = dur <= clip_frames + 1 && since_ref >= 30.0;
  }
  if (!drift.unsure) {
    const bool aged = had_ref && seconds_since(at, *follow.ref_at) >= 0.25;
    drift.refine = follow.rough_ref && aged && engine.smooth_ok && magnitude > 0.002;
    if (follow.rough_ref && aged && engine.smooth_ok) follow.rough_ref = false;
  }
  if (drift.unsure) drift.again = false;
  return drift;
}

// Places a drifted clip again and takes the new reference. Returns whether a play direction
// went out.
bool place_drifted_clip(const Tick& tick, const SchedFollow& item, FollowState& follow,
                        const Drift& drift, double expected) {
  send_all(place_at_exact(item, tick.fractional_frame), tick.out);
  bool direction = false;
  if (!follow.ref_at) {
    send_play_direction(item, tick.frame, tick.out);
    direction = true;
  } else if (bounce_turned(item, follow.last_frame, tick.frame)) {
    send_all(play_direction_msgs(item, play_dir_value(item, tick.frame)), tick.out);
  }
  follow.ref_at = *tick.state.frame_instant;
  follow.ref_pos = expected;
  follow.over_count = 0;
  if (drift.hard) follow.resends_left = kResends;
  follow.rough_ref = tick.rough();
  return direction;
}

// Checks a clip that plays by itself against the show and places it again past the tolerance,
// every 30 s on long clips, and once the LTC position is smoothed; re-sends the last placement
// a few times after a hard one. Returns whether a play direction went out.
bool drift_check(const Tick& tick, const SchedFollow& item, FollowState& follow) {
  const EngineInstant at = *tick.state.frame_instant;
  const double expected = tick.clip_seconds_exact(item);
  const bool had_ref = follow.ref_at.has_value();
  const double since_ref = had_ref ? std::max(seconds_since(at, *follow.ref_at), 0.0) : 0.0;
  const Drift drift = measure_drift(tick, item, follow, expected, since_ref);
  write_drift_trace(tick, item, drift, follow.rough_ref);

  if (drift.again || drift.periodic || drift.refine) {
    return place_drifted_clip(tick, item, follow, drift, expected);
  }
  if (drift.resend && had_ref) {
    // The position the last placement predicts now, sent again in case a datagram was lost.
    send_all(clip_position_msgs(item, follow.ref_pos + since_ref + 0.001), tick.out);
    send_play_direction(item, tick.frame, tick.out);
    --follow.resends_left;
    return true;
  }
  return false;
}

// ------------------------------------------------ one tick of a running follow

// A looping clip is paused inside the tail of its window, so that it does not start over before
// its cue's window ends. Returns false when it stays in play: another cue takes the layer
// before the window ends.
bool park_near_end(const Tick& tick, const SchedFollow& item, FollowState& follow) {
  const int64_t frame = tick.frame;
  const bool first_park = !follow.parked;
  if (first_park && cue_displaces_follow(tick.folder, item, frames_ahead(item, frame))) {
    return false;
  }
  if (first_park || frame != follow.last_frame) {
    const int64_t last = std::min(follow_end_frame(item) - 1, frame);
    Msgs list;
    if (!first_park || follow.stopped || follow.stepping) {
      if (follow.pos_known) list = place_at_frame(item, last);
    } else if (sub_saturating(frame, follow.last_frame) > 2 || frame < follow.last_frame) {
      list = play_direction_msgs(item, follow.pos_known, last);
    } else {
      list = pause_msgs(item);
      if (follow.pos_known) list = concat(std::move(list), place_at_frame(item, last));
    }
    send_all(list, tick.out);
    if (!list.empty()) tick.keep_for_repeat(follow, std::move(list));
  }
  follow.parked = true;
  follow.stepping = false;
  follow.stopped = false;
  follow.ref_at.reset();
  follow.frozen_frame.reset();
  frame_bookkeeping(tick, follow);
  return true;
}

// The show moved back, or resumed after a stop, while the clip sat parked: it plays on from the
// show's place (off nominal speed it is placed frame by frame instead).
void unpark(const Tick& tick, const SchedFollow& item, FollowState& follow,
            std::vector<std::string>& resumed) {
  const bool exact = position_exact(item, follow);
  if (tick.state.varispeed && exact) {
    send_all(place_at_frame(item, tick.frame), tick.out);
    follow.pos_frame = tick.frame;
    follow.stepping = true;
    follow.ref_at.reset();
  } else {
    if (follow.pos_known || follow.len_from_cue) {
      send_all(place_at_exact(item, tick.fractional_frame), tick.out);
    }
    send_play_direction(item, tick.frame, tick.out);
    follow.stepping = false;
    if (exact && tick.state.frame_instant) {
      tick.take_reference(item, follow);
      follow.resends_left = kResends;
    } else {
      follow.ref_at.reset();
      follow.resends_left = 0;
    }
    follow.rough_ref = tick.rough();
  }
  follow.over_count = 0;
  if (follow.stopped) resumed.push_back(item.id);
  follow.parked = false;
  follow.stopped = false;
  follow.frozen_frame.reset();
  frame_bookkeeping(tick, follow);
}

// A restart at nominal speed: placed when its place is known (at its first frame when its cue
// just fired it there), and played unless a stop left it ahead of the show.
void restart_playing(const Tick& tick, const SchedFollow& item, FollowState& follow, bool fired,
                     FrameMove move) {
  const bool at_start = fired && !is_random(item) && sub_saturating(tick.frame, item.frame) < 2;
  const bool jump_like = follow.len_from_cue && !is_random(item) && !at_start &&
                         (move.back() || fired || move.far_ahead());
  if (tick.state.varispeed && follow.pos_known) {
    send_all(place_at_exact(item, tick.fractional_frame), tick.out);
    follow.frozen_frame.reset();
  } else if (follow.pos_known || at_start || jump_like) {
    if (follow.pos_known || jump_like) {
      send_all(place_at_exact(item, tick.fractional_frame), tick.out);
    } else {
      send_all(clip_position_msgs(item, 0.0), tick.out);  // the clip's first frame
    }
    follow.frozen_frame.reset();
  }
  if (!follow.frozen_frame || move.far_ahead() || move.back() ||
      tick.frame >= *follow.frozen_frame) {
    send_play_direction(item, tick.frame, tick.out);
    follow.frozen_frame.reset();
    if ((follow.pos_known || at_start) && !is_random(item) && tick.state.frame_instant) {
      tick.take_reference(item, follow);
      follow.resends_left = follow.pos_known ? kResends : 0;
    } else {
      follow.ref_at.reset();
      follow.resends_left = 0;
    }
    follow.rough_ref = tick.rough();
  }
  follow.stepping = false;
}

// Placed and started again after its cue fired or the show resumed.
void restart(const Tick& tick, const SchedFollow& item, FollowState& follow, bool fired,
             FrameMove move, std::vector<std::string>& resumed) {
  if (fired) follow.frozen_frame.reset();
  if (tick.state.varispeed && position_exact(item, follow)) {
    // Off nominal speed the clip is held paused and placed frame by frame.
    Msgs list =
        fired ? play_direction_msgs(item, true, tick.frame) : place_at_frame(item, tick.frame);
    send_all(list, tick.out);
    tick.keep_for_repeat(follow, std::move(list));
    follow.pos_frame = tick.frame;
    follow.stepping = true;
    follow.ref_at.reset();
    follow.frozen_frame.reset();
  } else {
    restart_playing(tick, item, follow, fired, move);
  }
  follow.over_count = 0;
  follow.stopped_at.reset();
  if (tick.state.frame_instant) follow.dir_sent_at = *tick.state.frame_instant;
  if (follow.stopped) {
    resumed.push_back(item.id);
    follow.stopped = false;
  }
  frame_bookkeeping(tick, follow);
}

// Off nominal speed the clip is held paused and placed on every new frame.
void place_off_nominal(const Tick& tick, const SchedFollow& item, FollowState& follow) {
  if (follow.stepping && tick.frame == follow.pos_frame) return;
  Msgs list;
  if (follow.stepping) {
    list = place_at_frame(item, tick.frame);
  } else {
    follow.stepping = true;
    follow.ref_at.reset();
    if (sub_saturating(tick.frame, follow.last_frame) > 2 || tick.frame < follow.last_frame) {
      list = play_direction_msgs(item, true, tick.frame);
    } else {
      list = concat(pause_msgs(item), place_at_frame(item, tick.frame));
    }
  }
  send_all(list, tick.out);
  follow.pos_frame = tick.frame;
  tick.keep_for_repeat(follow, std::move(list));
}

// Back at nominal speed: placed once more and played.
void resume_nominal_speed(const Tick& tick, const SchedFollow& item, FollowState& follow) {
  send_all(place_at_exact(item, tick.fractional_frame), tick.out);
  send_play_direction(item, tick.frame, tick.out);
  follow.stepping = false;
  follow.over_count = 0;
  follow.resends_left = kResends;
  tick.take_reference(item, follow);
  follow.rough_ref = tick.rough();
}

// The play direction once a second, in case the clip was paused by hand.
void keep_alive(const Tick& tick, const SchedFollow& item, FollowState& follow,
                bool direction_sent) {
  if (!tick.state.frame_instant) return;
  const EngineInstant at = *tick.state.frame_instant;
  if (direction_sent) {
    follow.dir_sent_at = at;
  } else if (!follow.stepping && !follow.frozen_frame && !plays_out(item) &&
             seconds_since(at, follow.dir_sent_at) >= 1.0) {
    send_play_direction(item, tick.frame, tick.out);
    follow.dir_sent_at = at;
  }
}

// A clip in play, kept in step with the show.
void keep_running(const Tick& tick, const SchedFollow& item, FollowState& follow, FrameMove move) {
  bool direction_sent = false;
  if (follow.frozen_frame &&
      (move.far_ahead() || move.frames < 0 || tick.frame >= *follow.frozen_frame)) {
    // Paused by a stop where it had played to: the show has caught up with it.
    send_play_direction(item, tick.frame, tick.out);
    direction_sent = true;
    follow.frozen_frame.reset();
  }
  const bool exact = position_exact(item, follow);
  if (tick.state.varispeed && exact) {
    place_off_nominal(tick, item, follow);
  } else if (!exact) {
    direction_sent = inexact_step(tick, item, follow, move) || direction_sent;
  } else if (follow.stepping) {
    resume_nominal_speed(tick, item, follow);
    direction_sent = true;
  } else if (!tick.state.frame_instant) {
    direction_sent = inexact_step(tick, item, follow, move) || direction_sent;
  } else {
    direction_sent = drift_check(tick, item, follow) || direction_sent;
  }
  keep_alive(tick, item, follow, direction_sent);
  frame_bookkeeping(tick, follow);
}

// One tick of an active follow that is neither gated nor new.
void main_step(const Tick& tick, const SchedFollow& item, FollowState& follow, bool fired,
               std::vector<std::string>& resumed) {
  const FrameMove move = frame_move(tick, item, follow);
  if (follow_near_end(item, tick.frame) && !fired && park_near_end(tick, item, follow)) return;
  if (follow.parked && !fired && (follow.stopped || move.back())) {
    unpark(tick, item, follow, resumed);
    return;
  }
  follow.parked = false;
  if (follow.stopped || fired) {
    restart(tick, item, follow, fired, move, resumed);
    return;
  }
  keep_running(tick, item, follow, move);
}

// ------------------------------------------------ gated and new follows

// A gated follow waits for Resolume to say whether its layer took the column trigger.
enum class GateResult { Waiting, Confirmed, GiveUp };

GateResult gated_step(const Tick& tick, const SchedFollow& item, FollowState& follow, bool fired) {
  const EngineInstant now = tick.now;
  const std::string path = base_path(item);
  if (fired) {
    // The column was triggered again: the wait starts over.
    follow.started_at = now;
    follow.query_at.reset();
    follow.query_count = 0;
  }
  const uint8_t reported = clip_state_after(path, follow.started_at);
  const int64_t waited = whole_ms_between_engine_instants(now, follow.started_at);
  const bool silent = reported == 2 && !clip_seen_since(path, follow.started_at) &&
                      follow.query_count > 3 && waited > kGateSilentMs;
  if (gate_confirmed(item, follow.started_at) || silent) {
    follow.gated = false;
    learn_group_member(item.group, path);
    follow.last_frame = tick.frame;
    return GateResult::Confirmed;
  }
  GateResult result = GateResult::Waiting;
  if (waited <= kGateGiveUpMs) {
    const int64_t spacing = follow.query_count < 4 ? 15 : 40;
    if (!follow.query_at || whole_ms_between_engine_instants(now, *follow.query_at) >= spacing) {
      send_all(clip_connected_query_msgs(item), tick.out);
      follow.query_at = now;
      ++follow.query_count;
    }
  } else {
    learn_group_non_member(item.group, path);
    result = GateResult::GiveUp;
  }
  follow.last_frame = tick.frame;
  return result;
}

FollowState new_follow_state(const SchedFollow& item, const CueEngineState& engine, int64_t frame,
                             EngineInstant now) {
  FollowState follow;
  follow.key = follow_key(item);
  follow.started_at = now;
  follow.frame_changed_at = now;
  follow.dir_sent_at = engine.frame_instant.value_or(now);
  follow.last_frame = frame;
  follow.run_frame = frame;
  follow.fps = item.fps;
  follow.pos_frame = frame;
  follow.pos_known = item.exact && (item.secs > 0 || item.piano);
  follow.len_from_cue = item.exact && !(item.secs > 0) && !item.piano;
  return follow;
}

// The first placement of a new follow: at the cue's place when its cue just fired it at its
// first frames, else where the show is when the position is known. Empty when it plays from
// wherever Resolume has it.
Msgs first_placement(const Tick& tick, const SchedFollow& item, const FollowState& follow,
                     bool fired) {
  if (sub_saturating(tick.frame, item.frame) < 2 && (!item.gate || fired)) {
    if (!fired || is_random(item)) return {};
    return follow.pos_known ? place_at_exact(item, tick.fractional_frame)
                            : clip_position_msgs(item, 0.0);
  }
  if (follow.pos_known || follow.len_from_cue) return place_at_exact(item, tick.fractional_frame);
  return {};
}

// A new follow's first messages: parked at once near its end, else placed (when its position
// is known) and played.
void start_follow(const Tick& tick, const SchedFollow& item, FollowState& follow, bool fired) {
  CueEngineState& engine = tick.state;
  const int64_t frame = tick.frame;
  auto remember_start = [&] {
    auto it = engine.follow_connects.find(std::string_view(item.id));
    if (it != engine.follow_connects.end()) {
      it->second = follow.started_at;
    } else {
      engine.follow_connects.emplace(item.id, follow.started_at);
    }
  };
  if (follow_near_end(item, frame) && !fired &&
      !cue_displaces_follow(tick.folder, item, frames_ahead(item, frame))) {
    Msgs list =
        play_direction_msgs(item, follow.pos_known, std::min(follow_end_frame(item) - 1, frame));
    send_all(list, tick.out);
    tick.keep_for_repeat(follow, std::move(list));
    follow.parked = true;
    remember_start();
    return;
  }
  Msgs place = first_placement(tick, item, follow, fired);
  if (engine.varispeed && position_exact(item, follow) && !place.empty()) {
    Msgs list = play_direction_msgs(item, true, frame);
    send_all(list, tick.out);
    tick.keep_for_repeat(follow, std::move(list));
    follow.pos_frame = frame;
    follow.stepping = true;
  } else {
    send_all(place, tick.out);
    send_play_direction(item, frame, tick.out);
    if (!place.empty() && position_exact(item, follow)) {
      tick.take_reference(item, follow);
      follow.resends_left = engine.frame_instant ? kResends : 0;
      follow.rough_ref = tick.rough();
    }
  }
  remember_start();
}

void end_follow(CueEngineState& engine, const std::string& id) {
  erase_key(engine.follow_states, id);
  erase_key(engine.follow_connects, id);
  if (engine.ended_follows.find(std::string_view(id)) == engine.ended_follows.end()) {
    engine.ended_follows.insert(id);
  }
}

void set_mark(CueEngineState& engine, const std::string& id, EngineInstant now) {
  auto it = engine.follow_marks.find(std::string_view(id));
  if (it != engine.follow_marks.end()) {
    it->second = now;
  } else {
    engine.follow_marks.emplace(id, now);
  }
}

FollowState* find_state(CueEngineState& engine, std::string_view id) {
  auto it = engine.follow_states.find(id);
  return it == engine.follow_states.end() ? nullptr : &it->second;
}

// After a backup takeover this machine sends what its peer sent: the pauses of the clips the
// follow holds still, and a fresh placement of the playing ones.
void takeover_resend(CueEngineState& engine, const SchedFolder& folder, EngineOutput& out) {
  for (const SchedFollow& item : folder.follows) {
    FollowState* follow = find_state(engine, item.id);
    if (!follow || follow->gated) continue;
    if (follow->stopped || follow->parked) {
      const int64_t at = follow->parked ? std::min(follow_end_frame(item) - 1, follow->last_frame)
                                        : follow->run_frame;
      send_all(play_direction_msgs(item, follow->pos_known, at), out);
    } else {
      follow->ref_at.reset();
      follow->stepping = false;
    }
  }
}

bool contains(const std::vector<uint32_t>& sorted, uint32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// Whether a message this tick sent takes the item's clip away.
bool touched_displaces(const SchedFollow& item, const std::vector<std::string_view>& touched) {
  for (std::string_view address : touched) {
    if (follow_touches_address(item, address)) return true;
  }
  return false;
}

// ------------------------------------------------ the steps of the follow step
// The active items' positions in folder.follows are in scratch.follows, in folder order; their
// states, or null, in scratch.follow_slots at the same positions. The start and give-up lists
// hold positions in the active list.

// What a previous stopped-scrub pass noted is stale once the show plays.
void forget_scrub_notes(CueEngineState& state) {
  for (auto& [id, follow] : state.follow_states) {
    follow.just_stopped = false;
    follow.scrub_frame.reset();
  }
  if (!state.follow_scratch.empty()) state.follow_scratch.clear();
}

void collect_active_follows(const Tick& tick) {
  const std::vector<SchedFollow>& follows = tick.folder.follows;
  std::vector<uint32_t>& active = tick.state.scratch.follows;
  active.clear();
  for (uint32_t i = 0; i < follows.size(); ++i) {
    const SchedFollow& item = follows[i];
    if (item.frame <= tick.frame && tick.frame < follow_end_frame(item)) active.push_back(i);
  }
}

// A timed "once" clip that played out leaves its window: its connect record goes and a mark
// says since when it no longer counts as connected.
void note_played_out_once(const Tick& tick, const SchedFollow& item, const FollowState& follow) {
  if (item.mode != "once" || !(item.secs > 0)) return;
  if (!follow.stopped && !follow.gated && follow.pos_known && tick.frame >= end_once(item)) {
    erase_key(tick.state.follow_connects, item.id);
    set_mark(tick.state, item.id, tick.now);
  }
}

// A window jumped over, or too short for the tail rule: the clip stops on its last frame unless
// something else takes its layer.
void park_jumped_over(const Tick& tick, const SchedFollow& item, const FollowState& follow,
                      const std::vector<std::string_view>& touched) {
  const int64_t end = follow_end_frame(item);
  if (item.piano || plays_out(item) || tick.frame < end) return;
  if (follow.stopped || follow.gated || follow.parked || follow.last_frame >= end) return;
  if (tick.was_fired(item) || touched_displaces(item, touched) ||
      cue_displaces_follow(tick.folder, item, frames_ahead(item, tick.frame))) {
    return;
  }
  const std::string& path = base_path(item);
  if (clip_disconnected_since(path, follow.started_at)) return;
  if (item.gate && !group_has_layer(item.group, path)) return;
  if (follow.stepping) {
    send_all(follow_position_at_msgs(item, follow.pos_known, end - 1), tick.out);
  } else {
    send_all(follow_park_msgs(item, follow.pos_known), tick.out);
  }
}

// The items that have a state but are no longer active.
void settle_left_windows(const Tick& tick, const std::vector<std::string_view>& touched) {
  const std::vector<SchedFollow>& follows = tick.folder.follows;
  const std::vector<uint32_t>& active = tick.state.scratch.follows;
  if (tick.state.follow_states.empty() || active.size() == follows.size()) return;
  for (uint32_t i = 0; i < follows.size(); ++i) {
    if (contains(active, i)) continue;
    const SchedFollow& item = follows[i];
    const FollowState* follow = find_state(tick.state, item.id);
    if (!follow) continue;
    note_played_out_once(tick, item, *follow);
    park_jumped_over(tick, item, *follow, touched);
  }
}

// The states of the active items, looked up once (map nodes stay where they are while other
// entries come and go); the states of items no longer active go.
void bind_follow_slots(CueEngineState& state, const std::vector<SchedFollow>& follows) {
  const std::vector<uint32_t>& active = state.scratch.follows;
  std::vector<FollowState*>& slots = state.scratch.follow_slots;
  slots.assign(active.size(), nullptr);
  size_t with_state = 0;
  for (size_t k = 0; k < active.size(); ++k) {
    slots[k] = find_state(state, follows[active[k]].id);
    with_state += slots[k] ? 1 : 0;
  }
  if (with_state != state.follow_states.size()) {
    std::erase_if(state.follow_states, [&](const auto& entry) {
      return std::none_of(active.begin(), active.end(),
                          [&](uint32_t i) { return follows[i].id == entry.first; });
    });
  }
}

void end_active_follow(CueEngineState& state, const std::vector<SchedFollow>& follows, size_t k) {
  end_follow(state, follows[state.scratch.follows[k]].id);
  state.scratch.follow_slots[k] = nullptr;
}

// Another cue of this tick took the clip's layer, or Resolume reported the clip disconnected
// since the follow started.
bool clip_taken_away(const Tick& tick, const SchedFollow& item, const FollowState* follow,
                     const std::vector<std::string_view>& touched) {
  if (touched_displaces(item, touched)) return true;
  std::optional<EngineInstant> since;
  if (follow) {
    if (!follow->gated) since = follow->started_at;
  } else if (auto it = tick.state.follow_connects.find(std::string_view(item.id));
             it != tick.state.follow_connects.end()) {
    since = it->second;
  }
  return since && clip_disconnected_since(base_path(item), *since);
}

bool played_out_once(const Tick& tick, const SchedFollow& item, const FollowState* follow) {
  if (!follow || item.mode != "once" || !(item.secs > 0)) return false;
  if (follow->stopped || follow->gated || !follow->pos_known) return false;
  const int64_t end = end_once(item);
  return tick.frame >= end && follow->last_frame >= end - 1;
}

// Follows that end inside their window: their clip was taken away, or a "once" clip played out.
void end_follows_in_window(const Tick& tick, const std::vector<std::string_view>& touched) {
  const std::vector<SchedFollow>& follows = tick.folder.follows;
  const std::vector<uint32_t>& active = tick.state.scratch.follows;
  for (size_t k = 0; k < active.size(); ++k) {
    const SchedFollow& item = follows[active[k]];
    if (tick.was_fired(item)) continue;
    const FollowState* follow = tick.state.scratch.follow_slots[k];
    if (clip_taken_away(tick, item, follow, touched)) {
      end_active_follow(tick.state, follows, k);
    } else if (played_out_once(tick, item, follow)) {
      end_active_follow(tick.state, follows, k);
      set_mark(tick.state, item.id, tick.now);
    }
  }
}

// The marks are bounded, and an ended follow stays ended only while its item is active.
void trim_ended_records(CueEngineState& state, const std::vector<SchedFollow>& follows) {
  if (state.follow_marks.size() > kBookLimit) state.follow_marks.clear();
  if (state.ended_follows.empty()) return;
  const std::vector<uint32_t>& active = state.scratch.follows;
  std::erase_if(state.ended_follows, [&](const std::string& id) {
    return std::none_of(active.begin(), active.end(),
                        [&](uint32_t i) { return follows[i].id == id; });
  });
}

// One tick of an item that has a state: a gated one goes on waiting (into the start or give-up
// list once decided), any other takes its main step.
void step_follow(const Tick& tick, const SchedFollow& item, FollowState& follow, bool was_fired,
                 uint32_t k, std::vector<std::string>& resumed) {
  follow.msgs_at.reset();
  if (!item.gate) {
    follow.pos_known = item.exact && (item.secs > 0 || item.piano);
    follow.len_from_cue = item.exact && !(item.secs > 0) && !item.piano;
  }
  if (!follow.gated) {
    main_step(tick, item, follow, was_fired, resumed);
    return;
  }
  switch (gated_step(tick, item, follow, was_fired)) {
    case GateResult::Confirmed:
      tick.state.scratch.follow_starts.push_back(k);
      break;
    case GateResult::GiveUp:
      tick.state.scratch.follow_give_up.push_back(k);
      break;
    case GateResult::Waiting:
      break;
  }
}

// A new state for an item that fired or landed: gated when its column was triggered and its
// layer's membership must be asked first, else on the start list.
void create_follow(const Tick& tick, const SchedFollow& item, bool was_fired, bool landed,
                   uint32_t k) {
  CueEngineState& state = tick.state;
  // A column trigger does not start a clip on a layer that ignores column triggers.
  if (was_fired && !item.src.empty() && item.src != item.id && ignore_column_state(item)) return;
  FollowState created = new_follow_state(item, state, tick.frame, tick.now);
  created.gated = item.gate && was_fired && !landed;
  if (created.gated) {
    send_all(clip_connected_query_msgs(item), tick.out);
    created.query_at = tick.now;
    created.query_count = 1;
  } else {
    state.scratch.follow_starts.push_back(k);
  }
  state.scratch.follow_slots[k] =
      &state.follow_states.insert_or_assign(item.id, std::move(created)).first->second;
}

// Every active item in folder order: an item whose clip fired or landed starts afresh (a state
// is made when it has none); an ended one stays ended until then.
void step_active_follows(const Tick& tick, const IdSet& landed, std::vector<std::string>& resumed) {
  CueEngineState& state = tick.state;
  const std::vector<SchedFollow>& follows = tick.folder.follows;
  const std::vector<uint32_t>& active = state.scratch.follows;
  state.scratch.follow_starts.clear();
  state.scratch.follow_give_up.clear();
  for (uint32_t k = 0; k < active.size(); ++k) {
    const SchedFollow& item = follows[active[k]];
    const bool was_fired = tick.was_fired(item);
    const bool in_landed =
        !landed.empty() && landed.find(std::string_view(item.id)) != landed.end();
    if (in_landed || was_fired) {
      if (was_fired) clip_state_tracker().note_own_connect(base_path(item), tick.now);
      erase_key(state.ended_follows, item.id);
      erase_key(state.follow_marks, item.id);
    } else if (!state.ended_follows.empty() &&
               state.ended_follows.find(std::string_view(item.id)) != state.ended_follows.end()) {
      continue;
    }
    if (FollowState* follow = state.scratch.follow_slots[k]) {
      step_follow(tick, item, *follow, was_fired, k, resumed);
    } else if (in_landed || was_fired) {
      create_follow(tick, item, was_fired, in_landed, k);
    }
  }
}

// After the main steps: gates given up leave the layer alone, confirmed and new follows start,
// and every active follow gets the lists a stop sends for the frame just handled.
void finish_follow_step(const Tick& tick) {
  CueEngineState& state = tick.state;
  const std::vector<SchedFollow>& follows = tick.folder.follows;
  const std::vector<uint32_t>& active = state.scratch.follows;
  std::vector<FollowState*>& slots = state.scratch.follow_slots;
  for (uint32_t k : state.scratch.follow_give_up) end_active_follow(state, follows, k);
  // A gated item knows its clip's position only from a length of its own, and never for a
  // random clip: its cue fired the column, not the clip.
  for (size_t k = 0; k < active.size(); ++k) {
    const SchedFollow& item = follows[active[k]];
    if (item.gate && slots[k]) slots[k]->pos_known = item.secs > 0 && !is_random(item);
  }
  for (uint32_t k : state.scratch.follow_starts) {
    const SchedFollow& item = follows[active[k]];
    if (slots[k]) start_follow(tick, item, *slots[k], tick.was_fired(item));
  }
  for (size_t k = 0; k < active.size(); ++k) {
    if (slots[k]) build_stop_lists(follows[active[k]], *slots[k], tick.frame);
  }
  if (state.follow_connects.size() > kBookLimit) state.follow_connects.clear();
}

}  // namespace

// ------------------------------------------------ the stop of a follow

void apply_follow_stop(FollowState& state, EngineInstant now) {
  state.stopped = true;
  state.just_stopped = true;
  state.ref_at.reset();
  state.scrub_frame.reset();
  state.stepping = false;
  state.over_count = 0;
  state.stopped_at = now;
  state.confirm_count = 0;
  if (!state.pos_known && !state.frozen_frame && !state.parked) {
    double seconds = std::chrono::duration<double>(now - state.frame_changed_at).count();
    double played = std::round(std::max(state.fps, 1.0) * seconds);  // halves away from zero
    state.frozen_frame = state.last_frame + static_cast<int64_t>(std::max(0.0, played));
  }
}

// ------------------------------------------------ connect checks

bool gate_confirmed(const SchedFollow& item, EngineInstant since) {
  const std::string& path = base_path(item);
  EngineInstant early = since;
  if (since > EngineInstant::min() + kGateEarlyReport) early = since - kGateEarlyReport;
  if (clip_connected_since(path, early)) return true;
  if (group_has_layer(item.group, path)) return clip_connect_state(path) == 1;
  return false;
}

bool follow_clip_connected(const CueEngineState& state, const SchedFollow& item) {
  const std::string& path = base_path(item);
  if (item.gate && !group_has_layer(item.group, path)) return false;
  if (auto mark = state.follow_marks.find(std::string_view(item.id));
      mark != state.follow_marks.end()) {
    return clip_connected_since(path, mark->second);
  }
  switch (clip_connect_state(path)) {
    case 1:
      return true;
    case 0:
      return false;
    default:
      return state.follow_connects.find(std::string_view(item.id)) != state.follow_connects.end();
  }
}

// ------------------------------------------------ the follow step

std::vector<std::string> follow_step(CueEngineState& state, const SchedFolder& folder,
                                     int64_t frame, const std::vector<std::string_view>& fired,
                                     const IdSet& landed,
                                     const std::vector<std::string_view>& touched,
                                     EngineOutput& out, EngineInstant now) {
  std::vector<std::string> resumed;
  const uint64_t epoch = takeover_count.load();
  if (epoch != state.takeover_seen) {
    state.takeover_seen = epoch;
    takeover_resend(state, folder, out);
  }
  forget_scrub_notes(state);
  if (folder.follows.empty() && state.follow_states.empty() && state.ended_follows.empty()) {
    return resumed;
  }

  const Tick tick{state, folder, frame, static_cast<double>(frame) + state.subframe,
                  fired, out,    now};
  collect_active_follows(tick);
  settle_left_windows(tick, touched);
  bind_follow_slots(state, folder.follows);
  end_follows_in_window(tick, touched);
  trim_ended_records(state, folder.follows);
  step_active_follows(tick, landed, resumed);
  finish_follow_step(tick);
  return resumed;
}

// ------------------------------------------------ re-sends between ticks

void follow_upkeep(CueEngineState& state, EngineInstant now, EngineOutput& out) {
  for (auto& [id, follow] : state.follow_states) {
    if (follow.msgs_at) {
      const double elapsed = std::max(seconds_since(now, *follow.msgs_at), 0.0);
      if (!(follow.stepping || follow.parked) || follow.stopped || elapsed > kRepeatUntil) {
        follow.msgs_at.reset();
      } else if (elapsed >= kRepeatAfter) {
        send_all(follow.last_msgs, out);
        follow.msgs_at.reset();
      }
    }
    if (follow.stopped_at) {
      if (!follow.stopped) {
        follow.stopped_at.reset();
      } else if (follow.confirm_count <= 2 &&
                 seconds_since(now, *follow.stopped_at) >= kConfirmAfter[follow.confirm_count]) {
        send_all(follow.confirm_msgs.empty() ? follow.stop_msgs : follow.confirm_msgs, out);
        ++follow.confirm_count;
        if (follow.confirm_count >= 3) follow.stopped_at.reset();
      }
    }
  }
}

// ------------------------------------------------ the landing pass of a jump

namespace {

bool live_at(const SchedFollow& item, int64_t frame) {
  return !item.piano && item.frame <= frame && frame < follow_end_frame(item);
}

// The clips (follow keys) that followed items live at the frame name, each once, in folder
// order.
std::vector<std::string_view> landing_keys(const SchedFolder& folder, int64_t frame) {
  std::vector<std::string_view> keys;
  for (const SchedFollow& item : folder.follows) {
    if (!live_at(item, frame)) continue;
    std::string_view key = follow_key(item);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

// The followed items of one clip that a jump may land on.
struct LandingGroup {
  std::vector<const SchedFollow*> to_land;  // without a state, in their pickup window, in play
  bool stateful = false;                    // an item of the clip runs already
};

// Of the items of the clip live at the frame, those whose layer plays it: ungated ones, and
// gated ones whose layer is in the group (or, while no layer of the clip is known to be, not
// known to be outside it).
LandingGroup landing_group(CueEngineState& state, const SchedFolder& folder, std::string_view key,
                           int64_t frame) {
  std::vector<const SchedFollow*> same_clip;
  for (const SchedFollow& item : folder.follows) {
    if (live_at(item, frame) && follow_key(item) == key) same_clip.push_back(&item);
  }
  bool layer_known = false;
  for (const SchedFollow* item : same_clip) {
    if (item->gate && group_has_layer(item->group, base_path(*item))) layer_known = true;
  }
  LandingGroup group;
  for (const SchedFollow* item : same_clip) {
    const bool layer_plays = !item->gate || group_has_layer(item->group, base_path(*item)) ||
                             (!layer_known && !group_lacks_layer(item->group, base_path(*item)));
    if (!layer_plays) continue;
    const FollowState* follow = find_state(state, item->id);
    if (follow && !follow->gated) group.stateful = true;
    if (follow) continue;
    if (!item->src.empty() && item->src != item->id && ignore_column_state(*item)) continue;
    if (!in_pickup_window(*item, frame) ||
        cue_displaces_follow(folder, *item, frames_since_start(*item, frame))) {
      continue;
    }
    group.to_land.push_back(item);
  }
  return group;
}

// Nothing of the clip plays: its cue fires again and the followed clips are placed. False when
// no item is exact or gated, or the folder has no clip of that id.
bool refire_landing_clip(CueEngineState& state, const SchedFolder& folder, std::string_view key,
                         const std::vector<const SchedFollow*>& to_land, int64_t frame,
                         EngineOutput& out) {
  const bool exact_or_gate =
      std::any_of(to_land.begin(), to_land.end(),
                  [](const SchedFollow* item) { return item->exact || item->gate; });
  const SchedClip* clip = nullptr;
  for (const SchedClip& candidate : folder.clips) {
    if (candidate.id == key) {
      clip = &candidate;
      break;
    }
  }
  if (!exact_or_gate || !clip) return false;
  set_message_frame(clip->frame + std::max<int64_t>(folder.offset, 0));
  send_all(clip->msgs, out);
  set_message_frame(std::nullopt);
  for (const SchedFollow* item : to_land) {
    if (!item->gate || !item->exact || is_random(*item)) continue;
    if (group_lacks_layer(item->group, base_path(*item))) continue;
    send_all(place_at_frame(*item, frame), out);
  }
  if (state.fired.find(key) == state.fired.end()) state.fired.emplace(key);
  return true;
}

// The clip plays already: the followed clips that have a source of their own are connected.
void connect_own_sources(const std::vector<const SchedFollow*>& to_land, IdSet& landed,
                         EngineOutput& out, EngineInstant now) {
  std::vector<SchedFollow> candidates;
  for (const SchedFollow* item : to_land) candidates.push_back(*item);
  for (const SchedFollow* item : follows_to_connect(candidates, landed)) {
    const std::string& path = base_path(*item);
    if (item->gate && !group_has_layer(item->group, path)) continue;
    send_all(clip_connect_msgs(*item), out);
    clip_state_tracker().note_own_connect(base_path(*item), now);
    landed.insert(item->id);
  }
}

}  // namespace

IdSet follow_landing(CueEngineState& state, const SchedFolder& folder, int64_t frame,
                     std::vector<std::string>& report_ids, EngineOutput& out, EngineInstant now) {
  IdSet landed;
  if (folder.follows.empty()) return landed;
  const std::vector<std::string_view> keys = landing_keys(folder, frame);
  if (keys.empty()) return landed;

  // The tick's own clips fired already; the clips fired here go to the report after them.
  const auto fired_end = report_ids.end();
  std::vector<std::string> refired;
  for (std::string_view key : keys) {
    if (std::find(report_ids.begin(), fired_end, key) != fired_end) continue;
    const LandingGroup group = landing_group(state, folder, key, frame);
    if (group.to_land.empty()) continue;
    bool any_connected = false;
    for (const SchedFollow* item : group.to_land) {
      if (follow_clip_connected(state, *item)) {
        landed.insert(item->id);
        any_connected = true;
      }
    }
    if (!any_connected && !group.stateful) {
      if (refire_landing_clip(state, folder, key, group.to_land, frame, out)) {
        refired.emplace_back(key);
      }
      continue;
    }
    connect_own_sources(group.to_land, landed, out, now);
  }
  for (std::string& key : refired) report_ids.push_back(std::move(key));
  return landed;
}

// ------------------------------------------------ stopped scrubbing

namespace {

const SchedFolder* internal_folder(const Schedule& schedule) {
  if (!schedule.internal_folder) return nullptr;
  for (const SchedFolder& folder : schedule.folders) {
    if (folder.id == *schedule.internal_folder) return &folder;
  }
  return nullptr;
}

// The follows a stop has just stopped; the notes are taken.
std::vector<std::string> take_just_stopped(CueEngineState& state) {
  std::vector<std::string> just_stopped;
  for (auto& [id, follow] : state.follow_states) {
    if (follow.just_stopped) just_stopped.push_back(id);
    follow.just_stopped = false;
  }
  return just_stopped;
}

// The item's window as a scrub reads it; a clip of unknown length covers thirty minutes.
bool in_scrub_window(const SchedFollow& item, int64_t position) {
  const double fps = effective_fps(item);
  int64_t window;
  if (item.secs > 0) {
    window = std::max(item.dur, to_frames(std::ceil(item.secs * fps)));
  } else if (item.exact) {
    window = std::max<int64_t>(item.dur, 0);
  } else {
    window = std::max(item.dur, to_frames(fps * 1800.0));
  }
  return !item.piano && item.frame <= position &&
         position < add_saturating(item.frame, std::max<int64_t>(window, 1));
}

// A follow without a state is placed while scrubbing only when its clip is connected (by this
// engine or by Resolume's report), exact, not random, and the position is in its pickup window.
bool scrub_places_unstarted(const CueEngineState& state, const SchedFollow& item,
                            int64_t position) {
  if (state.ended_follows.find(std::string_view(item.id)) != state.ended_follows.end()) {
    return false;
  }
  const bool own =
      state.follow_connects.find(std::string_view(item.id)) != state.follow_connects.end();
  if (!own && clip_connect_state(base_path(item)) != 1) return false;
  if (!follow_clip_connected(state, item) || !item.exact || is_random(item)) return false;
  return in_pickup_window(item, position);
}

// Placed once per new position; the scrub's own record of what it placed stays bounded.
void place_unstarted_follow(CueEngineState& state, const SchedFollow& item, int64_t position,
                            EngineOutput& out) {
  auto placed = state.follow_scratch.find(std::string_view(item.id));
  const bool changed = placed == state.follow_scratch.end() || placed->second != position;
  if (state.follow_scratch.size() > kScratchLimit) state.follow_scratch.clear();
  state.follow_scratch.insert_or_assign(item.id, position);
  if (changed) send_all(place_at_frame(item, position), out);
}

// A stopped follow moves with the playhead: its stop lists are rebuilt for the new position, and
// a follow the stop has just stopped sends its confirmations again from there.
void place_stopped_follow(const SchedFollow& item, FollowState& follow, int64_t position,
                          bool restart_confirms, EngineInstant now, EngineOutput& out) {
  const int64_t distance =
      position >= follow.run_frame ? position - follow.run_frame : follow.run_frame - position;
  if (follow.len_from_cue && distance <= half_span(item)) {
    // Too close to where the cue left the clip to be worth a placement.
    follow.scrub_frame = position;
    return;
  }
  const bool changed = !follow.scrub_frame || *follow.scrub_frame != position;
  follow.last_frame = position;
  follow.run_frame = position;
  follow.frozen_frame.reset();
  follow.ref_at.reset();
  follow.parked = false;
  follow.stepping = false;
  const bool placed = follow.len_from_cue || follow.pos_known;
  follow.stop_msgs = pause_msgs(item);
  if (placed)
    follow.stop_msgs = concat(std::move(follow.stop_msgs), place_at_frame(item, position));
  follow.confirm_msgs =
      placed && !is_random(item) ? play_direction_msgs(item, true, position) : pause_msgs(item);
  follow.scrub_frame = position;
  if (restart_confirms) {
    follow.stopped_at = now;
    follow.confirm_count = 0;
    send_all(place_at_frame(item, position), out);
  } else {
    follow.stopped_at.reset();
    follow.msgs_at.reset();
    if (changed) send_all(place_at_frame(item, position), out);
  }
}

}  // namespace

void stopped_scrub_pass(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                        bool ltc_reader_registered, uint64_t position, EngineInstant now,
                        EngineOutput& out) {
  if (!schedule || schedule->mode != "internal" || ltc_reader_registered) return;
  const int64_t scrub_frame = static_cast<int64_t>(
      std::min<uint64_t>(position, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  const SchedFolder* folder = internal_folder(*schedule);
  if (!folder) return;

  const std::vector<std::string> just_stopped = take_just_stopped(state);
  for (const SchedFollow& item : folder->follows) {
    if (!in_scrub_window(item, scrub_frame)) continue;
    if (!item.src.empty() && item.src != item.id && ignore_column_state(item)) continue;
    FollowState* follow = find_state(state, item.id);
    if (follow && follow->gated) continue;
    if (follow) {
      if ((!follow->pos_known && !follow->len_from_cue) || is_random(item)) continue;
    } else if (!scrub_places_unstarted(state, item, scrub_frame)) {
      continue;
    }
    if (cue_displaces_follow(*folder, item, frames_since_start(item, scrub_frame))) continue;
    if (!follow) {
      if (item.gate && !group_has_layer(item.group, base_path(item))) continue;
      place_unstarted_follow(state, item, scrub_frame, out);
      continue;
    }
    const bool restart_confirms =
        std::find(just_stopped.begin(), just_stopped.end(), item.id) != just_stopped.end() &&
        follow->stopped && follow->stopped_at.has_value();
    place_stopped_follow(item, *follow, scrub_frame, restart_confirms, now, out);
  }
}

}  // namespace orv
