// The songs of the show, heard in step with the internal clock on the output the operator chose.
//
// The page says which music clips exist and which folder the clock plays; the player decodes
// each song once (GStreamer, on a thread of its own, into a file-backed cache), and the output
// thread places every clip of that folder by the clock's own anchor for each buffer it writes.
// A clip sounds while the running internal clock is over it; nothing sounds while the clock
// stands or LTC is read. The clock thread is never called: the output only reads the clock's
// anchor, as every other reader does.
//
// Threads: "music-play" (the worker: songs, plans, the output's connection, read-ahead,
// events), "music-decode" (one song at a time) and libpulse's output thread. They start with
// the first command and end with stop_music_player.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "music_play/music_place.h"

namespace orv {

template <>
struct RecordTraits<MusicClip> {
  static const RecordDesc<MusicClip>& desc();
};

// The music clips of every folder and the folder the clock plays (the playing folder, else the
// active one; none: nothing plays).
void music_set_clips(std::optional<std::string> folder, std::vector<MusicClip> clips);

// The output the operator chose, by the name the device lists show; empty or unknown: the
// sound server's default.
void music_set_output(std::string name);

// {"now_ns":..,"clock":{..},"folder":..,"output":{..},"songs":[..],"faults":[..],
//  "placed":{"sample":..,"at_ns":..}|null}: the monotonic instant of the reading
// (CLOCK_MONOTONIC nanoseconds), the clock then, the output, every song's decoding, and the
// folder sample the output's last buffer began with and when it expected it heard.
std::string music_status_json();

// The input that carries the songs as they sound, the monitor of the sink they play on, by the
// name the input lists show; nothing while no output is open.
std::optional<std::string> music_output_monitor();

// The internal clock has just stopped: what the songs' stream has queued is dropped now, not at
// the output's next request, so that a stop or a pause is silent at once.
void music_clock_stopped();

// Ends the player's threads and closes the output; a later command starts them again.
void stop_music_player();

}  // namespace orv
