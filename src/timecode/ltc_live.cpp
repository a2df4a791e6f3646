/*
 * Keeps the process-wide LTC state in function-local statics: one mutex-guarded value tagged with
 * its writer's session, and atomics for the newest session number, the session holding the signal
 * and the compensation. Drawing a number from next_ltc_session already makes earlier runs stale,
 * before the new run has written anything. The value and the signal are separate reads, so
 * together they are not one snapshot.
 */
#include "timecode/ltc_live.h"

#include <algorithm>
#include <cmath>

namespace orv {
namespace {

struct LiveCell {
  std::mutex mutex;
  std::optional<LtcLive> value;
  uint64_t writer = 0;  // the session that wrote the value; 0 for none
};

LiveCell& live_cell() {
  static LiveCell cell;
  return cell;
}

std::atomic<uint64_t>& session_counter() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

// The session whose timecode is present; 0 while none is.
std::atomic<uint64_t>& signal_owner() {
  static std::atomic<uint64_t> owner{0};
  return owner;
}

std::atomic<int64_t>& compensation() {
  static std::atomic<int64_t> us{0};
  return us;
}

constexpr double kMaxCompMs = 5000.0;

}  // namespace

void publish_ltc_live(std::optional<LtcLive> value) {
  LiveCell& cell = live_cell();
  std::lock_guard lock(cell.mutex);
  cell.value = std::move(value);
  // Session numbers start at 1, so 0 matches no run: update_ltc_live returns false until a run
  // publishes again.
  cell.writer = 0;
}

void publish_ltc_live(uint64_t session, std::optional<LtcLive> value) {
  LiveCell& cell = live_cell();
  std::lock_guard lock(cell.mutex);
  if (!value) {
    // A clear is checked against the writer, not the newest session. If run 1 wrote and run 2 has
    // only drawn its number, run 1 can still remove its value; once run 2 has written, the same
    // call does nothing.
    if (cell.writer == session) {
      cell.value.reset();
      cell.writer = 0;
    }
    return;
  }
  if (session != session_counter().load()) return;
  cell.value = std::move(value);
  cell.writer = session;
}

bool update_ltc_live(uint64_t session, const std::function<void(LtcLive&)>& change) {
  LiveCell& cell = live_cell();
  std::lock_guard lock(cell.mutex);
  if (!cell.value || cell.writer != session) return false;
  // The callback runs with the cell's mutex held, so it must not call ltc_live or a publish
  // function, which lock the same non-recursive mutex.
  change(*cell.value);
  return true;
}

std::optional<LtcLive> ltc_live() {
  LiveCell& cell = live_cell();
  std::lock_guard lock(cell.mutex);
  return cell.value;
}

std::optional<LtcPositionNow> ltc_position_now(std::chrono::steady_clock::time_point at) {
  std::optional<LtcLive> live = ltc_live();
  if (!live || !live->running) return std::nullopt;
  const double dt = std::chrono::duration<double>(at - live->updated_at).count();
  // With offset 1000, pos 52, comp 2, fps 25 and 0.2 s since the update, this gives 1000 + 52 - 2
  // + 5 = 1055. An `at` before updated_at extrapolates backwards.
  return LtcPositionNow{static_cast<double>(live->offset) + live->pos - live->comp + live->fps * dt,
                        live->fps};
}

void LtcStopFlag::mark_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ended_cv_.notify_all();
}

bool LtcStopFlag::wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so a run that has already ended returns true at once,
  // and a spurious wake-up does not count as the end.
  return ended_cv_.wait_for(lock, limit, [this] { return ended_; });
}

LtcReaderSlot& ltc_reader_slot() {
  static LtcReaderSlot slot;
  return slot;
}

bool ltc_signal_present() {
  return signal_owner().load() != 0;
}

void set_ltc_signal(uint64_t session, bool present) {
  if (present) {
    if (session == session_counter().load()) signal_owner().store(session);
    return;
  }
  uint64_t expected = session;
  // Compare and clear are one atomic step; a separate load and store could wipe a newer session
  // stored in between.
  signal_owner().compare_exchange_strong(expected, 0);
}

void clear_ltc_signal() {
  signal_owner().store(0);
}

uint64_t next_ltc_session() {
  return session_counter().fetch_add(1) + 1;
}

uint64_t newest_ltc_session() {
  return session_counter().load();
}

int64_t ltc_compensation_us() {
  return compensation().load();
}

void ltc_set_comp(double ms) {
  int64_t us = 0;
  // NaN would pass through the clamp, and converting it to an integer is undefined. A finite
  // 12.3456 ms becomes 12346 us.
  if (std::isfinite(ms)) {
    // Within +-5000 ms the product stays far inside the 64-bit range.
    us = static_cast<int64_t>(std::round(std::clamp(ms, -kMaxCompMs, kMaxCompMs) * 1000.0));
  }
  compensation().store(us);
}

LtcReaderStatus ltc_reader_status() {
  // A stopped reader may still be finishing the frame it was decoding and raise the signal once
  // more before it ends; without a reader registered there is no signal to report.
  const bool running = ltc_reader_slot().registered();
  return {running, running && ltc_signal_present()};
}

}  // namespace orv
