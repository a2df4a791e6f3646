// When an input event must wait for events of the other kind handed to the web view before it,
// and when it may go on: the counting behind the window's key order keeper, apart from GTK so
// that its rules can be tried with time passed in. Times are microseconds of one monotonic clock.
//
// The web view hands keys to the page along one queue and mouse buttons along another, each
// event once the page has answered the one before: a key typed after a click could reach the
// page before the click, and a click after keys before the keys. So a key press waits until the
// page has every button press and release handed over before it, and a button press until the
// page has every key press handed over before it.
//
// The counts are exact when the keeper reports exactly what the page will get: each key press
// the display delivers and the web view hands to the page as a trusted keydown, less the ones an
// input method keeps, and the key presses the web view makes for the method's pre-edit and
// committed text; each press and release of the first three mouse buttons. The web view's
// second pass of a key the page left unhandled, on its way to the window, is not for the page
// and is never reported.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv::gtk {

enum class InputLane { keys = 0, buttons = 1 };

class KeyGate {
 public:
  // How long the page may go on answering without the events an event waits for before those
  // are taken as never coming: only an event the web view drops without giving it to the page
  // (one handed over while a page loads, say) leaves a count behind for good. A page that is
  // busy still takes the events, one by one, however slowly; and a page that does not answer at
  // all would not take a click either, so neither runs this out.
  static constexpr int64_t kMostStallUs = 3'000'000;

  // An event of `lane` was handed to the web view for the page.
  void sent(InputLane lane) { ++lane_of(lane).sent; }

  // The key press just reported as sent never reaches the page as one: an input method kept it.
  void key_kept() {
    Lane& keys = lane_of(InputLane::keys);
    if (keys.sent > keys.seen) --keys.sent;
  }

  // An event of `lane` came while nothing waits: whether it must wait for events of the other
  // lane handed over before it.
  bool must_wait(InputLane lane, int64_t now_us) {
    const InputLane other = lane == InputLane::keys ? InputLane::buttons : InputLane::keys;
    const Lane& them = lane_of(other);
    if (them.seen >= them.sent) return false;
    waiting_for_ = other;
    needed_ = them.sent;
    progress_at_ = now_us;
    waiting_ = true;
    return true;
  }

  // The page said, at `now_us`, how many trusted key presses and mouse button presses and
  // releases it got; true when the waiting event may go on: the page has what it waits for, or
  // has answered without any more of it for the stall limit (the rest count as never coming,
  // for later waits too).
  bool page_counted(double keys, double buttons, int64_t now_us) {
    const uint64_t before = lane_of(waiting_for_).seen;
    note_seen(InputLane::keys, keys);
    note_seen(InputLane::buttons, buttons);
    Lane& them = lane_of(waiting_for_);
    if (!waiting_) return false;
    if (them.seen >= needed_) return release();
    if (them.seen > before) progress_at_ = now_us;
    if (now_us - progress_at_ < kMostStallUs) return false;
    them.never_came += needed_ - them.seen;
    them.seen = needed_;
    return release();
  }

  // A new document counts from nothing: events handed to the one before went there. Whatever
  // waited goes on.
  void new_document() {
    lanes_ = {};
    needed_ = 0;
    waiting_ = false;
  }

  bool waiting() const { return waiting_; }

  // Events of `lane` taken as never coming since the document began.
  uint64_t never_came(InputLane lane) const { return lanes_[static_cast<int>(lane)].never_came; }

 private:
  struct Lane {
    // Events handed to the web view since the document began, and the most the page has said
    // it got (with the events taken as never coming).
    uint64_t sent = 0;
    uint64_t seen = 0;
    uint64_t never_came = 0;
  };

  Lane& lane_of(InputLane lane) { return lanes_[static_cast<int>(lane)]; }

  void note_seen(InputLane lane, double count) {
    // The page's answer is a whole number; anything else (a page that replaced the counter) is
    // no answer.
    if (!std::isfinite(count) || count < 0 || count >= 9.0e15) return;
    Lane& it = lane_of(lane);
    it.seen = std::max(it.seen, static_cast<uint64_t>(count) + it.never_came);
  }

  bool release() {
    waiting_ = false;
    return true;
  }

  std::array<Lane, 2> lanes_{};
  // What the page must have got of the other lane before the waiting event goes on: the events
  // handed over before it.
  InputLane waiting_for_ = InputLane::keys;
  uint64_t needed_ = 0;
  // When the page last showed more of what the waiting event needs (or the wait began).
  int64_t progress_at_ = 0;
  bool waiting_ = false;
};

// The key presses the page gets for what the web view's input method does. The web view shows
// pre-edit and committed text to the page through key presses of its own (keydown, key code
// 229), one for each change of the pre-edit text it shows and one for each commit that is not
// just the text of the key being filtered; and the key the method filtered reaches the page
// itself only when the method let it through, or all it did was commit that one character (a
// plain key through a simple method, which commits every key). A dead key, a compose sequence
// or a method that answers later keeps the key. This follows the web view's own bookkeeping of
// the pre-edit text, so that the keeper counts those presses as the page will.
class ImKeyMirror {
 public:
  // The web view has the method filter a key press.
  void filter_started() {
    filtering_ = true;
    preedit_changed_ = false;
    key_text_ = false;
  }

  // The filter answered: whether the key press itself goes on to the page.
  bool filter_ended(bool filtered) {
    filtering_ = false;
    return !filtered || (!preedit_changed_ && key_text_);
  }

  // The method's signals, each answering how many key presses the web view makes of it.
  int preedit_started() {
    note_change();
    preedit_.clear();
    return 0;
  }
  int preedit_changed(std::string_view text) {
    note_change();
    if (text == preedit_) return 0;
    preedit_ = text;
    return 1;
  }
  int preedit_finished() {
    note_change();
    const bool was_empty = preedit_.empty();
    preedit_.clear();
    return was_empty ? 0 : 1;
  }
  // `utf16_units`: the committed text's length as the page counts text.
  int committed(int utf16_units) {
    const bool preedit_was_empty = preedit_.empty();
    preedit_.clear();
    key_text_ = filtering_ && !preedit_changed_ && preedit_was_empty && utf16_units == 1;
    return key_text_ ? 0 : 1;
  }

  // A button press in the view or the view losing the focus cancels what the method showed,
  // without a key press.
  void composition_cancelled() { preedit_.clear(); }

 private:
  void note_change() {
    if (filtering_) preedit_changed_ = true;
  }

  std::string preedit_;
  bool filtering_ = false;
  bool preedit_changed_ = false;
  bool key_text_ = false;
};

}  // namespace orv::gtk
