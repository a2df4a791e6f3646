// The window's key order keeper: a click waits for the keys typed before it and a key for the
// clicks made before it, never longer than the bound, so an event the page never gets cannot
// hold every later one; a key the input method keeps is not waited for at all.
#include "hosts/gtk/key_gate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orv::gtk {
namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr auto kKeys = InputLane::keys;
constexpr auto kButtons = InputLane::buttons;

TEST(KeyGate, APressWaitsOnlyForTheKeysHandedOverBeforeIt) {
  KeyGate gate;
  EXPECT_FALSE(gate.must_wait(kButtons, 0)) << "no key typed: nothing to wait for";

  gate.sent(kKeys);
  gate.sent(kKeys);
  ASSERT_TRUE(gate.must_wait(kButtons, 0));
  EXPECT_FALSE(gate.page_counted(1, 0, 0)) << "one of two keys reached the page";
  EXPECT_TRUE(gate.waiting());
  EXPECT_TRUE(gate.page_counted(2, 0, 0));
  EXPECT_FALSE(gate.waiting());

  EXPECT_FALSE(gate.must_wait(kButtons, kSecond)) << "every key reached the page";
  EXPECT_FALSE(gate.page_counted(5, 0, 0)) << "an answer with nothing waiting releases nothing";
}

// Regression: a Ctrl+A typed right after a click on a field reached the page before the click
// (the web view's mouse queue was still busy) and selected the cues instead of the field's text.
TEST(KeyGate, AKeyWaitsForTheButtonsHandedOverBeforeItAndNotForItsOwnLane) {
  KeyGate gate;
  gate.sent(kKeys);
  EXPECT_FALSE(gate.must_wait(kKeys, 0)) << "keys keep their order in the web view's own queue";

  gate.sent(kButtons);
  gate.sent(kButtons);
  ASSERT_TRUE(gate.must_wait(kKeys, 0));
  EXPECT_FALSE(gate.page_counted(1, 1, 0)) << "the press is in, its release is not";
  EXPECT_TRUE(gate.page_counted(0, 2, 0)) << "a lower count of the other lane is no step back";
  EXPECT_FALSE(gate.must_wait(kButtons, 0)) << "the page counted the key before";
}

TEST(KeyGate, AnAnswerThatIsNotACountChangesNothing) {
  for (double answer : {-1.0, std::nan(""), HUGE_VAL, 1.0e300}) {
    KeyGate gate;
    gate.sent(kKeys);
    ASSERT_TRUE(gate.must_wait(kButtons, 0));
    EXPECT_FALSE(gate.page_counted(answer, 0, 0)) << answer;
    EXPECT_TRUE(gate.page_counted(1, answer, 0)) << answer;
  }
}

TEST(KeyGate, AnEventThePageNeverGetsHoldsTheNextOnlyWhileThePageAnswersWithoutItAndNoLaterOne) {
  KeyGate gate;
  for (int i = 0; i < 3; ++i) gate.sent(kKeys);
  ASSERT_TRUE(gate.must_wait(kButtons, 10 * kSecond));
  EXPECT_FALSE(gate.page_counted(2, 0, 10 * kSecond));
  EXPECT_FALSE(gate.page_counted(2, 0, 10 * kSecond + KeyGate::kMostStallUs - 1));
  EXPECT_TRUE(gate.page_counted(2, 0, 10 * kSecond + KeyGate::kMostStallUs))
      << "the page went on answering without the third key";
  EXPECT_FALSE(gate.waiting());

  // The lost key is not waited for again: the next click waits only for the key typed since.
  EXPECT_FALSE(gate.must_wait(kButtons, 20 * kSecond));
  gate.sent(kKeys);
  ASSERT_TRUE(gate.must_wait(kButtons, 20 * kSecond));
  EXPECT_TRUE(gate.page_counted(3, 0, 20 * kSecond)) << "the page got the new key (2, 1 lost)";

  // The same for a button the page never got, in the keys' wait.
  gate.sent(kButtons);
  ASSERT_TRUE(gate.must_wait(kKeys, 30 * kSecond));
  EXPECT_TRUE(gate.page_counted(3, 0, 30 * kSecond + KeyGate::kMostStallUs));
  EXPECT_FALSE(gate.must_wait(kKeys, 40 * kSecond));
}

// Regression: on a page busy most of the time, a click waited the keeper's limit for keys that
// were still coming in one by one, went on without them, and they went into the field it opened.
TEST(KeyGate, ABusyPageThatStillTakesTheKeysIsWaitedForHoweverLong) {
  KeyGate gate;
  for (int i = 0; i < 40; ++i) gate.sent(kKeys);
  ASSERT_TRUE(gate.must_wait(kButtons, 0));
  // One key in every two seconds, for a minute: each answer with a new key is progress.
  for (int key = 1; key < 40; ++key)
    ASSERT_FALSE(gate.page_counted(key, 0, key * 2 * kSecond)) << key;
  EXPECT_TRUE(gate.page_counted(40, 0, 80 * kSecond));
}

TEST(KeyGate, ANewDocumentLetsTheWaitingEventGoAndCountsFromNothing) {
  KeyGate gate;
  gate.sent(kKeys);
  gate.sent(kButtons);
  ASSERT_TRUE(gate.must_wait(kButtons, 0));
  gate.new_document();
  EXPECT_FALSE(gate.waiting());
  EXPECT_FALSE(gate.page_counted(0, 0, KeyGate::kMostStallUs)) << "nothing waits any more";
  EXPECT_FALSE(gate.must_wait(kButtons, 0)) << "keys of the old document are not waited for";
  EXPECT_FALSE(gate.must_wait(kKeys, 0)) << "nor its buttons";

  gate.sent(kKeys);
  ASSERT_TRUE(gate.must_wait(kButtons, 0));
  EXPECT_TRUE(gate.page_counted(1, 0, 0));
}

// Regression: a dead key or a key an asynchronous input method took was counted as on its way to
// the page, which never got it as a key press, and the next click waited for the bound.
TEST(KeyGate, AKeyTheInputMethodKeptIsNotWaitedFor) {
  KeyGate gate;
  gate.sent(kKeys);
  gate.sent(kKeys);
  gate.key_kept();
  ASSERT_TRUE(gate.must_wait(kButtons, 0));
  EXPECT_TRUE(gate.page_counted(1, 0, 0)) << "the page got the one key the method let through";

  KeyGate other;
  other.key_kept();
  EXPECT_FALSE(other.must_wait(kButtons, 0)) << "nothing was sent: nothing to take off";
  other.sent(kKeys);
  ASSERT_TRUE(other.must_wait(kButtons, 0));
  EXPECT_TRUE(other.page_counted(1, 0, 0));
  other.key_kept();
  EXPECT_FALSE(other.must_wait(kButtons, 0)) << "a key the page has counted stays counted";
}

// The input method's work as the page gets it, replayed from what GTK's own simple method
// signalled under the window for "End", dead acute, "e", dead grave, "a", "x" typed into a field:
// the page counted a keydown for End, one for each dead key, two for each composed letter (the
// pre-edit cleared, then the letter confirmed) and one for "x".
TEST(ImKeyMirror, CountsTheKeyPressesThePageGetsForDeadKeysAndComposedLetters) {
  ImKeyMirror im;
  int presses = 0;
  const auto key = [&](bool filtered, auto&& signals) {
    im.filter_started();
    signals();
    if (im.filter_ended(filtered)) ++presses;
  };
  key(false, [] {});  // End: not for the method
  for (const char* dead : {"\u00b4", "`"}) {
    key(true, [&] {  // the dead key: pre-edit shows it
      presses += im.preedit_started();
      presses += im.preedit_changed(dead);
      presses += im.preedit_changed(dead);
    });
    key(true, [&] {  // the letter: pre-edit cleared and ended, the composed letter committed
      presses += im.preedit_changed("");
      presses += im.preedit_finished();
      presses += im.committed(1);
    });
  }
  key(true, [&] { presses += im.committed(1); });  // x: a plain key's own text
  EXPECT_EQ(presses, 1 + 2 * (1 + 2) + 1);
}

TEST(ImKeyMirror, AKeyAnAsynchronousMethodTookReachesThePageOnlyAsWhatTheMethodDoesLater) {
  ImKeyMirror im;
  im.filter_started();
  EXPECT_FALSE(im.filter_ended(true)) << "taken without a sign: the key stays with the method";
  EXPECT_EQ(im.committed(1), 1) << "its later commit comes as a key press of the web view's";
  im.filter_started();
  EXPECT_TRUE(im.filter_ended(false)) << "the key the method put back goes on";

  // Text committed over pre-edit shown before the key, or more than one character at once, is
  // confirmed with a key press of the web view's, not as the key's own text.
  im.filter_started();
  EXPECT_EQ(im.preedit_changed("k"), 1);
  EXPECT_FALSE(im.filter_ended(true));
  im.filter_started();
  EXPECT_EQ(im.committed(1), 1);
  EXPECT_FALSE(im.filter_ended(true));
  im.filter_started();
  EXPECT_EQ(im.committed(2), 1);
  EXPECT_FALSE(im.filter_ended(true));

  // A click cancels the composition without a key press: the next change counts afresh.
  im.filter_started();
  EXPECT_EQ(im.preedit_changed("k"), 1);
  EXPECT_FALSE(im.filter_ended(true));
  im.composition_cancelled();
  EXPECT_EQ(im.preedit_finished(), 0) << "nothing shown any more: nothing to clear";
}

}  // namespace
}  // namespace orv::gtk
