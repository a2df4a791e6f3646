// A window made ahead of need: its page gets the state to draw from before the window maps when
// it waits for its show already, the window maps at once when its page is still loading, and the
// state goes to the page once.
#include "hosts/gtk/show_handover.h"

#include <gtest/gtest.h>

namespace orv::gtk {
namespace {

TEST(ShowHandover, AWaitingPageIsShownFirstAndItsWindowMapsAfter) {
  ShowHandover handover;
  ShowHandover::Step waits = handover.page_waits();
  EXPECT_FALSE(waits.show) << "nobody asked for the window yet";
  EXPECT_FALSE(waits.map_now || waits.map_after_show);

  ShowHandover::Step reveal = handover.reveal(R"({"seq":3})");
  EXPECT_EQ(reveal.show, R"({"seq":3})");
  EXPECT_TRUE(reveal.map_after_show);
  EXPECT_FALSE(reveal.map_now);
  EXPECT_TRUE(handover.revealed());
}

TEST(ShowHandover, APageStillLoadingGetsItsWindowAtOnceAndItsShowWhenItWaits) {
  ShowHandover handover;
  ShowHandover::Step reveal = handover.reveal(R"({"seq":3})");
  EXPECT_FALSE(reveal.show) << "no page listens yet";
  EXPECT_TRUE(reveal.map_now);
  EXPECT_FALSE(reveal.map_after_show);

  ShowHandover::Step waits = handover.page_waits();
  EXPECT_EQ(waits.show, R"({"seq":3})");
  EXPECT_FALSE(waits.map_now || waits.map_after_show) << "the window is mapped already";
}

TEST(ShowHandover, TheStateIsHandedOverOnceAndALaterDocumentPollsItsOwn) {
  ShowHandover handover;
  handover.page_waits();
  ASSERT_EQ(handover.reveal("{}").show, "{}");
  handover.new_document();
  EXPECT_EQ(handover.page_waits().show, "null");
}

TEST(ShowHandover, ADocumentThatBeganAnewHasNotSaidItWaits) {
  ShowHandover handover;
  handover.page_waits();
  handover.new_document();
  ShowHandover::Step reveal = handover.reveal("{}");
  EXPECT_TRUE(reveal.map_now) << "a show now would go to a document that does not listen yet";
  EXPECT_FALSE(reveal.show);
  EXPECT_EQ(handover.page_waits().show, "{}");
}

}  // namespace
}  // namespace orv::gtk
