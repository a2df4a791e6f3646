/*
 * Turns a followed clip into OSC messages and works out how many frames its window lasts. The
 * message builders end in one helper that makes a message for each target; they return the
 * messages in sending order and send nothing themselves. Frames become seconds and then a position
 * from 0 to 1, with one fallback frame rate used throughout. Nothing is stored between calls.
 */
#include "timecode/clip_address.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/saturating.h"
#include "base/text.h"

namespace orv {
namespace {

constexpr std::string_view kPosition = "/transport/position";
constexpr std::string_view kPlayDirection = "/behaviour/playdirection";

// Float to frames: saturating at the 64-bit limits, NaN as 0.
int64_t saturating_frames(double value) {
  // NaN is caught first because it compares false with both limits and must not reach the cast.
  if (std::isnan(value)) return 0;
  if (value > 9.223372036854775e18) return std::numeric_limits<int64_t>::max();
  if (value < -9.223372036854775e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

std::vector<SchedMsg> per_target(const SchedFollow& item, const std::string& address,
                                 const OscArg& arg) {
  std::vector<SchedMsg> msgs;
  msgs.reserve(item.targets.size());
  for (const Target& target : item.targets) {
    msgs.push_back(SchedMsg{target.host, target.port, address, {arg}});
  }
  return msgs;
}

void append(std::vector<SchedMsg>& to, std::vector<SchedMsg> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

std::vector<SchedMsg> direction_msgs(const SchedFollow& item, int32_t value) {
  return transport_position_msgs(item, kPlayDirection, OscArg::Int(value));
}

}  // namespace

// A rate of zero, a negative one or NaN counts as 25, so divisions by the result never divide by
// zero.
double effective_fps(const SchedFollow& item) {
  return item.fps > 0 ? item.fps : 25.0;
}

// A given base wins over the layer and clip numbers and loses its trailing slashes: "/a/b//"
// becomes "/a/b". Otherwise layer 2 and clip 3 give "/composition/layers/2/clips/3".
std::string clip_address(const SchedFollow& item) {
  if (!item.base.empty()) {
    std::string_view base = item.base;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
  }
  return "/composition/layers/" + std::to_string(item.layer) + "/clips/" +
         std::to_string(item.clip);
}

std::string clip_base_address(const SchedFollow& item) {
  std::string address = clip_address(item);
  ascii_lower_in_place(address);
  return address;
}

std::string layer_of_clip_path(std::string_view path) {
  // Searches for lower case, so a path has to be lowered first, as clip_layer_address does. A path
  // without the part is returned whole.
  size_t cut = path.rfind("/clips/");
  return std::string(cut == std::string_view::npos ? path : path.substr(0, cut));
}

std::string clip_layer_address(const SchedFollow& item) {
  return layer_of_clip_path(clip_base_address(item));
}

// The suffix follows the position address: empty for the position itself, or the play direction's
// tail.
std::vector<SchedMsg> transport_position_msgs(const SchedFollow& item, std::string_view suffix,
                                              const OscArg& arg) {
  std::string address = clip_address(item);
  address += kPosition;
  address += suffix;
  return per_target(item, address, arg);
}

float clip_position(const SchedFollow& item, double seconds) {
  double fps = effective_fps(item);
  // A known length in seconds comes first; otherwise 50 frames at 25 fps make 2 s, and a duration
  // below one frame counts as one.
  double length =
      item.secs > 0 ? item.secs : static_cast<double>(std::max<int64_t>(item.dur, 1)) / fps;
  if (!(length > 0)) return 0.0f;
  const double elapsed = seconds > 0 ? seconds : 0.0;
  double position;
  if (item.mode == "bounce") {
    // Folds the time into a trip there and back: with a length of 2 s, 3 s is 1 s before the
    // trip's end and gives 0.5.
    const double into_round_trip = std::fmod(elapsed, 2 * length);
    position =
        (into_round_trip <= length ? into_round_trip : 2 * length - into_round_trip) / length;
  } else if (item.mode == "once" || item.mode == "hold") {
    // Runs past 1 after the end, and the clamp below then holds it on the last instant.
    position = elapsed / length;
  } else if (elapsed < length) {
    position = elapsed / length;
  } else {
    // Any other mode repeats: 5 s into a clip of 2 s is 1 s into its third pass, so 0.5.
    const double into_pass = std::fmod(elapsed, length);
    // A remainder within a millionth of a frame of the end is the start of the next pass, not
    // the last instant of this one.
    position = fps * (length - into_pass) < 1e-6 ? 0.0 : into_pass / length;
  }
  return static_cast<float>(std::clamp(position, 0.0, 1.0));
}

std::vector<SchedMsg> clip_position_msgs(const SchedFollow& item, double seconds) {
  return transport_position_msgs(item, "", OscArg::Float(clip_position(item, seconds)));
}

std::vector<SchedMsg> clip_connect_msgs(const SchedFollow& item) {
  return per_target(item, clip_address(item) + "/connect", OscArg::Int(1));
}

double clip_seconds_at(const SchedFollow& item, int64_t frame) {
  // A frame before the clip's start counts as its start.
  double elapsed =
      frame > item.frame ? static_cast<double>(sub_saturating(frame, item.frame)) : 0.0;
  // The extra millisecond places the time just inside the frame instead of on its boundary: 50
  // frames in at 25 fps gives 2.001 s.
  return elapsed / effective_fps(item) + 0.001;
}

std::vector<SchedMsg> play_direction_msgs(const SchedFollow& item, bool play, int64_t frame) {
  // Direction 1 pauses and 2 plays. Random mode gets the bare pause even when `play` is set,
  // without a position.
  if (!play || item.mode == "random") return direction_msgs(item, 1);
  // Placed, played, paused and placed again: whatever Resolume did with the first position
  // while the clip was still playing, it ends paused on the position sent last.
  double seconds = clip_seconds_at(item, frame);
  std::vector<SchedMsg> msgs = clip_position_msgs(item, seconds);
  append(msgs, direction_msgs(item, 2));
  append(msgs, direction_msgs(item, 1));
  append(msgs, clip_position_msgs(item, seconds));
  return msgs;
}

std::vector<SchedMsg> follow_park_msgs(const SchedFollow& item, bool with_position) {
  std::vector<SchedMsg> msgs = direction_msgs(item, 1);
  if (with_position && item.mode != "random") {
    // The window's last frame, counted from 0: 50 frames at 25 fps park at 49 / 25 + 0.001 = 1.961
    // s. An empty window parks at its start.
    double last = static_cast<double>(std::max<int64_t>(window_length(item), 1) - 1);
    append(msgs, clip_position_msgs(item, last / effective_fps(item) + 0.001));
  }
  return msgs;
}

std::vector<SchedMsg> follow_position_at_msgs(const SchedFollow& item, bool with_position,
                                              int64_t frame) {
  if (!with_position) return {};
  return clip_position_msgs(item, clip_seconds_at(item, frame));
}

std::vector<SchedMsg> clip_connected_query_msgs(const SchedFollow& item) {
  return per_target(item, clip_base_address(item) + "/connected", OscArg::Str("?"));
}

// Can return zero or less when the duration does, so the callers that need a real span raise it to
// 1.
int64_t window_length(const SchedFollow& item) {
  if (item.piano) return item.dur;
  double fps = effective_fps(item);
  int64_t span;
  if (item.secs > 0) {
    // Rounds up so that a part of a frame still counts: 2.5 s at 25 fps is 63 frames.
    span = saturating_frames(std::ceil(fps * item.secs));
  } else if (item.exact) {
    span = 0;
  } else {
    span = saturating_frames(fps * 1800.0);  // thirty minutes when the length is unknown
  }
  return std::max(item.dur, span);
}

// The first frame after the window, held at the 64-bit limit instead of wrapping round.
int64_t follow_end_frame(const SchedFollow& item) {
  return add_saturating(item.frame, std::max<int64_t>(window_length(item), 1));
}

int64_t tail_frames(const SchedFollow& item) {
  if (!(item.fps > 0)) return 2;
  // Eight hundredths of a second, rounded up: 2 frames at 25 fps, 3 at 30 and 5 at 60. Without a
  // rate the result is 2, the same as for 25 fps.
  return std::max<int64_t>(1, saturating_frames(std::ceil(8.0 * item.fps / 100.0)));
}

bool follow_near_end(const SchedFollow& item, int64_t frame) {
  if (item.piano || item.mode == "once" || item.mode == "hold") return false;
  int64_t length = std::max<int64_t>(window_length(item), 1);
  int64_t end = add_saturating(item.frame, length);
  int64_t tail = tail_frames(item);
  // A window needs more than four tails to have a near end. The division is tested first, so the
  // multiplication after it cannot overflow.
  if (tail > length / 4 || length <= 4 * tail) return false;
  // For a start at 100, 50 frames and a tail of 2, this holds for frames 148 and 149.
  return end - tail <= frame && frame < end;
}

}  // namespace orv
