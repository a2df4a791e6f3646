// Which input the LTC reader reads, against the one the operator asked for, and when it looks
// again. An input that is not there when the reader starts (unplugged, or a sound server that
// removed it for a moment) leaves the reader on the default input; an input that goes while it
// is read leaves a sound server free to move the capture to its default. Either way the reader
// looks for the asked input until it is back and then reads it again, and it never reads the
// monitor of this program's own song output in its place: the songs stand still while LTC is
// read, so that input carries no timecode, only the show's own sound.
//
// The rules are pure, with time passed in; the reader's watcher thread does the looking and
// the opening (ltc_reader.cpp).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace orv {

using LtcWatchClock = std::chrono::steady_clock;

// What the reader reads, or would read.
struct LtcInput {
  std::optional<std::string> device;  // the input's name; none: nothing is read
  bool asked = true;                  // it is the input asked for
  bool own_output = false;            // nothing is read because the only other input is the
                                      // monitor of this program's own song output
  bool operator==(const LtcInput&) const = default;
};

// What a look at the devices found: the asked input when listed, else the default input (none
// when there is no default). `own_monitor` names the monitor of the song output, when songs play.
LtcInput ltc_input_target(const std::optional<std::string>& asked_found,
                          const std::optional<std::string>& default_input,
                          const std::optional<std::string>& own_monitor);

// Whether the reader leaves `reading` for `target`: for the asked input as soon as it is there;
// away from the asked input when it is no longer listed; from nothing to a default input that
// came; from a default input that went or became the song output's monitor. A default input
// that is read and still there is kept while the asked one is away, whatever the default is now.
bool ltc_input_should_move(const LtcInput& reading, const LtcInput& target, bool reading_listed,
                           const std::optional<std::string>& own_monitor);

// When the watcher looks: often while the asked input is not read, so that it is read again
// soon after it is back; seldom while it is, only to notice it going.
class LtcInputWatch {
 public:
  static constexpr std::chrono::milliseconds kAwayEvery{300};
  static constexpr std::chrono::milliseconds kHomeEvery{1000};

  LtcInputWatch(LtcInput reading, LtcWatchClock::time_point now);

  const LtcInput& reading() const { return reading_; }
  LtcWatchClock::time_point next_look() const { return next_; }
  bool due(LtcWatchClock::time_point now) const { return now >= next_; }

  // A look at `now` found `target`; the input read is (not) still listed. What to open when the
  // reader should move (nothing: stay), which the caller reports back with opened() or failed().
  std::optional<LtcInput> look(LtcWatchClock::time_point now, const LtcInput& target,
                               bool reading_listed, const std::optional<std::string>& own_monitor);
  void opened(const LtcInput& now_reading, LtcWatchClock::time_point now);
  // The input could not be opened: the reader stays, and the next look tries again soon.
  void failed(LtcWatchClock::time_point now);

 private:
  void schedule(LtcWatchClock::time_point now);

  LtcInput reading_;
  LtcWatchClock::time_point next_;
};

}  // namespace orv
