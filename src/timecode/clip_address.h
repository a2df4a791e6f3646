// The OSC addresses and messages through which the engine drives a Resolume clip of a follow
// item, the clip's normalised position for each of Resolume's play modes, and the window rules
// of a follow item. Pure functions: nothing here keeps state or sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cue_sched/schedule.h"

namespace orv {

// fps when positive, else 25.
double effective_fps(const SchedFollow& item);

// The clip address as sent: the base without trailing slashes (letter case kept), else
// "/composition/layers/<layer>/clips/<clip>".
std::string clip_address(const SchedFollow& item);
// The clip address lower-cased: the key of every clip-state map and of the queries.
std::string clip_base_address(const SchedFollow& item);
// The path cut before its last "/clips/" (the whole path when there is none).
std::string layer_of_clip_path(std::string_view path);
std::string clip_layer_address(const SchedFollow& item);

// One message per target to the clip address + "/transport/position" + suffix.
std::vector<SchedMsg> transport_position_msgs(const SchedFollow& item, std::string_view suffix,
                                              const OscArg& arg);
// The normalised 0..1 position of the clip `seconds` after it started.
float clip_position(const SchedFollow& item, double seconds);
std::vector<SchedMsg> clip_position_msgs(const SchedFollow& item, double seconds);
std::vector<SchedMsg> clip_connect_msgs(const SchedFollow& item);
std::vector<SchedMsg> play_direction_msgs(const SchedFollow& item, bool play, int64_t frame);
std::vector<SchedMsg> follow_park_msgs(const SchedFollow& item, bool with_position);
std::vector<SchedMsg> follow_position_at_msgs(const SchedFollow& item, bool with_position,
                                              int64_t frame);
std::vector<SchedMsg> clip_connected_query_msgs(const SchedFollow& item);

// Seconds since the item started at frame F: max(F - frame, 0) / fps' + 0.001.
double clip_seconds_at(const SchedFollow& item, int64_t frame);

int64_t window_length(const SchedFollow& item);
int64_t follow_end_frame(const SchedFollow& item);  // the first frame after the window
int64_t tail_frames(const SchedFollow& item);
bool follow_near_end(const SchedFollow& item, int64_t frame);

}  // namespace orv
