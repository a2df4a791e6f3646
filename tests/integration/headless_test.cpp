// Drives the real orvtime-headless over its stdin/stdout protocol.
#include "headless.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "autosave/autosave.h"
#include "base/app_identity.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using orv::test::read_file;
using orv::test::TempDir;
using namespace std::chrono_literals;

std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The reply lines (those that start with an id) of the next `count` replies, as written.
std::multiset<std::string> raw_replies(Headless& h, size_t count) {
  std::multiset<std::string> replies;
  while (replies.size() < count) {
    auto line = h.next_line();
    if (!line) break;
    if (line->starts_with("{\"id\":")) replies.insert(*line);
  }
  return replies;
}

fs::path autosave_dir_of(const Headless& h) {
  return h.data() / orv::kAppIdentifier / "autosave";
}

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

// The mini window polls at frame rate: the state text travels only when its number moved past
// the caller's, and the main window's unchanged publications must not move it.
TEST(HeadlessHost, MiniStateCarriesTheAppTextOnlyWhenItsSequenceMoved) {
  Headless h;
  const auto poll = [&h](int id, int64_t seq) {
    const std::string text = h.call(id, "mini_state", {{"seq", seq}})["ok"].get<std::string>();
    return std::pair{text, Json::parse(text)};
  };
  EXPECT_EQ(h.call(1, "mini_set_state", {{"json", R"({"fps":25,"ack":0})"}})["ok"], nullptr);
  const auto [first_text, first] = poll(2, 0);
  const int64_t seq = first["seq"];
  EXPECT_GT(seq, 0);
  EXPECT_TRUE(
      first_text.ends_with(",\"seq\":" + std::to_string(seq) + R"(,"app":{"fps":25,"ack":0}})"))
      << first_text;

  EXPECT_TRUE(poll(3, seq).second["app"].is_null());
  EXPECT_EQ(h.call(4, "mini_set_state", {{"json", R"({"fps":25,"ack":0})"}})["ok"], nullptr);
  const auto [same_text, same] = poll(5, seq);
  EXPECT_EQ(same["seq"], seq) << same_text;
  EXPECT_TRUE(same["app"].is_null());

  EXPECT_EQ(h.call(6, "mini_set_state", {{"json", R"({"fps":25,"ack":3})"}})["ok"], nullptr);
  const auto [next_text, next] = poll(7, seq);
  EXPECT_EQ(next["seq"], seq + 1) << next_text;
  EXPECT_EQ(next["app"], Json::parse(R"({"fps":25,"ack":3})"));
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

// What a start of the program that ends by itself wrote and returned.
struct Finished {
  std::string out;
  std::string err;
  int code = -1;
};

// Runs orvtime-headless with `args` on the data folder `home`, its input left open (a program
// that waits for commands instead of ending is killed at the deadline and reported as -1).
Finished run_to_end(const std::vector<std::string>& args, const fs::path& home) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const char* other = std::getenv("ORV_HEADLESS");
  std::vector<std::string> argv_text{other != nullptr && *other != '\0' ? other
                                                                        : ORV_HEADLESS_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text{"XDG_DATA_HOME=" + home.string(), "HOME=" + home.string(),
                                    "XDG_STATE_HOME=" + (home / "state").string(),
                                    "PATH=/usr/bin:/bin", "TMPDIR=" + home.string()};
  std::vector<char*> argv, env;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned =
      ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  Finished finished;
  if (spawned) {
    // Generous: a start on a loaded machine; a program that waits for input never ends here.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::vector<pollfd> open{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    while (!open.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 ||
          ::poll(open.data(), open.size(), static_cast<int>(left.count())) <= 0)
        break;
      for (size_t i = open.size(); i-- > 0;) {
        if (open[i].revents == 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(open[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          (open[i].fd == out[0] ? finished.out : finished.err)
              .append(chunk, static_cast<size_t>(n));
        } else {
          open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    }
    int status = 0;
    if (!open.empty()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    } else if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      finished.code = WEXITSTATUS(status);
    }
  }
  for (int fd : {in[1], out[0], err[0]}) ::close(fd);
  return finished;
}

// "--version" and "--help" started the back end, which printed nothing and waited for commands.
TEST(HeadlessHost, VersionAndHelpPrintAndEndWithoutStartingTheBackEnd) {
  TempDir home("orv-headless-args");
  const std::string version = "Orvalis " + std::string(orv::kAppVersion) + "\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out_starts;  // empty: nothing on stdout
    std::string err_starts;  // empty: nothing on stderr
  } cases[] = {
      {{"--version"}, 0, version, ""},
      {{"--help"}, 0, "Usage: orvtime-headless [SHOW]\n", ""},
      {{"-h", "show.orvl"}, 2, "", "orvtime-headless: unknown option -h\n\nUsage: "},
      {{"--bogus", "show.orvl"}, 2, "", "orvtime-headless: unknown option --bogus\n\nUsage: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Finished run = run_to_end(c.args, home.path());
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.out_starts.empty())
      EXPECT_EQ(run.out, "");
    else
      EXPECT_TRUE(run.out.starts_with(c.out_starts)) << run.out;
    if (c.err_starts.empty())
      EXPECT_EQ(run.err, "");
    else
      EXPECT_TRUE(run.err.starts_with(c.err_starts)) << run.err;
  }
  const std::string usage = run_to_end({"--help"}, home.path()).out;
  for (const char* option : {"--selftest", "--help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // None of them started the back end: no data folder of the program.
  EXPECT_FALSE(fs::exists(home.path() / orv::kAppIdentifier));
}

// A copy or a recursive write of a value nested tens of thousands deep overflowed the stack and
// killed the process. Such a line is refused before anything is built from it.
TEST(HeadlessHost, NestingTooDeepIsRefusedInsteadOfOverflowingTheStack) {
  Headless h;
  const std::string deep = nested_arrays(60'000);
  const std::string too_deep =
      R"("err":"the line nests arrays and objects deeper than 128 levels"})";
  h.send_raw(R"({"id":1,"cmd":"quit_ack","args":{"x":)" + deep + "}}\n");
  h.send_raw(R"({"id":2,"cmd":)" + deep + "}\n");
  h.send_raw(R"({"id":)" + deep +
             R"(,"cmd":"quit_ack"})"
             "\n");  // no id to answer under
  // 128 levels pass (the line's object, "args" and 126 arrays); one more does not.
  h.send_raw(R"({"id":3,"cmd":"quit_ack","args":{"x":)" + nested_arrays(126) + "}}\n");
  h.send_raw(R"({"id":4,"cmd":"quit_ack","args":{"x":)" + nested_arrays(127) + "}}\n");
  EXPECT_EQ(raw_replies(h, 4),
            (std::multiset<std::string>{R"({"id":1,)" + too_deep, R"({"id":2,)" + too_deep,
                                        R"({"id":3,"ok":null})", R"({"id":4,)" + too_deep}));
  EXPECT_EQ(h.call(5, "quit_ack")["ok"], nullptr);  // still running
}

// A line the JSON reader refused got no reply, so its caller waited forever; an id of 2^64 or
// more came back as another number. Every line whose id can be read is answered under that id,
// written as the caller wrote it.
TEST(HeadlessHost, EveryLineWithAReadableIdIsAnsweredUnderTheIdAsWritten) {
  Headless h;
  const struct {
    std::string line;
    std::string reply_start;
  } cases[] = {
      {R"({"id":18446744073709551616,"cmd":"quit_ack"})",
       R"({"id":18446744073709551616,"ok":null})"},
      {R"({"id":-0.10e+05,"cmd":"quit_ack"})", R"({"id":-0.10e+05,"ok":null})"},
      {R"({"id":"caf\u00e9","cmd":"quit_ack"})", R"({"id":"caf\u00e9","ok":null})"},
      {R"({"\u0069d":[1, "a"],"cmd":"quit_ack"})", R"({"id":[1, "a"],"ok":null})"},
      // Refused by the reader: a number beyond the double range, bytes that are not UTF-8, a
      // lone surrogate, text after the object.
      {R"({"id":7,"cmd":"quit_ack","args":{"x":1e400}})",
       R"({"id":7,"err":"the line is not valid JSON: )"},
      {"{\"id\":8,\"cmd\":\"quit_ack\",\"args\":{\"x\":\"\xff\"}}",
       R"({"id":8,"err":"the line is not valid JSON: )"},
      {R"({"id":9,"cmd":"quit_ack","args":{"x":"\ud800"}})",
       R"({"id":9,"err":"the line is not valid JSON: )"},
      {R"({"id":10,"cmd":"quit_ack"} x)", R"({"id":10,"err":"the line is not valid JSON: )"},
      {R"({"args":1e400,"id":18446744073709551617,"cmd":"quit_ack"})",
       R"({"id":18446744073709551617,"err":"the line is not valid JSON: )"},
  };
  for (const auto& c : cases) h.send_raw(c.line + "\n");
  // Replies to refused lines come from the reader, the others from the event loop: the order
  // between the two kinds is not fixed.
  std::multiset<std::string> replies = raw_replies(h, std::size(cases));
  ASSERT_EQ(replies.size(), std::size(cases));
  for (const auto& c : cases) {
    auto found = std::ranges::find_if(
        replies, [&](const std::string& r) { return r.starts_with(c.reply_start); });
    ASSERT_NE(found, replies.end()) << c.reply_start;
    EXPECT_TRUE(Json::accept(*found)) << *found;  // valid JSON and UTF-8, whatever was refused
    replies.erase(found);
  }
  EXPECT_EQ(h.call(11, "quit_ack")["ok"], nullptr);
}

// A body written without escapes is decoded straight from its line; one with escapes is read by
// the JSON reader. Both give the same bytes.
TEST(HeadlessHost, UploadBodyIsTheSameWrittenPlainOrWithEscapes) {
  Headless h;
  const std::string upload = h.call(1, "audio_begin", {{"mime", "audio/wav"}, {"size", 6}})["ok"];
  const std::string plain =
      R"({"id":2,"cmd":"audio_chunk","body_b64":"AAEC","headers":{"x-upload":")" + upload +
      "\"}}\n";
  const std::string escaped =
      R"({"id":3,"cmd":"audio_chunk","body_b64":"AA\u0045C","headers":{"x-upload":")" + upload +
      "\"}}\n";
  h.send_raw(plain);
  EXPECT_EQ(h.reply(2)["ok"], 3);
  h.send_raw(escaped);
  EXPECT_EQ(h.reply(3)["ok"], 6);
  const std::string id = h.call(4, "audio_end", {{"upload", upload}, {"size", 6}})["ok"];
  EXPECT_EQ(h.call(5, "audio_get", {{"id", id}})["bytes_b64"], "AAECAAEC");
}

// The children of reveal_in_finder inherited the process's stdout, which carries the protocol,
// and its stdin, which carries the calls. Fakes on PATH write to stdout and note where their
// streams lead.
TEST(HeadlessHost, RevealInFinderChildrenNeverWriteIntoTheProtocol) {
  TempDir bin;
  const fs::path log = bin.path() / "children.log";
  for (const std::string name : {"xdg-open", "dbus-send"}) {
    const fs::path program = bin.path() / name;
    std::ofstream(program) << "#!/bin/sh\n"
                              "echo 'not a protocol line from "
                           << name
                           << "'\n"
                              "echo \""
                           << name
                           << " stdin=$(readlink /proc/$$/fd/0) stdout=$(readlink /proc/$$/fd/1) "
                              "blocked=$(grep SigBlk /proc/$$/status | cut -f2)\" >> '"
                           << log.string() << "'\nexit 1\n";
    ::chmod(program.c_str(), 0755);
  }
  // With a session bus the file manager is asked first (dbus-send); when that fails the folder
  // is opened (xdg-open).
  Headless h(std::vector<std::string>{}, {"PATH=" + bin.path().string() + ":/usr/bin:/bin",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  EXPECT_EQ(h.call(1, "reveal_in_finder", {{"path", (h.data() / "show.orvl").string()}}),
            Json({{"id", 1}, {"ok", nullptr}}));
  for (int i = 0; i < 500 && std::ranges::count(read_file(log), '\n') < 2; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(read_file(log),
            "dbus-send stdin=/dev/null stdout=/dev/null blocked=0000000000000000\n"
            "xdg-open stdin=/dev/null stdout=/dev/null blocked=0000000000000000\n");
  // Whatever the children wrote is on stdout before this reply.
  h.send({{"id", 2}, {"cmd", "quit_ack"}});
  for (auto line = h.next_line(); line; line = h.next_line()) {
    EXPECT_TRUE(Json::accept(*line)) << *line;
    if (line->starts_with(R"({"id":2,)")) break;
  }
}

// The show pushed last reaches the autosave on disk before the process ends, whether the page
// quits with confirm_quit after the push was answered ...
TEST(HeadlessHost, LightPushedBeforeConfirmQuitIsOnDiskAtExit) {
  const std::string light = R"({"v":1,"project":{"name":"pushed before quitting"}})";
  Headless h;
  EXPECT_EQ(h.call(1, "session_put_light", {{"light", light}, {"keep", Json::array()}})["ok"],
            nullptr);
  h.send({{"id", 2}, {"cmd", "confirm_quit"}});
  EXPECT_EQ(h.wait_exit(), 0);
  auto doc = orv::read_project_doc(autosave_dir_of(h) / "project.json");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->light, light);
}

// ... or its input ends right after the push. The quit of end of input ran while the push's task
// had not handed the text to the autosave yet, and the show was lost.
TEST(HeadlessHost, EndOfInputRightAfterALightPushStillWritesItToDisk) {
  const std::string light = R"({"v":1,"project":{"name":"pushed as input ended"}})";
  Headless h;
  EXPECT_EQ(h.call(1, "quit_ack")["ok"], nullptr);  // set up
  h.send({{"id", 2},
          {"cmd", "session_put_light"},
          {"args", {{"light", light}, {"keep", Json::array()}}}});
  h.close_input();
  EXPECT_EQ(h.wait_exit(), 0);
  auto doc = orv::read_project_doc(autosave_dir_of(h) / "project.json");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->light, light);
}

// SIGTERM, SIGINT and SIGHUP are exit requests without a code: the page is asked, the process
// lives on.
TEST(HeadlessHost, QuitSignalsAskThePageToQuit) {
  Headless h;
  EXPECT_EQ(h.call(1, "quit_ack")["ok"], nullptr);  // running, with the signals in hand
  int id = 2;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    h.signal(sig);
    Json asked = h.next_where([](const Json& l) { return is_event(l, "quit-requested"); });
    EXPECT_EQ(asked, Json({{"event", "quit-requested"}, {"window", nullptr}, {"payload", nullptr}}))
        << strsignal(sig);
    EXPECT_EQ(h.call(id++, "quit_ack")["ok"], nullptr);  // answered, so no native dialog
  }
  h.send({{"id", id}, {"cmd", "confirm_quit"}});
  EXPECT_EQ(h.wait_exit(), 0);
}

}  // namespace
