// The live LTC state that every consumer of LTC time reads: the position the LTC reader last
// published, and whether a reader is registered at all. The reader thread is the only writer;
// until it exists no reader is ever registered and the live value stays absent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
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

// Replaces the live value (absent clears it).
void publish_ltc_live(std::optional<LtcLive> value);
// A copy of the live value; absent while no reader has accepted a frame.
std::optional<LtcLive> ltc_live();

// One reader run's stop flag: raised once, never lowered.
struct LtcStopFlag {
  std::atomic<bool> raised{false};
};

// The running reader's stop flag; its presence means a reader is registered.
class LtcReaderSlot {
 public:
  bool registered() const {
    std::lock_guard lock(mutex_);
    return flag_ != nullptr;
  }
  void store(std::shared_ptr<LtcStopFlag> flag) {
    std::lock_guard lock(mutex_);
    flag_ = std::move(flag);
  }
  std::shared_ptr<LtcStopFlag> take() {
    std::lock_guard lock(mutex_);
    return std::move(flag_);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<LtcStopFlag> flag_;
};

LtcReaderSlot& ltc_reader_slot();
// Timecode is being received right now.
std::atomic<bool>& ltc_signal_present();

struct LtcReaderStatus {
  bool running = false;  // a reader is registered
  bool signal = false;   // and it receives timecode
};
LtcReaderStatus ltc_reader_status();

}  // namespace orv
