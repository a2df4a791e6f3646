// The application shell's own commands: native texts, the mini window and its state, and the
// command line.
#include <gtest/gtest.h>

#include "main/mini_window.h"
#include "main/ui_text.h"
#include "test_support.h"
#include "web_server/remote_actions.h"

namespace orv {
namespace {

using test::call_command;
using Kind = CapturedReply::Kind;

// Drives the shell's functions directly or as commands, with a FakeHost that records window calls
// and events in the order they came. The native texts, the mini state with its sequence number,
// the remote queue and the pending file live outside the host and outlast a test. Tests therefore
// read the current number, empty the queue or set the value themselves before they compare. The
// startup cases need no host: they turn argument lists into switches and a path.
TEST(NativeTexts, BlankEntriesFallBackAndOthersAreKeptAsStored) {
  // Blank is judged over the whole text and covers line ends and the two wide spaces. One other
  // character is enough to keep a text, and it then comes back with its outer blanks.
  set_ui_strings({{"k.blank", "   "},
                  {"k.lines", "\n\r\n"},
                  {"k.empty", ""},
                  {"k.nbsp", "\xC2\xA0\xE3\x80\x80"},  // no-break and ideographic spaces
                  {"k.word", "  Quitter  "}});
  EXPECT_EQ(ui_text("k.blank", "fb"), "fb");
  EXPECT_EQ(ui_text("k.lines", "fb"), "fb");
  EXPECT_EQ(ui_text("k.empty", "fb"), "fb");
  EXPECT_EQ(ui_text("k.nbsp", "fb"), "fb");
  EXPECT_EQ(ui_text("k.word", "fb"), "  Quitter  ");
  // Keys are matched with their case, so this one counts as missing.
  EXPECT_EQ(ui_text("K.WORD", "fb"), "fb");
  EXPECT_EQ(ui_text("k.missing", "fb"), "fb");
}

TEST(NativeTexts, SetUiStringsReplacesTheWholeMapAndABadCallKeepsIt) {
  ASSERT_EQ(call_command("set_ui_strings",
                         {{"strings", {{"native.quitNow", "Beenden"}, {"native.cancel", "Nein"}}}})
                .data,
            "null");
  // Leaves out native.cancel on purpose: the new map takes the place of the old one and is not
  // merged into it, so that key falls back to the text given in the code.
  ASSERT_EQ(call_command("set_ui_strings", {{"strings", {{"native.quitNow", "Salir"}}}}).data,
            "null");
  EXPECT_EQ(ui_text("native.quitNow", "Quit"), "Salir");
  EXPECT_EQ(ui_text("native.cancel", "Cancel"), "Cancel");
  // A number in place of a text refuses the whole call, and the map from before stays in force.
  auto bad = call_command("set_ui_strings", {{"strings", {{"native.quitNow", 1}}}});
  EXPECT_EQ(bad.kind, Kind::Error);
  EXPECT_EQ(ui_text("native.quitNow", "Quit"), "Salir");
  ASSERT_EQ(call_command("set_ui_strings", {{"strings", nlohmann::json::object()}}).data, "null");
  EXPECT_EQ(ui_text("native.quitNow", "Quit"), "Quit");
}

// Asks for the mini state as a page that holds number seq would. If the stored number differs, the
// reply brings the text in app; if it is the same, app is null. Once a state has been stored, 0
// therefore fetches the current one.
nlohmann::json mini_state_reply(uint64_t seq) {
  auto r = call_command("mini_state", {{"seq", seq}});
  EXPECT_EQ(r.kind, Kind::Json);
  // The reply is one JSON string holding the object.
  return nlohmann::json::parse(nlohmann::json::parse(r.data).get<std::string>());
}

TEST(MiniState, SequenceNumberGuardsTheTextItCarries) {
  auto first = mini_state_reply(0);
  // Earlier tests may have stored states already, so the counts below start from whatever number
  // is current.
  uint64_t seq0 = first["seq"].get<uint64_t>();
  EXPECT_TRUE(first["clock"]["frame"].is_number_integer());
  EXPECT_EQ(first["clock"]["src"], "clock");

  call_command("mini_set_state", {{"json", R"({"title":"A"})"}});
  auto after = mini_state_reply(seq0);
  EXPECT_EQ(after["seq"].get<uint64_t>(), seq0 + 1);
  EXPECT_EQ(after["app"]["title"], "A");
  EXPECT_TRUE(mini_state_reply(seq0 + 1)["app"].is_null());  // up to date: no text

  // Storing the same text again does not raise the number, so a page that is up to date is not
  // sent it anew.
  call_command("mini_set_state", {{"json", R"({"title":"A"})"}});  // same text
  EXPECT_EQ(mini_state_reply(0)["seq"].get<uint64_t>(), seq0 + 1);

  // The number goes up although the text is held back: the state did change, and a page must learn
  // that the old one no longer applies.
  call_command("mini_set_state", {{"json", "  [1,2]"}});  // not an object: never sent
  auto array = mini_state_reply(0);
  EXPECT_EQ(array["seq"].get<uint64_t>(), seq0 + 2);
  EXPECT_TRUE(array["app"].is_null());

  // Blanks and line ends before the opening brace are allowed.
  call_command("mini_set_state", {{"json", "\n {\"title\":\"B\"}"}});
  EXPECT_EQ(mini_state_reply(0)["app"]["title"], "B");
}

TEST(MiniState, ReplyHasClockSeqAppInThatOrderWithoutBlanks) {
  mini_set_state(R"({"a":1})");
  uint64_t seq = mini_state_reply(0)["seq"].get<uint64_t>();
  // The clock may be running in this process: check its shape, not its values.
  auto split = [](const std::string& text) {
    // The search finds the brace that closes the clock. Adding 1 keeps that brace in the first
    // half and lets the second begin with the comma before "seq".
    auto end = text.find("},\"seq\":");
    return std::pair(text.substr(0, end + 1), text.substr(end + 1));
  };
  auto [clock, rest] = split(mini_state(seq));
  EXPECT_EQ(clock.rfind(R"({"clock":{"frame":)", 0), 0u) << clock;
  EXPECT_NE(clock.find(R"(,"pos":)"), std::string::npos);
  EXPECT_NE(clock.find(R"(,"src":"clock")"), std::string::npos);
  EXPECT_EQ(clock.find(' '), std::string::npos);
  EXPECT_EQ(rest, R"(,"seq":)" + std::to_string(seq) + R"(,"app":null})");
  // One less than the current number makes the page out of date, so app carries the text. It
  // stands there as a plain object, not as a quoted string.
  EXPECT_EQ(split(mini_state(seq - 1)).second,
            R"(,"seq":)" + std::to_string(seq) + R"(,"app":{"a":1}})");
}

TEST(MiniState, SizeLimitIsSixtyFourMebibytes) {
  uint64_t seq = mini_state_reply(0)["seq"].get<uint64_t>();
  // Asking with the number we expect keeps the reply small: app stays null when it matches.
  auto seq_is = [](uint64_t n) {
    // Looks for the number and the null app together, so it holds only if n is the stored number.
    return mini_state(n).find(",\"seq\":" + std::to_string(n) + ",\"app\":null}") !=
           std::string::npos;
  };
  // Blanks between two braces, exactly as long as the limit allows, so the length alone decides
  // whether it is taken.
  std::string exact(kMiniStateMaxBytes, ' ');
  exact.front() = '{';
  exact.back() = '}';
  mini_set_state(exact);
  EXPECT_TRUE(seq_is(seq + 1));
  // One blank more passes the limit. The state is dropped and the number stays where the last one
  // put it.
  std::string over = exact + " ";
  mini_set_state(over);
  EXPECT_TRUE(seq_is(seq + 1));
}

TEST(MiniWindow, ToggleOpensRaisesAndClosesWithEvents) {
  FakeHost host;
  // The second argument is the wanted state: true opens or raises, false closes, and nullopt turns
  // the present state round. The result tells whether the window is open afterwards.
  EXPECT_FALSE(*mini_toggle(host, false));  // closed and asked to close: nothing happens
  EXPECT_TRUE(host.window_calls().empty());

  EXPECT_TRUE(*mini_toggle(host, std::nullopt));
  auto options = host.last_created();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->page, "mini.html");
  EXPECT_EQ(options->title, "Orvalis \xC2\xB7 Mini");
  EXPECT_EQ(options->width, 640);
  EXPECT_EQ(options->min_height, 190);
  EXPECT_TRUE(options->always_on_top);

  EXPECT_TRUE(*mini_toggle(host, true));  // raise: no event
  EXPECT_FALSE(*mini_toggle(host, std::nullopt));

  auto events = host.events_named("mini-window");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].window, "main");
  EXPECT_EQ(events[0].payload, "true");
  EXPECT_EQ(events[1].payload, "false");
  // No window was prepared: it is made at the press.
  EXPECT_EQ(host.window_calls(),
            (std::vector<std::string>{"reveal mini", "create mini", "show mini", "unminimize mini",
                                      "focus mini", "close mini"}));
  // The window's end, however it came, is told once more.
  EXPECT_FALSE(on_window_event(host, "mini", WindowEvent::Destroyed));
  EXPECT_EQ(host.events_named("mini-window").back().payload, "false");
}

TEST(MiniWindow, APreparedWindowIsNotOpenUntilMiniShowsItWithTheStateToDrawFrom) {
  FakeHost host;
  // The window exists but is hidden, which must count as closed for both mini_is_open and the
  // toggle.
  host.add_prepared("mini");
  EXPECT_FALSE(mini_is_open(host));
  EXPECT_FALSE(*mini_toggle(host, false)) << "nothing to close";
  EXPECT_TRUE(host.events_named("mini-window").empty());

  mini_set_state(R"({"title":"Encore"})");
  EXPECT_TRUE(*mini_toggle(host, std::nullopt));
  EXPECT_TRUE(mini_is_open(host));
  // Revealing the prepared window is enough, so no create call follows.
  EXPECT_EQ(host.window_calls(), (std::vector<std::string>{"reveal mini"})) << "none created";
  auto events = host.events_named("mini-window");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "true");

  // What a first poll would bring: the clock and the stored state.
  auto shown = nlohmann::json::parse(host.last_shown().value_or("null"));
  EXPECT_TRUE(shown["clock"].is_object());
  EXPECT_EQ(shown["seq"], mini_state_reply(0)["seq"]);
  EXPECT_EQ(shown["app"]["title"], "Encore");
}

TEST(MiniWindow, TheNextIsPreparedAfterTheMainPageLoadedAndAfterAMiniWindowEnded) {
  FakeHost host;
  // Of the two page loads only the main window's leads to a preparation; if the mini page's did
  // too, there would be a third entry below. The two waits come from separate constants.
  EXPECT_FALSE(on_window_event(host, "main", WindowEvent::PageLoaded));
  EXPECT_FALSE(on_window_event(host, "mini", WindowEvent::PageLoaded));
  EXPECT_FALSE(on_window_event(host, "mini", WindowEvent::Destroyed));
  const std::string prepare =
      "prepare mini after " + std::to_string(kMiniPrepareAfterMainLoad.count()) + " ms";
  EXPECT_EQ(host.window_calls(),
            (std::vector<std::string>{
                prepare,
                "prepare mini after " + std::to_string(kMiniPrepareAfterClose.count()) + " ms"}));
}

TEST(MiniWindow, CreationFailureRejectsAndEmitsNothing) {
  FakeHost host;
  // The host's error text is passed on as the result, and no "true" event may go out for a window
  // that never opened.
  host.set_create_error("no display");
  auto r = mini_toggle(host, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no display");
  EXPECT_TRUE(host.events().empty());
}

TEST(MiniWindow, EditsAndActionsAreBoundedAndQueuedWhenTheEmitFails) {
  FakeHost host;
  // Of these three only the last is sent: an empty edit and one a byte over the limit are dropped,
  // while one exactly at the limit goes through.
  mini_edit(host, "");
  mini_edit(host, std::string(kMiniEditMaxBytes + 1, 'x'));
  mini_edit(host, std::string(kMiniEditMaxBytes, 'x'));
  ASSERT_EQ(host.events_named("mini-edit").size(), 1u);
  EXPECT_EQ(host.events_named("mini-edit")[0].window, "main");

  mini_cmd(host, "play");
  // 257 bytes are too long for a command, so only "play" reaches the main window, as a JSON string
  // with its quotes.
  mini_cmd(host, std::string(257, 'p'));
  ASSERT_EQ(host.events_named("web-remote-cmd").size(), 1u);
  EXPECT_EQ(host.events_named("web-remote-cmd")[0].payload, "\"play\"");

  (void)remote_cmd_queue_take();
  host.set_emit_fails(true);
  // With emitting broken, the commands go to the queue instead. It keeps the first 64 of the 70
  // and drops the later ones, so "stop64" to "stop69" are lost and the oldest stay.
  for (int i = 0; i < 70; ++i) mini_cmd(host, "stop" + std::to_string(i));
  auto queued = remote_cmd_queue_take();
  ASSERT_EQ(queued.size(), kRemoteCmdQueueMax);
  EXPECT_EQ(queued.front(), "stop0");
  EXPECT_EQ(queued.back(), "stop63");
}

TEST(StartupArgs, SelfTestSwitchAndTheFirstProjectPath) {
  // In the fourth case "-x.orvl" begins like an option, the empty argument is passed over and
  // "a.orvl.bak" has the wrong ending. "B.JSON" is taken because the ending is matched without
  // regard to case, and it wins over "c.orvl" by coming first.
  const struct {
    std::vector<std::string> args;
    bool selftest;
    std::optional<std::string> open;
  } cases[] = {
      {{"orvtime", "show.orvl"}, false, "show.orvl"},
      {{"orvtime", "--selftest", "show.orvl"}, true, "show.orvl"},
      {{"--selftest"}, true, std::nullopt},  // the program's own path counts for the switch
      {{"orvtime", "-x.orvl", "", "a.orvl.bak", "B.JSON", "c.orvl"}, false, "B.JSON"},
      {{"orvtime", "notes.txt"}, false, std::nullopt},
      {{"show.orvl"}, false, std::nullopt},  // the program's path is never the file to open
  };
  for (const auto& c : cases) {
    auto r = parse_startup_args(c.args);
    EXPECT_EQ(r.selftest, c.selftest);
    EXPECT_EQ(r.open_path, c.open);
  }
}

// An unknown option ended the program with exit code 2, so "orvtime --foo show.orvl" opened
// nothing; it is passed over and the show is opened.
TEST(StartupArgs, RegressionUnknownOptionsArePassedOverAndTheShowStillOpens) {
  using Args = std::vector<std::string>;
  // Anything that begins with a dash and is not a known switch is listed as unknown, in the order
  // given, even a single dash or a name ending in .orvl. None of them stops the search for the
  // project path. --selftest is known, so its list stays empty.
  const struct {
    Args args;
    bool automation, help, version;
    Args unknown;
    std::optional<std::string> open;
  } cases[] = {
      {{"orvtime", "--foo", "show.orvl"}, false, false, false, {"--foo"}, "show.orvl"},
      {{"orvtime", "--automation", "show.orvl"}, true, false, false, {}, "show.orvl"},
      {{"orvtime", "--help"}, false, true, false, {}, std::nullopt},
      {{"orvtime", "--version", "show.orvl"}, false, false, true, {}, "show.orvl"},
      {{"orvtime", "--selftest"}, false, false, false, {}, std::nullopt},
      {{"orvtime", "-h", "--verbose", "-x.orvl", "show.orvl", "-"},
       false,
       false,
       false,
       {"-h", "--verbose", "-x.orvl", "-"},
       "show.orvl"},
      {{"orvtime", "--Help", "--automation=1"},
       false,
       false,
       false,
       {"--Help", "--automation=1"},
       std::nullopt},                                       // byte for byte, as --selftest
      {{"--help"}, false, false, false, {}, std::nullopt},  // the program's own path is no option
  };
  for (const auto& c : cases) {
    auto r = parse_startup_args(c.args);
    // Labels a failure with the first argument after the program's path. The remainder gives index
    // 1 when there are two or more arguments and 0 when there is only one, so it never reads past
    // the end.
    const std::string& shown = c.args[1 % c.args.size()];
    EXPECT_EQ(r.automation, c.automation) << shown;
    EXPECT_EQ(r.help, c.help) << shown;
    EXPECT_EQ(r.version, c.version) << shown;
    EXPECT_EQ(r.unknown_options, c.unknown) << shown;
    EXPECT_EQ(r.open_path, c.open) << shown;
  }
}

// A second launch hands its file to the running program: pending for the page to take, the
// page told, and the main window brought forward; without a file only the window comes forward.
TEST(LaterStart, HandsTheFileToTheMainPageAndRaisesTheMainWindow) {
  FakeHost host;
  host.add_window("main");
  on_later_start(host, std::string("/shows/Second Show.orvl"));
  const auto told = host.events_named("open-project-file");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].window, "main");
  EXPECT_EQ(told[0].payload, "\"/shows/Second Show.orvl\"");
  // Taking the path also empties it, so the later check for nullopt shows that a start without a
  // file sets none.
  EXPECT_EQ(take_pending_open_file(), "/shows/Second Show.orvl");
  EXPECT_EQ(host.window_calls(),
            (std::vector<std::string>{"show main", "unminimize main", "focus main"}));

  on_later_start(host, std::nullopt);
  EXPECT_EQ(host.events_named("open-project-file").size(), 1u);
  EXPECT_EQ(take_pending_open_file(), std::nullopt);
  // Three calls from each of the two starts: the window comes forward with or without a file.
  EXPECT_EQ(host.window_calls().size(), 6u);
}

TEST(StartupArgs, PendingOpenPathIsTakenOnce) {
  // Stored and returned just as given, capitals included. The second take finds nothing, so a show
  // is not opened twice.
  set_pending_open_file("/shows/Tour.ORVL");
  EXPECT_EQ(take_pending_open_file(), "/shows/Tour.ORVL");
  EXPECT_EQ(take_pending_open_file(), std::nullopt);
}

}  // namespace
}  // namespace orv
