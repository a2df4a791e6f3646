/*
 * Keeps the process-wide LTC state in function-local statics, built on first use; the live value
 * is replaced and copied under one mutex, so no caller sees it half written.
 */
#include "ltc_decode/ltc_live.h"

namespace orv {
namespace {

struct LiveCell {
  std::mutex mutex;
  std::optional<LtcLive> value;
};

LiveCell& live_cell() {
  static LiveCell cell;
  return cell;
}

}  // namespace

void publish_ltc_live(std::optional<LtcLive> value) {
  LiveCell& cell = live_cell();
  std::lock_guard lock(cell.mutex);
  cell.value = std::move(value);
}

std::optional<LtcLive> ltc_live() {
  LiveCell& cell = live_cell();
  std::lock_guard lock(cell.mutex);
  return cell.value;
}

LtcReaderSlot& ltc_reader_slot() {
  static LtcReaderSlot slot;
  return slot;
}

std::atomic<bool>& ltc_signal_present() {
  static std::atomic<bool> present{false};
  return present;
}

LtcReaderStatus ltc_reader_status() {
  // Two separate reads, so the pair is not one snapshot.
  return {ltc_reader_slot().registered(), ltc_signal_present().load()};
}

}  // namespace orv
