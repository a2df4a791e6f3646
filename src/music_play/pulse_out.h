// The songs' way to the sound server: one PulseAudio playback stream, fed on libpulse's own
// thread by a renderer that places every buffer by the clock. The stream stays open while the
// show has songs, writing silence while the clock stands, so a start never waits for a stream
// to open; a stop, a start or a jump drops what is queued, so that it is heard at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "music_play/music_mix.h"

namespace orv {

// A sink of the server: its name, its description (the name the device lists show), whether
// it is the server's default, and the description of its monitor (the input that carries what
// it plays, as the input lists show it; empty when the server names none).
struct MusicSink {
  std::string name;
  std::string description;
  bool is_default = false;
  std::string monitor;
};

// What the output reports.
struct MusicOutputInfo {
  bool open = false;
  std::string sink;         // the sink the stream plays on
  int64_t latency_us = 0;   // the last latency the stream read back; below 0 the writer is late
  uint64_t underflows = 0;  // times the server ran out of samples
};

class PulseOutput {
 public:
  // `renderer` outlives the output. `changed` is called (on the output thread) when the server's
  // sinks change or the stream fails.
  PulseOutput(MusicRenderer& renderer, std::function<void()> changed);
  ~PulseOutput();
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  // Connects to the server (PULSE_SERVER, else the user's); never starts one.
  Status connect();
  // The server's sinks; fails when the server is gone.
  Result<std::vector<MusicSink>> sinks();
  // Starts the stream on `sink` (none: the server's default).
  Status start(const std::optional<std::string>& sink);
  // Moves the playing stream to another sink.
  Status move_to(const std::string& sink);
  // Looks at the clock now rather than at the server's next request: a clock that stopped while
  // songs sounded has what the stream queued dropped at once.
  void follow_clock_now();
  // The stream or the connection failed (the server ended, the sink was removed with no other
  // to take the stream): the owner closes and opens again.
  bool failed() const { return failed_.load(); }
  MusicOutputInfo info() const;

  struct Impl;

 private:
  std::atomic<bool> failed_{false};
  std::unique_ptr<Impl> impl_;
};

// One timing report of the songs' stream, as the sound server took it: the stream's write index
// (bytes, counting every write made since), the sink's read index then, what the sink held
// unplayed then, and how long ago that was.
struct StreamTiming {
  int64_t write_index = 0;
  int64_t read_index = 0;
  std::chrono::microseconds sink_latency{0};
  std::chrono::nanoseconds age{0};
};

// When the next sample written to the stream is heard: the sample at the read index was heard
// the sink's latency after the report, and each byte past it one byte's duration later. A
// writer that fell behind the read index places it in the past, where the server drops what it
// writes. (The stream's own latency reading stops at zero for a late writer, so a first buffer
// after a stall was placed as if heard at once, a stall's length later than it sounded.)
ClockInstant next_sample_heard_at(const StreamTiming& timing, ClockInstant now,
                                  int64_t bytes_per_second);

// Whether a timing report can place the songs: a sink that fell behind its own time reports a
// latency of zero, not how far behind it is, and a report whose request waited long for its
// answer may have been taken anywhere in that wait; either would place the songs off by as much
// (a sound server starved for 0.2 s put them 0.2 s early). A report from more than a few
// seconds away on the wall clock (which was set since) places nothing either.
bool report_can_place(std::chrono::microseconds sink_latency, std::chrono::microseconds transport,
                      std::chrono::nanoseconds age);

// The sink for the output the operator chose by name (as the device lists show it): the sink
// of that description or name, else the first whose description before " (" is part of the
// name; nothing when none is (the server's default then plays the songs).
std::optional<std::string> choose_music_sink(std::string_view chosen,
                                             const std::vector<MusicSink>& sinks);

}  // namespace orv
