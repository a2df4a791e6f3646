#include "main/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "audio_devices/fake_audio_host.h"
#include "backup/status.h"
#include "test_support.h"
#include "timecode/transport.h"

namespace orv {
namespace {

using test::call_command;
using Kind = CapturedReply::Kind;

TEST(DispatchMatching, OnlyExactNamesMatch) {
  const struct {
    const char* name;
    bool found;
  } cases[] = {
      {"quit_ack", true},
      {"Quit_ack", false},              // letter case
      {"quit_ack ", false},             // trailing blank
      {"tc_sto", false},                // 6 bytes: shorter than every command
      {"osc_targets_status1", false},   // 19 bytes, not a command
      {"autosave_load_state", true},    // 19 bytes, the longest
      {"autosave_load_state_", false},  // 20 bytes
      {"tc_stop", true},                // 7 bytes, the shortest
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_command_name(c.name), c.found) << '"' << c.name << '"';
}

TEST(DispatchMatching, UnknownNameIsRejectedAsNotFound) {
  auto r = call_command("nope");
  EXPECT_EQ(r.kind, Kind::Error);
  EXPECT_EQ(r.data, "Command nope not found");
  EXPECT_EQ(call_command("Quit_ack").data, "Command Quit_ack not found");
}

TEST(DispatchArguments, KindsAreCheckedBeforeTheBodyRuns) {
  const struct {
    const char* command;
    nlohmann::json args;
    const char* expected;
  } cases[] = {
      {"mini_state",
       {{"seq", 12.5}},
       "invalid args `seq` for command `mini_state`: invalid type: floating point `12.5`, "
       "expected u64"},
      {"mini_state",
       {{"seq", -1}},
       "invalid args `seq` for command `mini_state`: invalid value: integer `-1`, expected u64"},
      {"mini_state", nlohmann::json::object(),
       "invalid args `seq` for command `mini_state`: command mini_state missing required key seq"},
      {"tc_seek",
       {{"frame", 12.5}},
       "invalid args `frame` for command `tc_seek`: invalid type: floating point `12.5`, expected "
       "u64"},
      {"osc_send",
       {{"host", "h"}, {"port", 70000}, {"address", "/a"}, {"args", nlohmann::json::array()}},
       "invalid args `port` for command `osc_send`: invalid value: integer `70000`, expected u16"},
      {"set_ui_strings",
       {{"strings", {{"native.quitNow", 5}}}},
       "invalid args `strings` for command `set_ui_strings`: invalid type: integer `5`, expected "
       "a string"},
      {"mini_toggle",
       {{"show", "yes"}},
       R"(invalid args `show` for command `mini_toggle`: invalid type: string "yes", expected a boolean)"},
      {"midi_inject",
       {{"port", "p"}, {"bytes", {144, 256}}},
       "invalid args `bytes` for command `midi_inject`: invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) {
    auto r = call_command(c.command, c.args);
    EXPECT_EQ(r.kind, Kind::Error) << c.command;
    EXPECT_EQ(r.data, c.expected);
  }
}

TEST(DispatchArguments, NullAndAbsentOptionalAreTheSameAndExtraKeysAreIgnored) {
  // Both run the body with "no value": a seek of the stopped clock that asks for a scrub.
  TransportState& t = transport();
  auto seek_scrubs = [&](const nlohmann::json& args) {
    t.scrub_requested = false;
    EXPECT_EQ(call_command("tc_seek", args).data, "null");
    return t.scrub_requested.exchange(false);
  };
  EXPECT_TRUE(seek_scrubs({{"frame", 12}}));
  EXPECT_TRUE(seek_scrubs({{"frame", 12}, {"scrub", nullptr}}));
  EXPECT_FALSE(seek_scrubs({{"frame", 12}, {"scrub", false}}));
  t.position = 0;
  t.seek_requested = false;
  t.resync_requested = false;
  EXPECT_EQ(call_command("quit_ack", {{"unexpected", 1}}).data, "null");
}

// The system takes a NUL character for the end of a path: "x\0y.orvl" would write the file
// "x", and "show.orvl\0.bak" would overwrite show.orvl. Every command that takes a path
// refuses such a path before it touches anything.
TEST(DispatchArguments, PathWithANulCharacterIsRefusedBeforeAnyFileIsTouched) {
  test::TempDir dir;
  const std::filesystem::path show = dir.path() / "show.orvl";
  test::write_file(show, R"({"v":1})");
  const std::string truncating[] = {(dir.path() / "x").string() + std::string("\0y.orvl", 7),
                                    show.string() + std::string("\0.bak", 5)};
  const struct {
    const char* command;
    const char* key;
    nlohmann::json other_args;
  } cases[] = {
      {"save_project_file", "path", {{"light", R"({"v":2})"}}},
      {"read_project_file", "path", nlohmann::json::object()},
      {"reveal_in_finder", "path", nlohmann::json::object()},
      {"touchosc_read", "path", nlohmann::json::object()},
      {"touchosc_modified", "path", nlohmann::json::object()},
      {"backup_set_folder", "folder", nlohmann::json::object()},
      {"save_dialog", "folder", {{"defaultName", "show.orvl"}}},
  };
  for (const std::string& path : truncating) {
    for (const auto& c : cases) {
      nlohmann::json args = c.other_args;
      args[c.key] = path;
      auto r = call_command(c.command, std::move(args));
      EXPECT_EQ(r.kind, Kind::Error) << c.command;
      EXPECT_EQ(r.data, std::string("invalid args `") + c.key + "` for command `" + c.command +
                            "`: invalid value: a path with a NUL character, expected a path "
                            "without one");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
  EXPECT_EQ(test::read_file(show), R"({"v":1})");
  // A command that comes to take a path joins the cases above.
  for (const CommandSignature& command : command_signatures()) {
    for (std::string_view key : command.keys) {
      if (key != "path" && key != "folder") continue;
      EXPECT_TRUE(
          std::ranges::any_of(cases, [&](const auto& c) { return c.command == command.name; }))
          << command.name << " takes a path but is not checked here";
    }
  }
}

// Arguments are read where they lie. A value nested far deeper than any call needs is refused
// by its kind's reader without being copied or walked recursively, which would overflow the
// stack (the GUI host hands on whatever its page sends).
TEST(DispatchArguments, DeeplyNestedArgumentIsRefusedWithoutOverflowingTheStack) {
  constexpr size_t kDepth = 100'000;
  const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
  for (const CommandSignature& command : command_signatures()) {
    if (command.keys.empty()) continue;
    nlohmann::json args = nlohmann::json::object();
    for (std::string_view key : command.keys)
      args[std::string(key)] = nlohmann::json::parse(nested);
    auto r = call_command(std::string(command.name), std::move(args));
    EXPECT_EQ(r.kind, Kind::Error) << command.name;
  }
}

TEST(DispatchArguments, RawBodyCallHasNoKeys) {
  test::shared_host();
  auto [reply, future] = capture_reply();
  CommandCall call = make_call("mini_state", nullptr);
  call.body = std::string("\x01\x02", 2);
  call.reply = std::move(reply);
  handle_command(std::move(call));
  auto r = future.get();
  EXPECT_EQ(r.kind, Kind::Error);
  EXPECT_NE(r.data.find("missing required key seq"), std::string::npos);
}

TEST(DispatchArms, ArmsAnswerFromTheirBodiesAndTasks) {
  // The played folder is text or null; anything else is an argument error that changes nothing.
  EXPECT_EQ(call_command("backup_set_folder", {{"folder", "f1"}}).data, "null");
  EXPECT_EQ(playing_folder(), std::optional<std::string>("f1"));
  EXPECT_EQ(call_command("backup_set_folder", {{"folder", 5}}).data,
            "invalid args `folder` for command `backup_set_folder`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(playing_folder(), std::optional<std::string>("f1"));
  EXPECT_EQ(call_command("backup_set_folder", {{"folder", nullptr}}).data, "null");
  EXPECT_EQ(playing_folder(), std::nullopt);
  // An asynchronous arm answers from its task (here one that is built, on a host without
  // audio devices).
  set_audio_host(std::make_shared<FakeAudioHost>());
  EXPECT_EQ(call_command("audio_list_devices").data, R"({"outputs":[],"inputs":[]})");
  set_audio_host(nullptr);
  EXPECT_EQ(call_command("osc_route_check", {{"host", 5}}).data,
            "invalid args `host` for command `osc_route_check`: invalid type: integer `5`, "
            "expected a string");
}

TEST(ReplyHandle, AnswersOnceAndRejectsWhenDropped) {
  auto [reply, future] = capture_reply();
  reply.json("1");
  reply.reject("ignored");
  EXPECT_EQ(future.get().data, "1");

  std::future<CapturedReply> dropped;
  {
    auto [r, f] = capture_reply();
    dropped = std::move(f);
  }
  auto d = dropped.get();
  EXPECT_EQ(d.kind, Kind::Error);
  EXPECT_EQ(d.data, "command ended without a reply");
}

}  // namespace
}  // namespace orv
