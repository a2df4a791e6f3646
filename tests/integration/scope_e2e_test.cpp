// The input scope on a real audio device: libltc's timecode played with paplay into a PulseAudio
// null sink of the test's own and looked at by the real program on the sink's monitor, first
// through the scope's own stream, then through the LTC reader's, then its own again. The server's
// list of recording streams tells whether the scope holds a stream. Needs the PulseAudio server
// of scripts/test.sh (named by PULSE_SERVER, with its null sink "orv_ltc"); skips itself without.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "../unit/ltc_test_signal.h"
#include "headless.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using namespace std::chrono_literals;

constexpr const char* kScopeSink = "orv_ltc";

// The exit status of a shell command line run with the test's environment, or -1.
int scope_shell(const std::string& line) {
  return std::system(line.c_str()) == 0 ? 0 : -1;
}

// What a shell command prints.
std::string scope_shell_output(const std::string& line) {
  std::string out;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

std::optional<std::string> scope_pulse_missing() {
  const char* server = std::getenv("PULSE_SERVER");
  if (!server || !*server) return "PULSE_SERVER is not set (scripts/test.sh starts a server)";
  if (scope_shell("pactl info >/dev/null 2>&1") != 0) {
    return std::string("no PulseAudio server answers at ") + server;
  }
  if (scope_shell(std::string("pactl list short sinks 2>/dev/null | grep -q '") + kScopeSink +
                  "'") != 0) {
    return std::string("the server has no sink ") + kScopeSink;
  }
  return std::nullopt;
}

// Recording streams the process `pid` has open on the server: the scope's own and the LTC
// reader's.
size_t scope_recording_streams(pid_t pid) {
  const std::string list = scope_shell_output("pactl list source-outputs 2>/dev/null");
  const std::string owner = "application.process.id = \"" + std::to_string(pid) + "\"";
  size_t count = 0;
  for (size_t at = list.find(owner); at != std::string::npos; at = list.find(owner, at + 1)) {
    ++count;
  }
  return count;
}

// A null sink of the test's own on the server, so that no other test's playback mixes in; its
// monitor is "Monitor of " + the description.
class ScopeSink {
 public:
  ScopeSink()
      : name_("orv_scope_" + std::to_string(::getpid())),
        description_("OrvScope" + std::to_string(::getpid())) {
    const std::string index = scope_shell_output(
        "pactl load-module module-null-sink sink_name=" + name_ +
        " rate=48000 channels=2 sink_properties=device.description=" + description_ +
        " 2>/dev/null");
    module_ = index.substr(0, index.find_first_not_of("0123456789"));
  }
  ~ScopeSink() {
    if (!module_.empty()) (void)scope_shell("pactl unload-module " + module_ + " 2>/dev/null");
  }
  ScopeSink(const ScopeSink&) = delete;
  ScopeSink& operator=(const ScopeSink&) = delete;

  bool loaded() const { return !module_.empty(); }
  const std::string& name() const { return name_; }
  std::string monitor() const { return "Monitor of " + description_; }

 private:
  std::string name_;
  std::string description_;
  std::string module_;
};

// A 16-bit mono WAV of 25 fps LTC frames from frame number `first`, made by libltc.
void scope_write_ltc_wav(const std::string& path, int first, int count) {
  std::vector<int16_t> samples;
  for (float v : orv::test::ltc_samples(first, count, 48000)) {
    samples.push_back(static_cast<int16_t>(v * 32767.0F));
  }
  auto put = [](std::ofstream& out, uint32_t v, int bytes) {
    out.write(reinterpret_cast<const char*>(&v), bytes);
  };
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  put(out, 16, 4);
  put(out, 1, 2);  // PCM
  put(out, 1, 2);  // mono
  put(out, 48000, 4);
  put(out, 48000 * 2, 4);
  put(out, 2, 2);
  put(out, 16, 2);
  out.write("data", 4);
  put(out, data_bytes, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

// paplay into the sink until the test ends.
class ScopePlayer {
 public:
  ScopePlayer(const std::string& sink, const std::string& wav) {
    std::vector<std::string> args = {"paplay", "-d", sink, wav};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~ScopePlayer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ScopePlayer(const ScopePlayer&) = delete;
  ScopePlayer& operator=(const ScopePlayer&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Polls scope_get about as often as the interface does until `match` holds; the last picture.
template <class Match>
Json scope_poll(Headless& h, int& id, Match match, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Json picture;
  while (std::chrono::steady_clock::now() < deadline) {
    picture = h.call(++id, "scope_get")["ok"];
    if (match(picture)) return picture;
    std::this_thread::sleep_for(70ms);
  }
  return picture;
}

template <class Match>
bool scope_eventually(Match match, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (match()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return match();
}

// A time text of the played range 00:00:20:00 .. 00:00:39:24.
bool scope_played_label(const Json& tc) {
  if (!tc.is_string()) return false;
  static const std::regex label(R"(00:00:([23][0-9]):([01][0-9]|2[0-4]))");
  return std::regex_match(tc.get<std::string>(), label);
}

TEST(ScopeEndToEnd, ShowsPlayedTimecodeOnItsOwnStreamThenThroughTheReaderThenItsOwnAgain) {
  if (auto why = scope_pulse_missing()) GTEST_SKIP() << *why;

  Headless h;
  std::filesystem::create_directories(h.data() / ".config" / "pulse");
  std::ofstream(h.data() / ".config" / "pulse" / "client.conf")
      << "default-server = " << std::getenv("PULSE_SERVER") << "\nautospawn = no\n";
  ScopeSink sink;
  ASSERT_TRUE(sink.loaded());
  const std::string monitor = sink.monitor();
  const pid_t pid = h.pid();

  const std::string wav = (h.data() / "scope-ltc.wav").string();
  scope_write_ltc_wav(wav, 500, 500);  // 20 s from 00:00:20:00
  ScopePlayer player(sink.name(), wav);
  ASSERT_TRUE(player.running());
  int id = 0;

  // The scope's own stream on the monitor.
  ASSERT_EQ(h.call(++id, "scope_set",
                   {{"on", true}, {"device", monitor}, {"channel", "Input channel 1"}})["ok"],
            nullptr);
  Json picture = scope_poll(
      h, id, [](const Json& p) { return p["looksLtc"] == true && scope_played_label(p["tc"]); },
      5s);
  EXPECT_EQ(picture["looksLtc"], true) << picture;
  EXPECT_TRUE(scope_played_label(picture["tc"])) << picture;
  EXPECT_EQ(picture["ok"], true);
  EXPECT_EQ(picture["wave"].size(), 96U);
  EXPECT_GT(picture["level"].get<double>(), 0.3);
  EXPECT_GT(picture["edges"].get<double>(), 1000.0) << "about 2000 to 4000 edges a second";
  EXPECT_EQ(picture["device"], monitor);
  EXPECT_TRUE(picture["error"].is_null());
  EXPECT_EQ(scope_recording_streams(pid), 1U);

  // The reader takes the same monitor: the scope shows the reader's input and holds nothing.
  const Json started =
      h.call(++id, "ltc_start_read",
             {{"cfg", {{"audio_input", monitor}, {"channel", "Input channel 1"}, {"frames", 25}}}});
  ASSERT_TRUE(started.contains("ok")) << started;
  picture = scope_poll(
      h, id,
      [](const Json& p) {
        return p["device"] == "LTC" && p["looksLtc"] == true && scope_played_label(p["tc"]);
      },
      3s);
  EXPECT_EQ(picture["device"], "LTC") << picture;
  EXPECT_EQ(picture["looksLtc"], true) << "fed by the reader's capture callback";
  EXPECT_EQ(picture["wave"].size(), 96U);
  EXPECT_TRUE(scope_eventually([&] { return scope_recording_streams(pid) == 1; }, 2s))
      << "the reader's stream only";

  // Reader stopped: the scope opens its own stream again in its next cycle.
  ASSERT_EQ(h.call(++id, "ltc_stop")["ok"], nullptr);
  const auto stopped = std::chrono::steady_clock::now();
  picture = scope_poll(
      h, id, [&](const Json& p) { return p["device"] == monitor; }, 2s);
  EXPECT_EQ(picture["device"], monitor) << picture;
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
  picture = scope_poll(
      h, id, [](const Json& p) { return p["looksLtc"] == true && scope_played_label(p["tc"]); },
      3s);
  EXPECT_EQ(picture["looksLtc"], true) << picture;
  EXPECT_TRUE(scope_eventually([&] { return scope_recording_streams(pid) == 1; }, 2s));

  // Off: the default picture at once, and the stream goes.
  ASSERT_EQ(h.call(++id, "scope_set", {{"on", false}, {"device", ""}, {"channel", ""}})["ok"],
            nullptr);
  EXPECT_EQ(h.call(++id, "scope_get")["ok"],
            Json::parse(R"({"ok":false,"level":0.0,"wave":[],"edges":0.0,"looksLtc":false,)"
                        R"("tc":null,"device":"","error":null})"));
  EXPECT_TRUE(scope_eventually([&] { return scope_recording_streams(pid) == 0; }, 2s));
}

}  // namespace
