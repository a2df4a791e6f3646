#include "timecode/follow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "osc_engine/resolume_track.h"
#include "timecode/clip_address.h"
#include "timecode/displace.h"
#include "timecode/follow_trace.h"

namespace orv {

std::atomic<uint64_t> takeover_epoch{0};

namespace {

using Seconds = std::chrono::duration<double>;
using Msgs = std::vector<SchedMsg>;

constexpr std::string_view kPosition = "/transport/position";
constexpr std::string_view kPlayDirection = "/transport/position/behaviour/playdirection";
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

int64_t add_frames(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// Half a second of frames: how far the show may move before a clip of unknown position is
// placed again.
int64_t half_span(const SchedFollow& item) {
  return to_frames(std::ceil(fps_at_least_one(item) * 0.5));
}

// The frame after which a timed "once" clip has played out.
int64_t end_once(const SchedFollow& item) {
  return add_frames(item.frame,
                    std::max<int64_t>(to_frames(std::round(item.secs * effective_fps(item))), 1));
}

int32_t play_dir_value(const SchedFollow& item, int64_t frame) {
  if (!is_bounce(item) || !(item.secs > 0)) return kPlayForward;
  double t = static_cast<double>(std::max<int64_t>(frame - item.frame, 0)) / effective_fps(item);
  return std::fmod(t, 2 * item.secs) > item.secs ? kPlayBackward : kPlayForward;
}

double seconds_since(EngineInstant later, EngineInstant earlier) {
  return Seconds(later - earlier).count();
}
int64_t whole_ms_since(EngineInstant later, EngineInstant earlier) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(later - earlier).count();
}

void send_all(const Msgs& msgs, EngineOutput& out) {
  for (const SchedMsg& msg : msgs) out.send(msg);
}

Msgs direction_msgs(const SchedFollow& item, int32_t value) {
  return transport_position_msgs(item, "/behaviour/playdirection", OscArg::Int(value));
}
Msgs pause_msgs(const SchedFollow& item) {
  return direction_msgs(item, kPause);
}
Msgs place_at_frame(const SchedFollow& item, int64_t frame) {
  return clip_position_msgs(item, clip_seconds_at(item, frame));
}
Msgs place_at_exact(const SchedFollow& item, double xf) {
  double elapsed = std::max(xf - static_cast<double>(item.frame), 0.0);
  return clip_position_msgs(item, elapsed / effective_fps(item) + 0.001);
}
void send_play_direction(const SchedFollow& item, int64_t frame, EngineOutput& out) {
  send_all(direction_msgs(item, play_dir_value(item, frame)), out);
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
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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
    for (const Target& target : item_.targets) put(target, kPosition, OscArg::Float(position));
  }
  void directions(int32_t value) {
    for (const Target& target : item_.targets) put(target, kPlayDirection, OscArg::Int(value));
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
void build_stop_lists(const SchedFollow& item, FollowState& s, int64_t frame) {
  ListWriter stop(s.stop_msgs, item);
  ListWriter confirm(s.confirm_msgs, item);
  if (s.parked) return;
  const bool exact = s.pos_known && !is_random(item);
  if (s.stepping && exact) {
    stop.positions(frame);
    confirm.positions(frame);
  } else if (exact) {
    stop.directions(kPause);
    stop.positions(frame);
    confirm.positions(frame);
    confirm.directions(kPlayForward);
    confirm.directions(kPause);
    confirm.positions(frame);
  } else if (s.pos_known) {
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
  double xf;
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
    return (xf - static_cast<double>(item.frame)) / effective_fps(item);
  }
  // A new reference at the tick's instant (none without one).
  void take_reference(const SchedFollow& item, FollowState& s) const {
    s.ref_at = state.frame_instant;
    s.ref_pos = clip_seconds_exact(item);
  }
};

void frame_bookkeeping(const Tick& tick, FollowState& s) {
  if (s.last_frame != tick.frame) s.frame_changed_at = tick.now;
  s.last_frame = tick.frame;
  s.run_frame = tick.frame;
}

// Places and plays a clip whose position is exact, or places it where the cue says when only
// the cue knows its position. Returns whether a play direction went out.
bool inexact_step(const Tick& tick, const SchedFollow& item, FollowState& s, int64_t diff) {
  const int64_t h = half_span(item);
  const bool back2 = diff < -1;
  if (s.len_from_cue && !is_random(item) && (back2 || diff > h)) {
    send_all(place_at_exact(item, tick.xf), tick.out);
    send_play_direction(item, tick.frame, tick.out);
    return true;
  }
  if (s.pos_known && (diff < 0 || diff > h)) {
    send_all(place_at_frame(item, tick.frame), tick.out);
    if (is_bounce(item) && item.secs > 0 &&
        play_dir_value(item, s.last_frame) != play_dir_value(item, tick.frame)) {
      send_all(direction_msgs(item, play_dir_value(item, tick.frame)), tick.out);
    }
  }
  return false;
}

void write_drift_trace(const Tick& tick, const SchedFollow& item, double off, double tol,
                       bool again, bool per, bool ref, bool rs, bool rough, bool unsure) {
  if (!follow_trace_enabled()) return;
  auto flag = [](bool value) { return value ? "true" : "false"; };
  char off_text[32];
  if (std::isinf(off)) {
    std::snprintf(off_text, sizeof off_text, "inf");
  } else {
    std::snprintf(off_text, sizeof off_text, "%.4f", off);
  }
  char rest[256];
  std::snprintf(rest, sizeof rest,
                " f=%lld xf=%.3f sm=%s off=%s tol=%.4f again=%s per=%s ref=%s rs=%s rough=%s "
                "unsure=%s",
                static_cast<long long>(tick.frame), tick.xf, flag(tick.state.smooth_ok), off_text,
                tol, flag(again), flag(per), flag(ref), flag(rs), flag(rough), flag(unsure));
  std::string line = "F " + item.id + rest;
  write_follow_trace(line);
}

// Measures how far a clip that plays by itself has drifted from the show and re-places it past
// the tolerance, every 30 s on long clips, and once the LTC position is smoothed. Returns
// whether a play direction went out.
bool drift_check(const Tick& tick, const SchedFollow& item, FollowState& s) {
  const CueEngineState& engine = tick.state;
  const EngineInstant at = *engine.frame_instant;
  const double fps = fps_at_least_one(item);
  const double expected = tick.clip_seconds_exact(item);
  const bool had_ref = s.ref_at.has_value();
  const double since_ref = had_ref ? std::max(seconds_since(at, *s.ref_at), 0.0) : 0.0;
  const double off =
      had_ref ? s.ref_pos + since_ref - expected : std::numeric_limits<double>::infinity();
  const double magnitude = std::fabs(off);
  const double tol = engine.internal_source ? 0.005
                     : engine.smooth_ok     ? 0.008
                                            : std::max(0.35 / fps, 0.012);
  const bool strict_source = engine.internal_source || engine.last_jump;
  const bool hard = magnitude > 2.5 * tol || (magnitude > tol && strict_source);
  bool again = false;
  if (hard) {
    again = true;
  } else if (magnitude > tol) {
    again = s.over_count != 0;  // a second check in a row over the tolerance
    if (s.over_count < 255) ++s.over_count;
  } else {
    s.over_count = 0;
  }
  const bool rs = s.resends_left != 0 && tick.frame != s.last_frame;
  bool unsure = false;
  if (!strict_source && engine.settle_until && at < *engine.settle_until) {
    unsure = magnitude < 3.0 / fps;
    if (unsure) s.over_count = 0;
  }
  bool per = false;
  if (!unsure && had_ref && !is_random(item) && !is_bounce(item)) {
    const double dur = static_cast<double>(std::max<int64_t>(item.dur, 1));
    const double clip_frames = item.secs > 0 ? item.secs * effective_fps(item) : dur;
    per = dur <= clip_frames + 1 && since_ref >= 30.0;
  }
  bool ref = false;
  if (!unsure) {
    const bool aged = had_ref && seconds_since(at, *s.ref_at) >= 0.25;
    ref = s.rough_ref && aged && engine.smooth_ok && magnitude > 0.002;
    if (s.rough_ref && aged && engine.smooth_ok) s.rough_ref = false;
  }
  if (unsure) again = false;
  write_drift_trace(tick, item, off, tol, again, per, ref, rs, s.rough_ref, unsure);

  if (again || per || ref) {
    send_all(place_at_exact(item, tick.xf), tick.out);
    bool direction = false;
    if (!had_ref) {
      send_play_direction(item, tick.frame, tick.out);
      direction = true;
    } else if (is_bounce(item) && item.secs > 0 &&
               play_dir_value(item, s.last_frame) != play_dir_value(item, tick.frame)) {
      send_all(direction_msgs(item, play_dir_value(item, tick.frame)), tick.out);
    }
    s.ref_at = at;
    s.ref_pos = expected;
    s.over_count = 0;
    if (hard) s.resends_left = kResends;
    s.rough_ref = tick.rough();
    return direction;
  }
  if (rs && had_ref) {
    // The position the last placement predicts now, sent again in case a datagram was lost.
    send_all(clip_position_msgs(item, s.ref_pos + since_ref + 0.001), tick.out);
    send_play_direction(item, tick.frame, tick.out);
    --s.resends_left;
    return true;
  }
  return false;
}

// One tick of an active follow that is neither gated nor new.
void main_step(const Tick& tick, const SchedFollow& item, FollowState& s, bool fired,
               std::vector<std::string>& resumed) {
  CueEngineState& engine = tick.state;
  const int64_t frame = tick.frame;
  const int64_t diff = frame - s.last_frame;
  const bool back2 = diff < -1;
  const bool a2 = s.pos_known && !is_random(item);
  const int64_t h = half_span(item);
  EngineOutput& out = tick.out;

  // End park: a looping clip is paused inside the tail of its window.
  if (follow_near_end(item, frame) && !fired) {
    enum class Park { Stay, Again, First, Skip };
    Park park = s.parked
                    ? (frame == s.last_frame ? Park::Stay : Park::Again)
                    // another cue taking the layer before the window ends wins
                    : (cue_displaces_follow(tick.folder, item, frame) ? Park::Skip : Park::First);
    if (park != Park::Skip) {
      if (park != Park::Stay) {
        const int64_t last = std::min(follow_end_frame(item) - 1, frame);
        Msgs list;
        if (park == Park::Again || s.stopped || s.stepping) {
          if (s.pos_known) list = place_at_frame(item, last);
        } else if (frame - s.last_frame > 2 || frame < s.last_frame) {
          list = play_direction_msgs(item, s.pos_known, last);
        } else {
          list = pause_msgs(item);
          if (s.pos_known) list = concat(std::move(list), place_at_frame(item, last));
        }
        send_all(list, out);
        if (!list.empty()) {
          s.last_msgs = std::move(list);
          s.msgs_at = engine.frame_instant;
        }
      }
      s.parked = true;
      s.stepping = false;
      s.stopped = false;
      s.ref_at.reset();
      s.frozen_frame.reset();
      frame_bookkeeping(tick, s);
      return;
    }
  }

  // Un-park: the show moved back, or resumed after a stop, while the clip sat parked.
  if (s.parked && !fired && (s.stopped || back2)) {
    if (engine.varispeed && a2) {
      send_all(place_at_frame(item, frame), out);
      s.pos_frame = frame;
      s.stepping = true;
      s.ref_at.reset();
    } else {
      if (s.pos_known || s.len_from_cue) send_all(place_at_exact(item, tick.xf), out);
      send_play_direction(item, frame, out);
      s.stepping = false;
      if (a2 && engine.frame_instant) {
        tick.take_reference(item, s);
        s.resends_left = kResends;
      } else {
        s.ref_at.reset();
        s.resends_left = 0;
      }
      s.rough_ref = tick.rough();
    }
    s.over_count = 0;
    if (s.stopped) resumed.push_back(item.id);
    s.parked = false;
    s.stopped = false;
    s.frozen_frame.reset();
    frame_bookkeeping(tick, s);
    return;
  }
  s.parked = false;

  if (s.stopped || fired) {
    // Restart: placed and started again after its cue fired or the show resumed.
    const bool at_start = fired && !is_random(item) && frame - item.frame < 2;
    if (fired) s.frozen_frame.reset();
    const bool jump_like =
        s.len_from_cue && !is_random(item) && !at_start && (back2 || fired || diff > h);
    if (engine.varispeed && a2) {
      Msgs list = fired ? play_direction_msgs(item, true, frame) : place_at_frame(item, frame);
      send_all(list, out);
      s.last_msgs = std::move(list);
      s.msgs_at = engine.frame_instant;
      s.pos_frame = frame;
      s.stepping = true;
      s.ref_at.reset();
      s.frozen_frame.reset();
    } else {
      if (engine.varispeed && s.pos_known) {
        send_all(place_at_exact(item, tick.xf), out);
        s.frozen_frame.reset();
      } else if (s.pos_known || at_start || jump_like) {
        if (s.pos_known || jump_like) {
          send_all(place_at_exact(item, tick.xf), out);
        } else {
          send_all(clip_position_msgs(item, 0.0), out);  // the clip's first frame
        }
        s.frozen_frame.reset();
      }
      if (!s.frozen_frame || diff > h || back2 || frame >= *s.frozen_frame) {
        send_play_direction(item, frame, out);
        s.frozen_frame.reset();
        if ((s.pos_known || at_start) && !is_random(item) && engine.frame_instant) {
          tick.take_reference(item, s);
          s.resends_left = s.pos_known ? kResends : 0;
        } else {
          s.ref_at.reset();
          s.resends_left = 0;
        }
        s.rough_ref = tick.rough();
      }
      s.stepping = false;
    }
    s.over_count = 0;
    s.stopped_at.reset();
    if (engine.frame_instant) s.dir_sent_at = *engine.frame_instant;
    if (s.stopped) {
      resumed.push_back(item.id);
      s.stopped = false;
    }
    frame_bookkeeping(tick, s);
    return;
  }

  // Running.
  bool direction_sent = false;
  if (s.frozen_frame && (diff > h || diff < 0 || frame >= *s.frozen_frame)) {
    // Paused by a stop where it had played to: the show has caught up with it.
    send_play_direction(item, frame, out);
    direction_sent = true;
    s.frozen_frame.reset();
  }
  if (engine.varispeed && a2) {
    // Off nominal speed the clip is held paused and placed on every new frame.
    if (!s.stepping || frame != s.pos_frame) {
      Msgs list;
      if (s.stepping) {
        list = place_at_frame(item, frame);
      } else {
        s.stepping = true;
        s.ref_at.reset();
        if (frame - s.last_frame > 2 || frame < s.last_frame) {
          list = play_direction_msgs(item, true, frame);
        } else {
          list = concat(pause_msgs(item), place_at_frame(item, frame));
        }
      }
      send_all(list, out);
      s.pos_frame = frame;
      s.last_msgs = std::move(list);
      s.msgs_at = engine.frame_instant;
    }
  } else if (!a2) {
    direction_sent = inexact_step(tick, item, s, diff) || direction_sent;
  } else if (s.stepping) {
    // Back at nominal speed: placed once more and played.
    send_all(place_at_exact(item, tick.xf), out);
    send_play_direction(item, frame, out);
    s.stepping = false;
    s.over_count = 0;
    s.resends_left = kResends;
    tick.take_reference(item, s);
    s.rough_ref = tick.rough();
    direction_sent = true;
  } else if (!engine.frame_instant) {
    direction_sent = inexact_step(tick, item, s, diff) || direction_sent;
  } else {
    direction_sent = drift_check(tick, item, s) || direction_sent;
  }

  // Keep-alive: the play direction once a second, in case the clip was paused by hand.
  if (engine.frame_instant) {
    const EngineInstant at = *engine.frame_instant;
    if (direction_sent) {
      s.dir_sent_at = at;
    } else if (!s.stepping && !s.frozen_frame && !plays_out(item) &&
               seconds_since(at, s.dir_sent_at) >= 1.0) {
      send_play_direction(item, frame, out);
      s.dir_sent_at = at;
    }
  }
  frame_bookkeeping(tick, s);
}

// A gated follow waits for Resolume to say whether its layer took the column trigger.
enum class GateResult { Waiting, Confirmed, GiveUp };

GateResult gated_step(const Tick& tick, const SchedFollow& item, FollowState& s, bool fired) {
  const EngineInstant now = tick.now;
  const std::string path = base_path(item);
  if (fired) {
    // The column was triggered again: the wait starts over.
    s.started_at = now;
    s.query_at.reset();
    s.query_count = 0;
  }
  const uint8_t reported = clip_state_after(path, s.started_at);
  const int64_t waited = whole_ms_since(now, s.started_at);
  const bool silent = reported == 2 && !clip_seen_since(path, s.started_at) && s.query_count > 3 &&
                      waited > kGateSilentMs;
  if (gate_confirmed(item, s.started_at) || silent) {
    s.gated = false;
    learn_group_member(item.group, path);
    s.last_frame = tick.frame;
    return GateResult::Confirmed;
  }
  GateResult result = GateResult::Waiting;
  if (waited <= kGateGiveUpMs) {
    const int64_t spacing = s.query_count < 4 ? 15 : 40;
    if (!s.query_at || whole_ms_since(now, *s.query_at) >= spacing) {
      send_all(clip_connected_query_msgs(item), tick.out);
      s.query_at = now;
      ++s.query_count;
    }
  } else {
    learn_group_non_member(item.group, path);
    result = GateResult::GiveUp;
  }
  s.last_frame = tick.frame;
  return result;
}

FollowState new_follow_state(const SchedFollow& item, const CueEngineState& engine, int64_t frame,
                             EngineInstant now) {
  FollowState s;
  s.key = follow_key(item);
  s.started_at = now;
  s.frame_changed_at = now;
  s.dir_sent_at = engine.frame_instant.value_or(now);
  s.last_frame = frame;
  s.run_frame = frame;
  s.fps = item.fps;
  s.pos_frame = frame;
  s.pos_known = item.exact && (item.secs > 0 || item.piano);
  s.len_from_cue = item.exact && !(item.secs > 0) && !item.piano;
  return s;
}

// A new follow's first messages: parked at once near its end, else placed (when its position
// is known) and played.
void start_follow(const Tick& tick, const SchedFollow& item, FollowState& s, bool fired) {
  CueEngineState& engine = tick.state;
  const int64_t frame = tick.frame;
  auto remember_start = [&] {
    auto it = engine.follow_connects.find(std::string_view(item.id));
    if (it != engine.follow_connects.end()) {
      it->second = s.started_at;
    } else {
      engine.follow_connects.emplace(item.id, s.started_at);
    }
  };
  if (follow_near_end(item, frame) && !fired && !cue_displaces_follow(tick.folder, item, frame)) {
    Msgs list = play_direction_msgs(item, s.pos_known, std::min(follow_end_frame(item) - 1, frame));
    send_all(list, tick.out);
    s.last_msgs = std::move(list);
    s.msgs_at = engine.frame_instant;
    s.parked = true;
    remember_start();
    return;
  }
  Msgs place;
  if (frame - item.frame < 2 && (!item.gate || fired)) {
    if (fired && !is_random(item)) {
      place = s.pos_known ? place_at_exact(item, tick.xf) : clip_position_msgs(item, 0.0);
    }
  } else if (s.pos_known || s.len_from_cue) {
    place = place_at_exact(item, tick.xf);
  }
  if (engine.varispeed && s.pos_known && !is_random(item) && !place.empty()) {
    Msgs list = play_direction_msgs(item, true, frame);
    send_all(list, tick.out);
    s.last_msgs = std::move(list);
    s.msgs_at = engine.frame_instant;
    s.pos_frame = frame;
    s.stepping = true;
  } else {
    send_all(place, tick.out);
    send_play_direction(item, frame, tick.out);
    if (!place.empty() && s.pos_known && !is_random(item)) {
      tick.take_reference(item, s);
      s.resends_left = engine.frame_instant ? kResends : 0;
      s.rough_ref = tick.rough();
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
    FollowState* s = find_state(engine, item.id);
    if (!s || s->gated) continue;
    if (s->stopped || s->parked) {
      const int64_t at =
          s->parked ? std::min(follow_end_frame(item) - 1, s->last_frame) : s->run_frame;
      send_all(play_direction_msgs(item, s->pos_known, at), out);
    } else {
      s->ref_at.reset();
      s->stepping = false;
    }
  }
}

bool contains(const std::vector<uint32_t>& sorted, uint32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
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

  // 1. Takeover.
  const uint64_t epoch = takeover_epoch.load();
  if (epoch != state.takeover_seen) {
    state.takeover_seen = epoch;
    takeover_resend(state, folder, out);
  }

  // 2. What a previous stopped-scrub pass noted is stale now.
  for (auto& [id, s] : state.follow_states) {
    s.just_stopped = false;
    s.scrub_frame.reset();
  }
  if (!state.follow_scratch.empty()) state.follow_scratch.clear();
  if (folder.follows.empty() && state.follow_states.empty() && state.ended_follows.empty()) {
    return resumed;
  }

  const Tick tick{state, folder, frame, static_cast<double>(frame) + state.subframe,
                  fired, out,    now};
  const std::vector<SchedFollow>& follows = folder.follows;

  // 3. Active items, in folder order.
  std::vector<uint32_t>& active = state.scratch.follows;
  active.clear();
  for (uint32_t i = 0; i < follows.size(); ++i) {
    const SchedFollow& item = follows[i];
    if (item.frame <= frame && frame < follow_end_frame(item)) active.push_back(i);
  }

  // 4 and 5. Items that just left their window.
  if (!state.follow_states.empty() && active.size() < follows.size()) {
    for (uint32_t i = 0; i < follows.size(); ++i) {
      if (contains(active, i)) continue;
      const SchedFollow& item = follows[i];
      FollowState* s = find_state(state, item.id);
      if (!s) continue;
      if (item.mode == "once" && item.secs > 0) {
        if (!s->stopped && !s->gated && s->pos_known && frame >= end_once(item)) {
          erase_key(state.follow_connects, item.id);
          set_mark(state, item.id, now);
        }
      }
      const int64_t end = follow_end_frame(item);
      if (item.piano || plays_out(item) || frame < end) continue;
      if (s->stopped || s->gated || s->parked || s->last_frame >= end) continue;
      // A window jumped over, or too short for the tail rule: the clip stops on its last frame
      // unless something else takes its layer.
      if (tick.was_fired(item)) continue;
      bool displaced = false;
      for (std::string_view address : touched) {
        if (follow_touches_address(item, address)) {
          displaced = true;
          break;
        }
      }
      if (displaced || cue_displaces_follow(folder, item, frame)) continue;
      const std::string& path = base_path(item);
      if (clip_disconnected_since(path, s->started_at)) continue;
      if (item.gate && !group_has_layer(item.group, path)) continue;
      if (s->stepping) {
        send_all(follow_position_at_msgs(item, s->pos_known, end - 1), out);
      } else {
        send_all(follow_park_msgs(item, s->pos_known), out);
      }
    }
  }

  // 6. States of items no longer active. The states of the active ones are looked up once:
  // map nodes stay where they are while other entries come and go.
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
  auto end_at = [&](size_t k) {
    end_follow(state, follows[active[k]].id);
    slots[k] = nullptr;
  };

  // 7, 8 and 9. Follows ended inside their window.
  for (size_t k = 0; k < active.size(); ++k) {
    const SchedFollow& item = follows[active[k]];
    if (tick.was_fired(item)) continue;
    bool displaced = false;
    for (std::string_view address : touched) {
      if (follow_touches_address(item, address)) {
        displaced = true;
        break;
      }
    }
    if (displaced) {
      end_at(k);
      continue;
    }
    FollowState* s = slots[k];
    std::optional<EngineInstant> since;
    if (s) {
      if (!s->gated) since = s->started_at;
    } else if (auto it = state.follow_connects.find(std::string_view(item.id));
               it != state.follow_connects.end()) {
      since = it->second;
    }
    if (since && clip_disconnected_since(base_path(item), *since)) {
      end_at(k);
      continue;
    }
    if (s && item.mode == "once" && item.secs > 0 && !s->stopped && !s->gated && s->pos_known) {
      const int64_t end = end_once(item);
      if (frame >= end && s->last_frame >= end - 1) {
        end_at(k);
        set_mark(state, item.id, now);
      }
    }
  }

  // 10 and 11.
  if (state.follow_marks.size() > kBookLimit) state.follow_marks.clear();
  if (!state.ended_follows.empty()) {
    std::erase_if(state.ended_follows, [&](const std::string& id) {
      return std::none_of(active.begin(), active.end(),
                          [&](uint32_t i) { return follows[i].id == id; });
    });
  }

  // 12. Main loop. The start and give-up lists hold positions in `active`.
  std::vector<uint32_t>& starts = state.scratch.follow_starts;
  std::vector<uint32_t>& give_up = state.scratch.follow_give_up;
  starts.clear();
  give_up.clear();
  for (size_t k = 0; k < active.size(); ++k) {
    const SchedFollow& item = follows[active[k]];
    const bool was_fired = tick.was_fired(item);
    const bool in_connect =
        !landed.empty() && landed.find(std::string_view(item.id)) != landed.end();
    bool may_create = false;
    if (in_connect || was_fired) {
      if (was_fired) clip_state_tracker().note_own_connect(base_path(item), now);
      erase_key(state.ended_follows, item.id);
      erase_key(state.follow_marks, item.id);
      may_create = true;
    } else if (!state.ended_follows.empty() &&
               state.ended_follows.find(std::string_view(item.id)) != state.ended_follows.end()) {
      continue;
    }
    if (FollowState* s = slots[k]) {
      s->msgs_at.reset();
      if (!item.gate) {
        s->pos_known = item.exact && (item.secs > 0 || item.piano);
        s->len_from_cue = item.exact && !(item.secs > 0) && !item.piano;
      }
      if (s->gated) {
        switch (gated_step(tick, item, *s, was_fired)) {
          case GateResult::Confirmed:
            starts.push_back(static_cast<uint32_t>(k));
            break;
          case GateResult::GiveUp:
            give_up.push_back(static_cast<uint32_t>(k));
            break;
          case GateResult::Waiting:
            break;
        }
      } else {
        main_step(tick, item, *s, was_fired, resumed);
      }
      continue;
    }
    if (!may_create) continue;
    // A column trigger does not start a clip on a layer that ignores column triggers.
    if (was_fired && !item.src.empty() && item.src != item.id && ignore_column_state(item)) {
      continue;
    }
    FollowState created = new_follow_state(item, state, frame, now);
    created.gated = item.gate && was_fired && !in_connect;
    if (created.gated) {
      send_all(clip_connected_query_msgs(item), out);
      created.query_at = now;
      created.query_count = 1;
    } else {
      starts.push_back(static_cast<uint32_t>(k));
    }
    slots[k] = &state.follow_states.insert_or_assign(item.id, std::move(created)).first->second;
  }

  // 13. Gates given up: the layer is left alone.
  for (uint32_t k : give_up) end_at(k);

  // 14.
  for (size_t k = 0; k < active.size(); ++k) {
    const SchedFollow& item = follows[active[k]];
    if (item.gate && slots[k]) slots[k]->pos_known = item.secs > 0 && !is_random(item);
  }

  // 15. Start list.
  for (uint32_t k : starts) {
    const SchedFollow& item = follows[active[k]];
    if (slots[k]) start_follow(tick, item, *slots[k], tick.was_fired(item));
  }

  // 16. The lists a stop sends, for the frame just handled.
  for (size_t k = 0; k < active.size(); ++k) {
    if (slots[k]) build_stop_lists(follows[active[k]], *slots[k], frame);
  }

  // 17.
  if (state.follow_connects.size() > kBookLimit) state.follow_connects.clear();
  return resumed;
}

// ------------------------------------------------ re-sends between ticks

void follow_upkeep(CueEngineState& state, EngineInstant now, EngineOutput& out) {
  for (auto& [id, s] : state.follow_states) {
    if (s.msgs_at) {
      const double elapsed = std::max(seconds_since(now, *s.msgs_at), 0.0);
      if (!(s.stepping || s.parked) || s.stopped || elapsed > kRepeatUntil) {
        s.msgs_at.reset();
      } else if (elapsed >= kRepeatAfter) {
        send_all(s.last_msgs, out);
        s.msgs_at.reset();
      }
    }
    if (s.stopped_at) {
      if (!s.stopped) {
        s.stopped_at.reset();
      } else if (s.confirm_count <= 2 &&
                 seconds_since(now, *s.stopped_at) >= kConfirmAfter[s.confirm_count]) {
        send_all(s.confirm_msgs.empty() ? s.stop_msgs : s.confirm_msgs, out);
        ++s.confirm_count;
        if (s.confirm_count >= 3) s.stopped_at.reset();
      }
    }
  }
}

// ------------------------------------------------ the landing pass of a jump

IdSet follow_landing(CueEngineState& state, const SchedFolder& folder, int64_t frame,
                     std::vector<std::string>& report_ids, EngineOutput& out, EngineInstant now) {
  IdSet landed;
  if (folder.follows.empty()) return landed;
  const std::vector<SchedFollow>& follows = folder.follows;
  auto live = [&](const SchedFollow& f) {
    return !f.piano && f.frame <= frame && frame < follow_end_frame(f);
  };

  std::vector<std::string_view> keys;
  for (const SchedFollow& f : follows) {
    if (!live(f)) continue;
    std::string_view key = follow_key(f);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  if (keys.empty()) return landed;

  const size_t fired_in_tick = report_ids.size();
  std::vector<std::string> refired;
  for (std::string_view key : keys) {
    if (std::find(report_ids.begin(), report_ids.begin() + static_cast<ptrdiff_t>(fired_in_tick),
                  key) != report_ids.begin() + static_cast<ptrdiff_t>(fired_in_tick)) {
      continue;
    }
    std::vector<const SchedFollow*> group;
    for (const SchedFollow& f : follows) {
      if (live(f) && follow_key(f) == key) group.push_back(&f);
    }
    bool known = false;
    for (const SchedFollow* g : group) {
      if (g->gate && group_has_layer(g->group, base_path(*g))) known = true;
    }
    std::vector<const SchedFollow*> g1;
    for (const SchedFollow* f : group) {
      if (!f->gate || group_has_layer(f->group, base_path(*f)) ||
          (!known && !group_lacks_layer(f->group, base_path(*f)))) {
        g1.push_back(f);
      }
    }
    bool stateful = false;
    for (const SchedFollow* f : g1) {
      const FollowState* s = find_state(state, f->id);
      if (s && !s->gated) stateful = true;
    }
    std::vector<const SchedFollow*> g3;
    for (const SchedFollow* f : g1) {
      if (find_state(state, f->id)) continue;
      if (!f->src.empty() && f->src != f->id && ignore_column_state(*f)) continue;
      const double fps = effective_fps(*f);
      bool in_window;
      if (f->mode != "once" && f->secs > 0) {
        const int64_t length =
            f->piano ? f->dur : std::max(f->dur, to_frames(std::ceil(f->secs * fps)));
        in_window = f->frame <= frame && frame < add_frames(f->frame, std::max<int64_t>(length, 1));
      } else {
        int64_t n = std::numeric_limits<int64_t>::max();
        if (f->secs > 0) {
          n = to_frames(std::floor(f->secs * fps));
        } else if (f->exact) {
          n = std::max<int64_t>(f->dur, 1);
        }
        in_window = f->frame <= frame && frame - f->frame < n - 1;
      }
      if (!in_window || folder_displaces_follow(folder, *f, frame)) continue;
      g3.push_back(f);
    }
    if (g3.empty()) continue;

    bool any_connected = false;
    for (const SchedFollow* f : g3) {
      if (follow_clip_connected(state, *f)) {
        landed.insert(f->id);
        any_connected = true;
      }
    }
    if (!any_connected && !stateful) {
      // Nothing of the clip plays: its cue fires again and the followed clips are placed.
      const bool exact_or_gate = std::any_of(
          g3.begin(), g3.end(), [](const SchedFollow* f) { return f->exact || f->gate; });
      const SchedClip* clip = nullptr;
      for (const SchedClip& c : folder.clips) {
        if (c.id == key) {
          clip = &c;
          break;
        }
      }
      if (!exact_or_gate || !clip) continue;
      set_firing_stamp(clip->frame + std::max<int64_t>(folder.offset, 0));
      send_all(clip->msgs, out);
      set_firing_stamp(std::nullopt);
      for (const SchedFollow* f : g3) {
        if (!f->gate || !f->exact || is_random(*f)) continue;
        if (group_lacks_layer(f->group, base_path(*f))) continue;
        send_all(place_at_frame(*f, frame), out);
      }
      if (state.fired.find(key) == state.fired.end()) state.fired.emplace(key);
      refired.emplace_back(key);
      continue;
    }
    // The clip plays already: connect the followed clips that have a source of their own.
    std::vector<SchedFollow> candidates;
    for (const SchedFollow* f : g3) candidates.push_back(*f);
    for (const SchedFollow* f : follows_to_connect(candidates, landed)) {
      const std::string& path = base_path(*f);
      if (f->gate && !group_has_layer(f->group, path)) continue;
      send_all(clip_connect_msgs(*f), out);
      clip_state_tracker().note_own_connect(base_path(*f), now);
      landed.insert(f->id);
    }
  }
  for (std::string& key : refired) report_ids.push_back(std::move(key));
  return landed;
}

// ------------------------------------------------ stopped scrubbing

void stopped_scrub_pass(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                        bool ltc_reader_registered, uint64_t position, EngineInstant now,
                        EngineOutput& out) {
  if (!schedule || schedule->mode != "internal" || ltc_reader_registered) return;
  const int64_t p = static_cast<int64_t>(
      std::min<uint64_t>(position, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  if (!schedule->internal_folder) return;
  const SchedFolder* folder = nullptr;
  for (const SchedFolder& f : schedule->folders) {
    if (f.id == *schedule->internal_folder) {
      folder = &f;
      break;
    }
  }
  if (!folder) return;

  std::vector<std::string> just_stopped;
  for (auto& [id, s] : state.follow_states) {
    if (s.just_stopped) just_stopped.push_back(id);
    s.just_stopped = false;
  }

  for (const SchedFollow& item : folder->follows) {
    const double fps = effective_fps(item);
    int64_t w;
    if (item.secs > 0) {
      w = std::max(item.dur, to_frames(std::ceil(item.secs * fps)));
    } else if (item.exact) {
      w = std::max<int64_t>(item.dur, 0);
    } else {
      w = std::max(item.dur, to_frames(fps * 1800.0));
    }
    if (item.piano || p < item.frame || p >= add_frames(item.frame, std::max<int64_t>(w, 1))) {
      continue;
    }
    if (!item.src.empty() && item.src != item.id && ignore_column_state(item)) continue;
    FollowState* s = find_state(state, item.id);
    if (s && s->gated) continue;

    bool in_window = false;
    if (s) {
      if (!s->pos_known && !s->len_from_cue) continue;
      if (is_random(item)) continue;
    } else {
      if (state.ended_follows.find(std::string_view(item.id)) != state.ended_follows.end()) {
        continue;
      }
      const bool own =
          state.follow_connects.find(std::string_view(item.id)) != state.follow_connects.end();
      if (!own && clip_connect_state(base_path(item)) != 1) continue;
      if (!follow_clip_connected(state, item) || !item.exact || is_random(item)) continue;
      if (item.mode != "once" && item.secs > 0) {
        const int64_t length =
            std::max({to_frames(std::ceil(item.secs * fps)), item.dur, static_cast<int64_t>(1)});
        in_window = item.frame <= p && p < add_frames(item.frame, length);
      } else {
        const int64_t length =
            item.secs > 0 ? to_frames(std::floor(item.secs * fps)) : std::max<int64_t>(item.dur, 1);
        in_window = item.frame <= p && p - item.frame < length - 1;
      }
      if (!in_window) continue;
    }
    if (folder_displaces_follow(*folder, item, p)) continue;
    if (item.gate && in_window && !group_has_layer(item.group, base_path(item))) continue;

    if (!s) {
      auto placed = state.follow_scratch.find(std::string_view(item.id));
      const bool changed = placed == state.follow_scratch.end() || placed->second != p;
      if (state.follow_scratch.size() > kScratchLimit) state.follow_scratch.clear();
      state.follow_scratch.insert_or_assign(item.id, p);
      if (changed) send_all(place_at_frame(item, p), out);
      continue;
    }

    const bool restart_confirms =
        std::find(just_stopped.begin(), just_stopped.end(), item.id) != just_stopped.end() &&
        s->stopped && s->stopped_at.has_value();
    const int64_t distance = p >= s->run_frame ? p - s->run_frame : s->run_frame - p;
    if (s->len_from_cue && distance <= half_span(item)) {
      // Too close to where the cue left the clip to be worth a placement.
      s->scrub_frame = p;
      continue;
    }
    const bool changed = !s->scrub_frame || *s->scrub_frame != p;
    s->last_frame = p;
    s->run_frame = p;
    s->frozen_frame.reset();
    s->ref_at.reset();
    s->parked = false;
    s->stepping = false;
    const bool placed = s->len_from_cue || s->pos_known;
    s->stop_msgs = pause_msgs(item);
    if (placed) s->stop_msgs = concat(std::move(s->stop_msgs), place_at_frame(item, p));
    s->confirm_msgs =
        placed && !is_random(item) ? play_direction_msgs(item, true, p) : pause_msgs(item);
    s->scrub_frame = p;
    if (restart_confirms) {
      s->stopped_at = now;
      s->confirm_count = 0;
      send_all(place_at_frame(item, p), out);
    } else {
      s->stopped_at.reset();
      s->msgs_at.reset();
      if (changed) send_all(place_at_frame(item, p), out);
    }
  }
}

}  // namespace orv
