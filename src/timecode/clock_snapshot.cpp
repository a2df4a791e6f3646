#include "timecode/clock_snapshot.h"

#include <cmath>
#include <cstdio>

#include "main/json_write.h"

namespace orv {

ClockSnapshot clock_snapshot() {
  // The internal clock and the LTC reader are not running in this build: a stopped clock at
  // frame 0 and 30 fps.
  return ClockSnapshot{};
}

std::string clock_status_json(const ClockSnapshot& s) {
  std::string out;
  JsonObj obj(out);
  json_field_i64(obj, "frame", s.frame);
  char pos[48];
  double p = std::isfinite(s.pos) ? s.pos : 0.0;
  std::snprintf(pos, sizeof pos, "%.3f", p);
  json_field_raw(obj, "pos", pos);
  json_field_u32(obj, "fps", s.fps);
  json_field_bool(obj, "running", s.running);
  json_field_str(obj, "src", s.src);
  if (s.folder_offset) json_field_i64(obj, "off", *s.folder_offset);
  if (s.folder) json_field_str(obj, "folder", *s.folder);
  if (s.drop) json_field_bool(obj, "drop", true);
  json_struct_end(obj);
  return out;
}

}  // namespace orv
