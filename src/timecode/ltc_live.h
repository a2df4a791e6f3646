// The live LTC state that every consumer of LTC time reads: the position the LTC reader last
// published, whether a reader is registered, whether it receives timecode, the run numbers and
// the latency compensation.
//
// Each reader run has a session number. The values a run writes are tagged with it: a run may
// write only while it is the newest run, and its end clears only what it wrote itself, so an
// old reader winding down never clears or overwrites the state of a newer one.
//
// The record lives with the clock rather than with the LTC reader that writes it: the reader
// drives the cue engine and so sits above timecode, while the clock must read where LTC stands
// and whether a reader runs to answer what time it is and to stand back while one does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orv {

struct LtcLive {
  std::optional<std::string> folder;  // the schedule folder holding the position
  std::chrono::steady_clock::time_point updated_at;
  int64_t offset = 0;  // that folder's offset, project frames
  double pos = 0.0;    // position within the folder, compensated, fractional frames
  double comp = 0.0;   // the compensation contained in pos, frames
  uint32_t fps = 30;
  bool running = false;
  bool drop = false;
};

// Replaces the live value whoever wrote it (absent clears it): the stop of a reader.
void publish_ltc_live(std::optional<LtcLive> value);
// A reader run's write: dropped unless `session` is the newest run; an absent value clears
// only a value this run wrote.
void publish_ltc_live(uint64_t session, std::optional<LtcLive> value);
// Changes the value in place when this run wrote it; false when there was nothing to change.
bool update_ltc_live(uint64_t session, const std::function<void(LtcLive&)>& change);
// A copy of the live value; absent while no reader has accepted a frame.
std::optional<LtcLive> ltc_live();

// The uncompensated LTC show position at `at`, extrapolated at the run's fps, with that fps;
// nothing unless the live value is present and running.
struct LtcPositionNow {
  double position = 0.0;
  uint32_t fps = 0;
};
std::optional<LtcPositionNow> ltc_position_now(std::chrono::steady_clock::time_point at);

// One reader run's stop flag: raised once, never lowered. The run's thread marks it ended as
// its very last step, so that a new run can wait for the old one to be gone.
class LtcStopFlag {
 public:
  void raise() { raised_.store(true); }
  bool raised() const { return raised_.load(); }

  void mark_ended();
  // True when the run ended within `limit`.
  bool wait_ended(std::chrono::milliseconds limit);

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
};

// The running reader's stop flag; its presence means a reader is registered.
// Whether one is registered is also kept in an atomic, so that the clock thread asks on every
// frame without the lock.
class LtcReaderSlot {
 public:
  bool registered() const { return registered_.load(); }
  void store(std::shared_ptr<LtcStopFlag> flag) {
    std::lock_guard lock(mutex_);
    flag_ = std::move(flag);
    registered_.store(flag_ != nullptr);
  }
  std::shared_ptr<LtcStopFlag> take() {
    std::lock_guard lock(mutex_);
    registered_.store(false);
    return std::move(flag_);
  }
  // Empties the slot only when it still holds this flag; true when it did.
  bool take_if(const std::shared_ptr<LtcStopFlag>& flag) {
    std::lock_guard lock(mutex_);
    if (flag_ != flag) return false;
    flag_.reset();
    registered_.store(false);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<LtcStopFlag> flag_;
  std::atomic<bool> registered_{false};
};

LtcReaderSlot& ltc_reader_slot();

// Timecode is being received right now, by the run that set it.
bool ltc_signal_present();
// A run's own change of the flag: lowering it leaves a newer run's flag alone.
void set_ltc_signal(uint64_t session, bool present);
// The stop of a reader: down whoever raised it.
void clear_ltc_signal();

// Session numbers of reader runs: the first run is 1.
uint64_t next_ltc_session();
uint64_t newest_ltc_session();

// The latency compensation in microseconds, -5000000..5000000.
int64_t ltc_compensation_us();
// Stores milliseconds: not finite stores 0, else clamped to +-5000 ms and rounded to whole
// microseconds, halves away from zero.
void ltc_set_comp(double ms);

struct LtcReaderStatus {
  bool running = false;  // a reader is registered
  bool signal = false;   // and it receives timecode
};
LtcReaderStatus ltc_reader_status();

}  // namespace orv
