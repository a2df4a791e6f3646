// When a mouse button must wait for keys typed before it, and when it may go on: the counting
// behind the window's key order keeper, apart from GTK so that its rules can be tried with time
// passed in. Times are microseconds of one monotonic clock.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orv::gtk {

class KeyGate {
 public:
  // The longest a button waits for keys. A key the page never gets as a key press (the web view
  // dropped it while a page loaded, say) would otherwise hold every later click: past this the
  // keys still missing are taken as never coming.
  static constexpr int64_t kMostWaitUs = 3'000'000;

  // A key press was handed to the web view.
  void key_sent() { ++sent_; }

  // A button press came while nothing waits: whether it must wait for keys handed over before it.
  bool press_waits(int64_t now_us) {
    if (seen_ >= sent_) return false;
    needed_ = sent_;
    waiting_since_ = now_us;
    waiting_ = true;
    return true;
  }

  // The page said how many trusted key presses it got; true when the waiting button may go on.
  bool page_counted(double count) {
    // The page's answer is a whole number; anything else (a page that replaced the counter) is
    // no answer.
    if (std::isfinite(count) && count >= 0 && count < 9.0e15)
      seen_ = std::max(seen_, static_cast<uint64_t>(count) + never_came_);
    return release_if(seen_ >= needed_);
  }

  // Asked while a button waits; true when the wait has run out. The keys still missing then
  // count as never coming, for later buttons too.
  bool ran_out(int64_t now_us) {
    if (!waiting_ || now_us - waiting_since_ < kMostWaitUs) return false;
    if (needed_ > seen_) never_came_ += needed_ - seen_;
    seen_ = std::max(seen_, needed_);
    return release_if(true);
  }

  // A new document counts from nothing: keys handed to the one before went there. Whatever
  // waited goes on.
  void new_document() {
    sent_ = seen_ = needed_ = never_came_ = 0;
    waiting_ = false;
  }

  bool waiting() const { return waiting_; }

 private:
  bool release_if(bool done) {
    if (!waiting_ || !done) return false;
    waiting_ = false;
    return true;
  }

  // Key presses handed to the web view since the document began, and the most the page has said
  // it got (with the keys taken as never coming).
  uint64_t sent_ = 0;
  uint64_t seen_ = 0;
  // What the page must have got before the waiting button goes on: the keys handed over before it.
  uint64_t needed_ = 0;
  uint64_t never_came_ = 0;
  int64_t waiting_since_ = 0;
  bool waiting_ = false;
};

}  // namespace orv::gtk
