// Drives the real orvtime-headless over its stdin/stdout protocol.
#include "headless.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using namespace std::chrono_literals;

TEST(HeadlessHost, CommandsAnswerWithOkOrErr) {
  Headless h;
  EXPECT_EQ(h.call(1, "quit_ack"), Json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(h.call(2, "nope"), Json({{"id", 2}, {"err", "Command nope not found"}}));
  Json bad = h.call(3, "mini_state", {{"seq", -1}});
  EXPECT_NE(bad["err"].get<std::string>().find("`seq`"), std::string::npos);
  EXPECT_NE(bad["err"].get<std::string>().find("mini_state"), std::string::npos);
  Json state = h.call(4, "mini_state", {{"seq", 0}});
  Json inner = Json::parse(state["ok"].get<std::string>());
  EXPECT_EQ(inner["seq"], 0);
  EXPECT_EQ(inner["clock"]["fps"], 30);
  // A raw body travels as base64; a bad one is refused before dispatch.
  h.send(
      {{"id", 5}, {"cmd", "audio_chunk"}, {"body_b64", "AAEC"}, {"headers", {{"x-upload", "u1"}}}});
  EXPECT_EQ(h.reply(5)["err"], "unknown upload u1");
  h.send({{"id", 6}, {"cmd", "audio_chunk"}, {"body_b64", "A*=="}});
  EXPECT_EQ(h.reply(6)["err"], "body_b64 is not base64");
  h.close_input();
  EXPECT_EQ(h.wait_exit(), 0);  // end of input quits like confirm_quit
}

TEST(HeadlessHost, MiniWindowOpensAndClosesWithEventsToMain) {
  Headless h;
  EXPECT_EQ(h.call(1, "mini_is_open")["ok"], false);
  h.send({{"id", 2}, {"cmd", "mini_toggle"}, {"args", {{"show", nullptr}}}});
  Json opened = h.next_where([](const Json& l) { return is_event(l, "mini-window"); });
  EXPECT_EQ(opened, Json({{"event", "mini-window"}, {"window", "main"}, {"payload", true}}));
  EXPECT_EQ(h.reply(2)["ok"], true);
  EXPECT_EQ(h.call(3, "mini_is_open")["ok"], true);
  h.send({{"id", 4}, {"cmd", "mini_toggle"}});
  // The close says "false", and the window's destruction says so once more; the reply may
  // come between them.
  std::vector<Json> closed;
  Json reply4;
  for (int i = 0; i < 3; ++i) {
    Json l = h.next_where(
        [](const Json& x) { return is_event(x, "mini-window") || x.value("id", -1) == 4; });
    if (is_event(l, "mini-window")) closed.push_back(l["payload"]);
    if (l.value("id", -1) == 4) reply4 = l;
  }
  EXPECT_EQ(closed, (std::vector<Json>{false, false}));
  EXPECT_EQ(reply4["ok"], false);
  h.send({{"id", 5}, {"cmd", "mini_cmd"}, {"args", {{"action", "play"}}}});
  Json cmd = h.next_where([](const Json& l) { return is_event(l, "web-remote-cmd"); });
  EXPECT_EQ(cmd["payload"], "play");
  EXPECT_TRUE(cmd["window"].is_null());
}

TEST(HeadlessHost, UnansweredCloseLeadsToTheNativeDialogAndConfirmQuitExits) {
  Headless h;
  h.send({{"window", "main"}, {"event", "close"}});
  Json asked = h.next_where([](const Json& l) { return is_event(l, "quit-requested"); });
  EXPECT_TRUE(asked["payload"].is_null());
  Json dialog = h.next_where([](const Json& l) { return l.contains("dialog"); });
  ASSERT_FALSE(dialog.is_null());
  EXPECT_EQ(dialog["dialog"]["kind"], "message");
  EXPECT_EQ(dialog["dialog"]["title"], "Orvalis");
  EXPECT_EQ(dialog["dialog"]["ok"], "Quit");
  h.send({{"dialog_answer", false}});  // "Cancel": the program goes on
  EXPECT_EQ(h.call(1, "mini_is_open")["ok"], false);
  h.send({{"id", 2}, {"cmd", "confirm_quit"}});
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(HeadlessHost, SelfTestRunsWithoutAWindowAndWritesItsReport) {
  Headless h({"--selftest", "show.orvl"});
  EXPECT_EQ(h.wait_exit(), 0);
  EXPECT_TRUE(std::filesystem::exists(h.data() / "Orvalis-selftest.txt"));
}

}  // namespace
