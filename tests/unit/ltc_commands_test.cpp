// The LTC commands as the page calls them: their argument decoding and their answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_devices/fake_audio_host.h"
#include "ltc_decode/ltc_reader.h"
#include "test_support.h"
#include "timecode/ltc_live.h"

namespace orv {
namespace {

using test::call_command;
using Kind = CapturedReply::Kind;

// Calls the commands by name with JSON arguments and checks both the reply and the state left
// behind. The compensation and the audio host outlive a test, so the first test sets the
// compensation back to 0 and the second removes its fake host at the end. An accepted start leaves
// its reader running, and the next one has to take its place until the final stop.
TEST(LtcCommands, StatusStopAndCompensationWithoutAReader) {
  stop_ltc_reader();
  EXPECT_EQ(call_command("ltc_status").data, "[false,false]");
  EXPECT_EQ(call_command("ltc_stop").data, "null");
  EXPECT_EQ(call_command("ltc_status").data, "[false,false]");

  EXPECT_EQ(call_command("ltc_set_comp", {{"ms", 12.3456}}).data, "null");
  // 12.3456 ms is 12345.6 microseconds, which is rounded to 12346 and not cut to 12345.
  EXPECT_EQ(ltc_compensation_us(), 12346);
  const CapturedReply rejected = call_command("ltc_set_comp", {{"ms", "5"}});
  EXPECT_EQ(rejected.kind, Kind::Error);
  EXPECT_EQ(ltc_compensation_us(), 12346) << "a rejected call changes nothing";
  EXPECT_EQ(call_command("ltc_set_comp", {{"ms", 0}}).data, "null");
}

TEST(LtcCommands, StartReadsItsSettingsFromAnObjectOrAnArray) {
  auto host = std::make_shared<FakeAudioHost>();
  // The default has to differ from the device the loose names match, or a fallback would look like
  // a hit.
  host->default_input = host->add_device("Line In", 2);
  host->add_device("USB Audio Interface", 4);
  set_audio_host(host);
  struct Case {
    std::string name;
    nlohmann::json cfg;
    std::string device;  // empty: the call is rejected
    bool fallback = false;
    int channel = 1;
  };
  const std::vector<Case> cases = {
      {"empty object: default input, channel 1", nlohmann::json::object(), "Line In"},
      {"loose name and a channel text",
       {{"audio_input", "usb audio"}, {"channel", "Ch 3"}},
       "USB Audio Interface",
       false,
       3},
      {"unknown name falls back", {{"audio_input", " Nowhere "}}, "Line In", true},
      {"array with the first three members", {"", "usb", "2"}, "USB Audio Interface", false, 2},
      {"nine elements", {"", "", "", 30, false, 0, 0, "", 1}, ""},
      {"negative frames", {{"frames", -1}}, ""},
      {"fractional frames", {{"frames", 2.5}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CapturedReply r = call_command("ltc_start_read", {{"cfg", c.cfg}});
    if (c.device.empty()) {
      EXPECT_EQ(r.kind, Kind::Error);
      EXPECT_EQ(r.data.rfind("invalid args `cfg` for command `ltc_start_read`: ", 0), 0U) << r.data;
      continue;
    }
    ASSERT_EQ(r.kind, Kind::Json) << r.data;
    const nlohmann::json reply = nlohmann::json::parse(r.data);
    EXPECT_EQ(reply["device"], c.device);
    EXPECT_EQ(reply["fallbackToDefault"], c.fallback);
    EXPECT_EQ(reply["channel"], c.channel);
    // The requested name comes back as it was given, with the blanks of " Nowhere " kept. In the
    // array form it is the second element.
    EXPECT_EQ(reply["requestedDevice"],
              c.cfg.is_object() ? nlohmann::json(c.cfg.value("audio_input", "")) : c.cfg[1]);
    EXPECT_EQ(call_command("ltc_status").data, "[true,false]");
  }
  EXPECT_EQ(call_command("ltc_stop").data, "null");
  EXPECT_EQ(call_command("ltc_status").data, "[false,false]");
  set_audio_host(nullptr);
}

}  // namespace
}  // namespace orv
