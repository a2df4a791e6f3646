// The window's key order keeper: a click waits for the keys typed before it, and never longer
// than the bound, so a key the page never gets cannot hold every later click.
#include "hosts/gtk/key_gate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orv::gtk {
namespace {

constexpr int64_t kSecond = 1'000'000;

TEST(KeyGate, APressWaitsOnlyForTheKeysHandedOverBeforeIt) {
  KeyGate gate;
  EXPECT_FALSE(gate.press_waits(0)) << "no key typed: nothing to wait for";

  gate.key_sent();
  gate.key_sent();
  ASSERT_TRUE(gate.press_waits(0));
  EXPECT_FALSE(gate.page_counted(1)) << "one of two keys reached the page";
  EXPECT_TRUE(gate.waiting());
  EXPECT_TRUE(gate.page_counted(2));
  EXPECT_FALSE(gate.waiting());

  EXPECT_FALSE(gate.press_waits(kSecond)) << "every key reached the page: the next press goes on";
  EXPECT_FALSE(gate.page_counted(5)) << "an answer with nothing waiting releases nothing";
}

TEST(KeyGate, AnAnswerThatIsNotACountChangesNothing) {
  for (double answer : {-1.0, std::nan(""), HUGE_VAL, 1.0e300}) {
    KeyGate gate;
    gate.key_sent();
    ASSERT_TRUE(gate.press_waits(0));
    EXPECT_FALSE(gate.page_counted(answer)) << answer;
    EXPECT_TRUE(gate.page_counted(1)) << answer;
  }
}

TEST(KeyGate, AKeyThePageNeverGetsHoldsAClickThreeSecondsAndNoLaterClick) {
  KeyGate gate;
  for (int i = 0; i < 3; ++i) gate.key_sent();
  ASSERT_TRUE(gate.press_waits(10 * kSecond));
  EXPECT_FALSE(gate.page_counted(2));
  EXPECT_FALSE(gate.ran_out(10 * kSecond + KeyGate::kMostWaitUs - 1));
  EXPECT_TRUE(gate.ran_out(10 * kSecond + KeyGate::kMostWaitUs));
  EXPECT_FALSE(gate.waiting());

  // The lost key is not waited for again: the next click waits only for the key typed since.
  EXPECT_FALSE(gate.press_waits(20 * kSecond));
  gate.key_sent();
  ASSERT_TRUE(gate.press_waits(20 * kSecond));
  EXPECT_TRUE(gate.page_counted(3)) << "the page got the new key (2 before it, 1 lost)";
}

TEST(KeyGate, ANewDocumentLetsTheWaitingClickGoAndCountsFromNothing) {
  KeyGate gate;
  gate.key_sent();
  gate.key_sent();
  ASSERT_TRUE(gate.press_waits(0));
  gate.new_document();
  EXPECT_FALSE(gate.waiting());
  EXPECT_FALSE(gate.ran_out(KeyGate::kMostWaitUs)) << "nothing waits any more";
  EXPECT_FALSE(gate.press_waits(0)) << "keys of the old document are not waited for";

  gate.key_sent();
  ASSERT_TRUE(gate.press_waits(0));
  EXPECT_TRUE(gate.page_counted(1));
}

}  // namespace
}  // namespace orv::gtk
