/*
 * Decides which input the reader should be on and when to look again, touching neither device nor
 * clock. A look sets the next time, then compares the target with the stored reading. Only
 * opened() changes that reading, so a move that failed to open is proposed again.
 */
#include "ltc_decode/ltc_input_watch.h"

namespace orv {

LtcInput ltc_input_target(const std::optional<std::string>& asked_found,
                          const std::optional<std::string>& default_input,
                          const std::optional<std::string>& own_monitor) {
  if (asked_found) return LtcInput{asked_found, true, false};
  if (default_input && own_monitor && *default_input == *own_monitor) {
    return LtcInput{std::nullopt, false, true};
  }
  return LtcInput{default_input, false, false};
}

bool ltc_input_should_move(const LtcInput& reading, const LtcInput& target, bool reading_listed,
                           const std::optional<std::string>& own_monitor) {
  // Stays when the asked input is already read under the same name, even if reading_listed is
  // false.
  if (target.asked) return !(reading.asked && reading.device == target.device);
  // The asked input is not listed.
  if (reading.asked) return true;
  // Must precede the dereference below; from nothing, only a target with a device is a move.
  if (!reading.device) return target.device.has_value();
  if (!reading_listed) return true;
  return own_monitor && *reading.device == *own_monitor;
}

LtcInputWatch::LtcInputWatch(LtcInput reading, LtcWatchClock::time_point now)
    : reading_(std::move(reading)) {
  schedule(now);
}

std::optional<LtcInput> LtcInputWatch::look(LtcWatchClock::time_point now, const LtcInput& target,
                                            bool reading_listed,
                                            const std::optional<std::string>& own_monitor) {
  schedule(now);
  if (!ltc_input_should_move(reading_, target, reading_listed, own_monitor)) return std::nullopt;
  return target;
}

void LtcInputWatch::opened(const LtcInput& now_reading, LtcWatchClock::time_point now) {
  // Stored before schedule(), which picks 1000 or 300 ms from it.
  reading_ = now_reading;
  schedule(now);
}

void LtcInputWatch::failed(LtcWatchClock::time_point now) {
  // Takes 300 ms even while the asked input is read.
  next_ = now + kAwayEvery;
}

void LtcInputWatch::schedule(LtcWatchClock::time_point now) {
  next_ = now + (reading_.asked ? kHomeEvery : kAwayEvery);
}

}  // namespace orv
