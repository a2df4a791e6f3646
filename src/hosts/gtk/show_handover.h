// The order in which a window made ahead of need is shown: its page loads hidden and starts only
// with its show, which hands it the state to draw its first picture from. Apart from GTK so that
// its rules can be tried on their own.
//
// A page draws nothing while its window is hidden, so its first picture can only come once the
// window is mapped; what can be done ahead is that its document already holds that picture when
// the map comes. So a page that waits for its show gets it first, and the window is mapped once
// the page has taken it (or after kMapWaitMs, when its web process is too slow to answer). A
// page that does not wait yet (still loading when the window is asked for) gets a window at
// once, and its show as soon as it says it waits.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace orv::gtk {

class ShowHandover {
 public:
  // The longest the window waits for its page to draw the show before it is mapped regardless
  // (a page whose web process does not answer). With a busy loop on each core of a loaded
  // machine the page took 0.3 to 1 s; past this the window appears rather than seem unanswered.
  static constexpr unsigned kMapWaitMs = 3000;

  struct Step {
    // The show to hand the page now, with the state it draws from ("null": none left).
    std::optional<std::string> show;
    // Map the window once the page has taken the show (or the wait ran out).
    bool map_after_show = false;
    // Map the window now.
    bool map_now = false;
  };

  // The page says it waits for its show (a document that loads again says so again).
  Step page_waits() {
    waiting_ = true;
    if (!revealed_) return {};
    return Step{take_state(), false, false};
  }

  // The window is asked for: its page is to be shown with `state`.
  Step reveal(std::string state) {
    revealed_ = true;
    state_ = std::move(state);
    if (!waiting_) return Step{std::nullopt, false, true};
    return Step{take_state(), true, false};
  }

  // A new document begins: it has not said it waits yet.
  void new_document() { waiting_ = false; }

  bool revealed() const { return revealed_; }

 private:
  // The state is handed over once: a later show (a document loaded again) draws from its own
  // polls.
  std::string take_state() {
    std::optional<std::string> state = std::exchange(state_, std::nullopt);
    return state ? std::move(*state) : std::string("null");
  }

  bool waiting_ = false;
  bool revealed_ = false;
  std::optional<std::string> state_;
};

}  // namespace orv::gtk
