/*
 * Turns the transport, the clock anchor and the LTC live value into one reading of the current
 * time, and writes time as JSON. read_clock first copies the shared state; make_clock_snapshot
 * then computes from that copy and a given instant alone, so the same inputs give the same answer.
 * A registered LTC reader selects the LTC branch even before it has a position to offer. The tick
 * functions bypass the snapshot and use the transport's whole-frame position.
 */
#include "timecode/clock_snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/event_sink.h"
#include "base/json_write.h"

namespace orv {
namespace {

// An LTC position is carried forward by its frame rate only this long after its last update;
// older, it counts as stopped where it was.
constexpr double kLtcCarrySeconds = 0.4;
// The internal clock's position never runs ahead of its published frame by a whole frame, so a
// reader never sees pos in the next frame before `position` got there.
constexpr double kMaxSubframe = 0.999;

// An update stamped later than `now` counts as age zero, so a position is never carried backwards.
double seconds_between_clock_instants(ClockInstant from, ClockInstant to) {
  if (to <= from) return 0.0;
  return std::chrono::duration<double>(to - from).count();
}

int64_t floor_to_frame(double position) {
  if (std::isnan(position) || position <= 0.0) return 0;
  const double floored = std::floor(position);
  // The limit is 2^63, the first double past the int64_t range; casting it or anything larger
  // would be undefined behaviour.
  if (floored >= 9.2233720368547758e18) return INT64_MAX;
  return static_cast<int64_t>(floored);
}

ClockSnapshot ltc_snapshot(const ClockReading& reading, ClockInstant now) {
  ClockSnapshot snapshot;
  snapshot.src = "ltc";
  if (!reading.ltc) {
    // A reader that has not accepted a frame yet: the clock's place, standing still.
    snapshot.frame = static_cast<int64_t>(std::min<uint64_t>(reading.position, INT64_MAX));
    snapshot.pos = static_cast<double>(reading.position);
    snapshot.fps = reading.fps;
    return snapshot;
  }
  const LtcLive& live = *reading.ltc;
  const double age = seconds_between_clock_instants(live.updated_at, now);
  const bool moving = live.running && age < kLtcCarrySeconds;
  // At 25 fps, position 100.0 updated 0.2 s ago reads 105.0; once the update is 0.4 s old it reads
  // 100.0 again and `running` turns false.
  const double carried = moving ? live.pos + age * live.fps : live.pos;
  snapshot.frame = floor_to_frame(carried);
  // NaN and negative positions become 0 here as in floor_to_frame, so `pos` and `frame` agree.
  snapshot.pos = std::isnan(carried) ? 0.0 : std::max(carried, 0.0);
  snapshot.fps = std::max<uint64_t>(live.fps, 1);
  snapshot.running = moving;
  snapshot.drop = live.drop;
  snapshot.folder = live.folder;
  snapshot.off = live.offset;
  return snapshot;
}

ClockSnapshot internal_snapshot(const ClockReading& reading, ClockInstant now) {
  ClockSnapshot snapshot;
  snapshot.frame = static_cast<int64_t>(std::min<uint64_t>(reading.position, INT64_MAX));
  snapshot.fps = reading.fps;
  snapshot.running = reading.running;
  const auto position = static_cast<double>(reading.position);
  snapshot.pos = position;
  const std::optional<ClockAnchor>& anchor = reading.anchor;
  if (reading.running && anchor && anchor->instant) {
    // The transport words and the anchor are read apart and may come from neighbouring
    // frames; the clamp keeps the answer inside the published frame either way.
    const FrameCount since = frames_in(now - *anchor->instant, anchor->fps);
    // With the anchor at frame 100 and 25 fps, 0.5 s later gives 112.5.
    const double interpolated =
        static_cast<double>(add_saturating(anchor->frame, since.frames)) + since.fraction;
    // If 111 is still the published frame, that 112.5 is cut to 111.999; a value below the
    // published frame is raised to it.
    snapshot.pos = std::min(position + kMaxSubframe, std::max(position, interpolated));
  }
  return snapshot;
}

}  // namespace

ClockReading read_clock(const TransportState& transport_state, const ClockAnchorCell& anchor) {
  ClockReading reading;
  reading.ltc_reader = ltc_reader_slot().registered();
  if (reading.ltc_reader) reading.ltc = ltc_live();
  reading.position = transport_state.position.load();
  reading.fps = transport_state.fps.load();
  reading.running = transport_state.running.load();
  if (!reading.ltc_reader && reading.running) reading.anchor = anchor.load();
  return reading;
}

ClockSnapshot make_clock_snapshot(const ClockReading& reading, ClockInstant now) {
  return reading.ltc_reader ? ltc_snapshot(reading, now) : internal_snapshot(reading, now);
}

ClockSnapshot clock_snapshot() {
  ClockReading reading = read_clock();
  // The instant is taken after the reading, so the time spent copying counts towards the age of
  // what was copied.
  return make_clock_snapshot(reading, std::chrono::steady_clock::now());
}

std::string clock_status_json(const ClockSnapshot& snapshot) {
  std::string out;
  JsonObj obj(out);
  json_field_i64(obj, "frame", snapshot.frame);
  char pos[48];
  // printf would write an infinity or NaN as a word, which is not a JSON number.
  const double finite_pos = std::isfinite(snapshot.pos) ? snapshot.pos : 0.0;
  std::snprintf(pos, sizeof pos, "%.3f", finite_pos);
  json_field_raw(obj, "pos", pos);
  json_field_u64(obj, "fps", snapshot.fps);
  json_field_bool(obj, "running", snapshot.running);
  json_field_str(obj, "src", snapshot.src);
  // Absent optional values leave their key out instead of writing null.
  if (snapshot.off) json_field_i64(obj, "off", *snapshot.off);
  if (snapshot.folder) json_field_str(obj, "folder", *snapshot.folder);
  if (snapshot.drop) json_field_bool(obj, "drop", true);
  json_struct_end(obj);
  return out;
}

std::string timecode_tick_json(uint64_t position, uint64_t fps, bool running) {
  std::string out;
  out.reserve(128);
  write_timecode_tick_json(out, position, fps, running);
  return out;
}

// Position 93784 at 25 fps is 3751 seconds and 9 frames, written as 1 h, 2 min, 31 s, frame 9.
void write_timecode_tick_json(std::string& out, uint64_t position, uint64_t fps, bool running) {
  // A rate of 0 divides as 1, while the "fps" field still reports 0.
  const uint64_t per_second = std::max<uint64_t>(fps, 1);
  const uint64_t seconds = position / per_second;
  // Values too large for 32 bits stay at the maximum instead of wrapping to a small, plausible
  // number.
  auto u32 = [](uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
  };
  JsonObj obj(out);
  {
    std::string& tc = obj.member("timecode");
    JsonObj inner(tc);
    json_field_u32(inner, "hours", u32(seconds / 3600));
    json_field_u32(inner, "minutes", u32((seconds / 60) % 60));
    json_field_u32(inner, "seconds", u32(seconds % 60));
    json_field_u32(inner, "frames", u32(position % per_second));
    json_field_u32(inner, "fps", u32(fps));
    json_struct_end(inner);
  }
  json_field_u64(obj, "total_frames", position);
  json_field_bool(obj, "running", running);
  json_struct_end(obj);
}

// The three loads are separate, so a change between them can pair an old rate with a new position.
void emit_timecode_tick(const TransportState& transport_state) {
  const uint64_t fps = transport_state.fps.load();
  const uint64_t position = transport_state.position.load();
  const bool running = transport_state.running.load();
  emit_event("timecode-tick", timecode_tick_json(position, fps, running));
}

}  // namespace orv
