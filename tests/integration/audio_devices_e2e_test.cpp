// The audio device list through the real orvtime-headless on real PulseAudio servers. The
// listing is read from the test script's server (named by PULSE_SERVER, with its stereo null
// sink "orv_ltc"); the test skips itself without one. Moving the default input is done on a
// private server: PulseAudio moves every stream opened on the old default to the new one, so
// doing it on the shared server would pull the other suites' LTC and scope streams away from
// the signal they are reading.
#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../unit/pulse_test_server.h"
#include "headless.h"

namespace audio_devices_e2e {

using Json = nlohmann::json;
using orv::test::Headless;

constexpr const char* kSink = "orv_ltc";
constexpr const char* kSinkName = "Null Output";
constexpr const char* kMonitor = "Monitor of Null Output";

// What a shell command printed on stdout, without the trailing line feed; nothing when it
// failed.
std::optional<std::string> output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[256];
  while (const size_t n = ::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::optional<std::string> pulse_server_missing() {
  const char* server = std::getenv("PULSE_SERVER");
  if (!server || !*server) return "PULSE_SERVER is not set (scripts/test.sh starts a server)";
  if (!output_of("pactl info >/dev/null 2>&1")) {
    return std::string("no PulseAudio server answers at ") + server;
  }
  if (!output_of(std::string("pactl list short sinks 2>/dev/null | grep -q '") + kSink + "'")) {
    return std::string("the server has no sink ") + kSink;
  }
  return std::nullopt;
}

// A headless host that uses the PulseAudio server PULSE_SERVER names now.
std::vector<std::string> pulse_env() {
  std::vector<std::string> env;
  env.push_back(std::string("PULSE_SERVER=") + std::getenv("PULSE_SERVER"));
  return env;
}

// The entry of that name in a list, or null.
Json entry(const Json& list, const std::string& name) {
  for (const Json& device : list) {
    if (device["name"] == name) return device;
  }
  return Json();
}

// Whether every entry marked default comes before every other one.
bool defaults_lead(const Json& list) {
  bool seen_other = false;
  for (const Json& device : list) {
    if (device["is_default"] == false) seen_other = true;
    if (device["is_default"] == true && seen_other) return false;
  }
  return true;
}

Json list_devices(Headless& h, int id) {
  const Json reply = h.call(id, "audio_list_devices");
  EXPECT_TRUE(reply.contains("ok")) << reply;
  return reply.value("ok", Json::object());
}

TEST(AudioDevicesEndToEnd, ListsTheTestServersNullSinkAndItsMonitorByTheNamesTheReaderOpens) {
  if (auto why = pulse_server_missing()) GTEST_SKIP() << *why;
  Headless h(std::vector<std::string>{}, pulse_env());

  // The reply's text as written: its members in their order.
  h.send({{"id", 1}, {"cmd", "audio_list_devices"}, {"args", Json::object()}});
  std::string raw;
  while (auto line = h.next_line()) {
    if (Json::parse(*line).value("id", -1) == 1) {
      raw = *line;
      break;
    }
  }
  ASSERT_EQ(raw.rfind(R"({"id":1,"ok":{"outputs":[)", 0), 0U) << raw;
  EXPECT_NE(raw.find(R"(],"inputs":[{"name":")"), std::string::npos) << raw;
  const Json lists = Json::parse(raw)["ok"];
  ASSERT_EQ(lists.size(), 2U) << lists;
  EXPECT_EQ(entry(lists["outputs"], kSinkName)["channels"], 2) << lists;
  EXPECT_EQ(entry(lists["inputs"], kMonitor)["channels"], 2) << lists;
  EXPECT_TRUE(entry(lists["outputs"], kMonitor).is_null()) << "a monitor is no output";
  EXPECT_TRUE(entry(lists["inputs"], kSinkName).is_null()) << "a sink is no input";
  EXPECT_TRUE(defaults_lead(lists["inputs"])) << lists;
  EXPECT_TRUE(defaults_lead(lists["outputs"])) << lists;

  // What the operator picks from the list is what the reader opens, by that very name.
  const Json started = h.call(
      2, "ltc_start_read",
      {{"cfg", {{"audio_input", kMonitor}, {"channel", "Input channel 2"}, {"frames", 25}}}});
  ASSERT_TRUE(started.contains("ok")) << started;
  EXPECT_EQ(started["ok"]["device"], kMonitor);
  EXPECT_EQ(started["ok"]["fallbackToDefault"], false);
  EXPECT_EQ(started["ok"]["channels"], 2);
  EXPECT_TRUE(h.call(3, "ltc_stop").contains("ok"));
}

TEST(AudioDevicesEndToEnd, TheDefaultInputFollowsTheServersDefaultSource) {
  // The private server points PULSE_SERVER at itself while it runs; the shared one's name is
  // put back for the tests that follow in this process.
  const char* shared = std::getenv("PULSE_SERVER");
  const std::optional<std::string> shared_server =
      shared ? std::optional<std::string>(shared) : std::nullopt;
  {
    orv::test::PulseTestServer server("orv_devices_sink", "OrvDevicesSink");
    if (!server.ready()) GTEST_SKIP() << "no PulseAudio server could be started";
    const std::string monitor = "Monitor of OrvDevicesSink";
    ASSERT_TRUE(
        output_of("pactl load-module module-null-source source_name=orv_devices_src "
                  "channels=2 rate=48000 description=OrvDevicesSource"))
        << "pactl could not load a null source";
    ASSERT_TRUE(output_of("pactl set-default-source orv_devices_sink.monitor"));

    Headless h(std::vector<std::string>{}, pulse_env());
    const Json before = list_devices(h, 1);
    ASSERT_EQ(before["inputs"].size(), 2U) << before;
    EXPECT_EQ(before["inputs"][0], Json({{"name", monitor}, {"channels", 2}, {"is_default", true}}))
        << before;
    EXPECT_EQ(before["inputs"][1]["is_default"], false) << before;

    // The same process, asked again after the server's default input has moved.
    ASSERT_TRUE(output_of("pactl set-default-source orv_devices_src"));
    const Json moved = list_devices(h, 2);
    ASSERT_EQ(moved["inputs"].size(), 2U) << moved;
    EXPECT_EQ(moved["inputs"][0],
              Json({{"name", "OrvDevicesSource"}, {"channels", 2}, {"is_default", true}}))
        << moved;
    EXPECT_EQ(moved["inputs"][1], Json({{"name", monitor}, {"channels", 2}, {"is_default", false}}))
        << moved;
    EXPECT_EQ(entry(moved["outputs"], "OrvDevicesSink")["channels"], 2) << moved;

    // The newly listed default is opened by its name.
    const Json started = h.call(
        3, "ltc_start_read",
        {{"cfg",
          {{"audio_input", "OrvDevicesSource"}, {"channel", "Input channel 1"}, {"frames", 25}}}});
    ASSERT_TRUE(started.contains("ok")) << started;
    EXPECT_EQ(started["ok"]["device"], "OrvDevicesSource");
    EXPECT_EQ(started["ok"]["fallbackToDefault"], false);
    EXPECT_TRUE(h.call(4, "ltc_stop").contains("ok"));
  }
  if (shared_server) ::setenv("PULSE_SERVER", shared_server->c_str(), 1);
}

}  // namespace audio_devices_e2e
