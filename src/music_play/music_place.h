// Where each song is in the show: the arithmetic that turns the internal clock's anchor into a
// sample position, a music clip into the span of samples it sounds for, and the output's
// running read position into the next buffer's placement. Integer sample counts throughout, so
// that a long song is placed on the very sample the clock names however long it has played.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "timecode/transport.h"

namespace orv {

// The rate every song is decoded to and the output plays at.
inline constexpr uint32_t kMusicRate = 48000;

// A music clip as the page describes it: `start` and `dur` in frames of its folder, `offset` the
// seconds of the song skipped before the clip's first frame, `audio` the audio store id of the
// song (empty when the clip has none).
struct MusicClip {
  std::string id;
  std::string folder;
  std::string audio;
  int64_t start = 0;
  int64_t dur = 0;
  double offset = 0.0;
  std::string name;
  bool operator==(const MusicClip&) const = default;
};

// The running internal clock: `frame` of the folder began at `instant`, counting at `fps`.
struct ClockLine {
  int64_t frame = 0;
  ClockInstant instant;
  uint64_t fps = kDefaultClockFps;
};

// The first sample of `frame` at `fps` frames and `rate` samples a second: floor(frame × rate /
// fps). Negative frames give negative samples.
int64_t frame_to_sample(int64_t frame, uint64_t fps, uint32_t rate);

// The folder's position in samples at `at`: the sample of the clock's time then, floored.
// Before the anchor it lies before the anchor's frame, as the clock will have been there.
int64_t folder_sample_at(const ClockLine& line, ClockInstant at, uint32_t rate);

// The samples of the folder a clip sounds over, [begin, end), and the song sample heard at
// `begin`. A negative offset counts as none.
struct ClipSpan {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t song_at_begin = 0;
};
ClipSpan clip_span(const MusicClip& clip, uint64_t fps, uint32_t rate);

// The song sample under folder sample `folder_sample` of a clip, or nothing outside its span.
std::optional<int64_t> song_sample(const ClipSpan& span, int64_t folder_sample);

// How the output places its next buffer of `frames` samples, given where the previous buffer
// ended (`cursor`, none after a stop) and where the clock says this one must begin (`target`):
// the folder sample of its first output sample and how many folder samples the buffer covers.
// Within a dead band of the target the buffer simply follows the last one; a larger error is
// steered away by covering one sample in 500 more or fewer (a rate change of 0.2 %, which no
// ear hears on music); an error past the jump limit (a start, a seek, an output that fell
// behind) is not steered but jumped: the buffer begins on the target itself.
struct Steer {
  int64_t from = 0;
  int64_t covers = 0;
  bool jumped = false;
};
inline constexpr int64_t kSteerDeadBand = kMusicRate / 500;  // 2 ms
inline constexpr int64_t kSteerJump = kMusicRate / 25;       // 40 ms
inline constexpr int64_t kSteerShare = 500;
Steer steer(std::optional<int64_t> cursor, int64_t target, int64_t frames);

}  // namespace orv
