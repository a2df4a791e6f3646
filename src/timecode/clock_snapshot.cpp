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

double seconds_between(ClockInstant from, ClockInstant to) {
  if (to <= from) return 0.0;
  return std::chrono::duration<double>(to - from).count();
}

int64_t floor_to_frame(double m) {
  if (std::isnan(m) || m <= 0.0) return 0;
  const double f = std::floor(m);
  if (f >= 9.2233720368547758e18) return INT64_MAX;
  return static_cast<int64_t>(f);
}

ClockSnapshot ltc_snapshot(const ClockReading& r, ClockInstant now) {
  ClockSnapshot s;
  s.src = "ltc";
  if (!r.ltc) {
    // A reader that has not accepted a frame yet: the clock's place, standing still.
    s.frame = static_cast<int64_t>(std::min<uint64_t>(r.position, INT64_MAX));
    s.pos = static_cast<double>(r.position);
    s.fps = r.fps;
    return s;
  }
  const LtcLive& live = *r.ltc;
  const double age = seconds_between(live.updated_at, now);
  const bool moving = live.running && age < kLtcCarrySeconds;
  const double m = moving ? live.pos + age * live.fps : live.pos;
  s.frame = floor_to_frame(m);
  s.pos = std::isnan(m) ? 0.0 : std::max(m, 0.0);
  s.fps = std::max<uint64_t>(live.fps, 1);
  s.running = moving;
  s.drop = live.drop;
  s.folder = live.folder;
  s.off = live.offset;
  return s;
}

ClockSnapshot internal_snapshot(const ClockReading& r, ClockInstant now) {
  ClockSnapshot s;
  s.frame = static_cast<int64_t>(std::min<uint64_t>(r.position, INT64_MAX));
  s.fps = r.fps;
  s.running = r.running;
  const auto position = static_cast<double>(r.position);
  s.pos = position;
  if (r.running && r.anchor && r.anchor->instant) {
    // The transport words and the anchor are read apart and may come from neighbouring
    // frames; the clamp keeps the answer inside the published frame either way.
    const FrameCount since = frames_in(now - *r.anchor->instant, r.anchor->fps);
    const double interpolated =
        static_cast<double>(add_saturating(r.anchor->frame, since.frames)) + since.fraction;
    s.pos = std::min(position + kMaxSubframe, std::max(position, interpolated));
  }
  return s;
}

}  // namespace

ClockReading read_clock(const TransportState& t, const ClockAnchorCell& anchor) {
  ClockReading r;
  r.ltc_reader = ltc_reader_slot().registered();
  if (r.ltc_reader) r.ltc = ltc_live();
  r.position = t.position.load();
  r.fps = t.fps.load();
  r.running = t.running.load();
  if (!r.ltc_reader && r.running) r.anchor = anchor.load();
  return r;
}

ClockSnapshot make_clock_snapshot(const ClockReading& reading, ClockInstant now) {
  return reading.ltc_reader ? ltc_snapshot(reading, now) : internal_snapshot(reading, now);
}

ClockSnapshot clock_snapshot() {
  ClockReading reading = read_clock();
  return make_clock_snapshot(reading, std::chrono::steady_clock::now());
}

std::string clock_status_json(const ClockSnapshot& s) {
  std::string out;
  JsonObj obj(out);
  json_field_i64(obj, "frame", s.frame);
  char pos[48];
  double p = std::isfinite(s.pos) ? s.pos : 0.0;
  std::snprintf(pos, sizeof pos, "%.3f", p);
  json_field_raw(obj, "pos", pos);
  json_field_u64(obj, "fps", s.fps);
  json_field_bool(obj, "running", s.running);
  json_field_str(obj, "src", s.src);
  if (s.off) json_field_i64(obj, "off", *s.off);
  if (s.folder) json_field_str(obj, "folder", *s.folder);
  if (s.drop) json_field_bool(obj, "drop", true);
  json_struct_end(obj);
  return out;
}

std::string timecode_tick_json(uint64_t position, uint64_t fps, bool running) {
  const uint64_t per_second = std::max<uint64_t>(fps, 1);
  const uint64_t seconds = position / per_second;
  auto u32 = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
  std::string out;
  out.reserve(128);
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
  return out;
}

void emit_timecode_tick(const TransportState& t) {
  const uint64_t fps = t.fps.load();
  const uint64_t position = t.position.load();
  const bool running = t.running.load();
  emit_event("timecode-tick", timecode_tick_json(position, fps, running));
}

}  // namespace orv
