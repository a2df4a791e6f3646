// MIDI input: the classification, the port-name normaliser, the per-port gate, the companion
// time stamp, the activity window, the payloads, and the handler through the fake host.
#include "midi/midi_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "midi/midi_activity.h"
#include "test_support.h"

namespace orv {
namespace {

using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

std::string describe(const std::optional<ClassifiedMidi>& m) {
  if (!m) return "ignored";
  std::string out = std::string(midi_kind_name(m->kind)) + " ch" + std::to_string(m->ch) + " num" +
                    std::to_string(m->num) + " val" + std::to_string(m->val);
  if (m->fine) out += " fine" + std::to_string(*m->fine);
  return out;
}

TEST(MidiClassify, KeepsFiveKindsByStatusAlone) {
  const struct {
    Bytes bytes;
    const char* expected;
  } cases[] = {
      {{0x90, 60, 100}, "on ch1 num60 val100"},
      {{0x90, 60, 0}, "off ch1 num60 val0"},   // note on with velocity 0 is a release
      {{0x80, 60, 64}, "off ch1 num60 val0"},  // the release velocity is not passed on
      {{0x9F, 127, 1}, "on ch16 num127 val1"},
      {{0xB0, 7, 99}, "cc ch1 num7 val99"},
      {{0xB0}, "cc ch1 num0 val0"},               // missing data bytes read as 0
      {{0xB0, 0x85, 0x90}, "cc ch1 num5 val16"},  // top bits of data bytes cleared
      {{0xC5, 10}, "pc ch6 num10 val0"},
      {{0xC0, 5, 99}, "pc ch1 num5 val0"},  // a program change has no value
      {{0xE0, 0x7F, 0x7F}, "pb ch1 num0 val127 fine16383"},
      {{0xE0, 0x00, 0x40}, "pb ch1 num0 val64 fine8192"},
      {{0xE3, 0x05}, "pb ch4 num0 val0 fine5"},
      {{0x90, 1, 2, 0x80, 1}, "on ch1 num1 val2"},  // only the first three bytes count
      {{0xA0, 1, 2}, "ignored"},                    // polyphonic pressure
      {{0xD0, 5}, "ignored"},                       // channel pressure
      {{0xF8}, "ignored"},                          // timing clock
      {{0xF0, 1, 0xF7}, "ignored"},                 // system exclusive
      {{0x40, 1, 2}, "ignored"},                    // a data byte first
      {{}, "ignored"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(classify_midi_message(c.bytes)), c.expected)
        << testing::PrintToString(c.bytes);
  }
}

TEST(MidiPortNames, NormaliserDropsTheNumberingOfRepeatedDevices) {
  const struct {
    const char* name;
    const char* normalised;
  } cases[] = {
      {" 2- Launchpad X ", "launchpad x"},
      {"12 - Orv MIDI Pad", "orv midi pad"},
      {"1234", "1234"},  // digits only: a name, not a numbering
      {"3-", ""},
      {"Port-1", "port-1"},
      {"2 Launchpad", "2 launchpad"},  // no dash after the digits
      {"\xE2\x80\x83"
       "7-\xC2\xA0TouchOSC",
       "touchosc"},                         // Unicode blanks trimmed and dropped
      {"2- \xC3\x84RGER", "\xC3\x84rger"},  // only ASCII letters are lower-cased
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_midi_port_name(c.name), c.normalised) << '"' << c.name << '"';
  }
}

TEST(MidiPortNames, TouchOscPortsAreFoundWithSpacesRemoved) {
  const struct {
    const char* name;
    bool touchosc;
  } cases[] = {
      {"TouchOSC Bridge", true}, {"Touch OSC", true},    // spaces are removed before the test
      {"My-TouchOSC", true},     {"Touch\tOSC", false},  // only the space character is removed
      {"Launchpad X", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_touchosc_port(c.name), c.touchosc) << c.name;
}

TEST(MidiPortGate, KeepsThePadProgramsOwnPortsOut) {
  const struct {
    const char* port;
    bool connected;
    bool dropped;
  } cases[] = {
      {" 2- Orv MIDI Pad FB", false, true},  // the feedback port, always
      {"Orv MIDI Pad FB 3", false, true},
      {"Orv MIDI Pad", false, false},  // its presses come this way while the link is down
      {"Orv MIDI Pad", true, true},    // ... and through the link while it is up
      {"Orv MIDI Pads", true, true},
      {"Launchpad X", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(midi_port_gate_drops(c.port, c.connected), c.dropped)
        << '"' << c.port << "\" connected " << c.connected;
  }
}

TEST(MidiTimeStamp, CompanionTimeWinsOnlyNearARunningShow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double snapshot_pos;
    bool running;
    std::optional<double> pos;
    std::optional<int64_t> frame;
    int64_t expected_frame;
    double expected_pos;
  } cases[] = {
      {"near: the companion's pos, rounded", 990.0, true, 1000.0, {}, 1000, 1000.0},
      {"70 frames away at 30 fps", 930.0, true, 1000.0, {}, 930, 930.0},
      {"exactly 60 frames away", 940.0, true, 1000.0, {}, 1000, 1000.0},
      {"clock stopped", 990.0, false, 1000.0, {}, 990, 990.0},
      {"below zero", 0.0, true, -0.4, {}, 0, 0.0},
      {"a half rounds away from zero", 10.0, true, 10.5, {}, 11, 10.5},
      {"the companion's frame", 990.0, true, 1000.0, 998, 998, 1000.0},
      {"a negative frame", 0.0, true, 1.0, -5, 0, 1.0},
      {"a frame without pos is never used", 990.0, true, {}, 5, 990, 990.0},
      {"not finite", 990.0, true, nan, {}, 990, 990.0},
  };
  for (const auto& c : cases) {
    ClockSnapshot snapshot;
    snapshot.pos = c.snapshot_pos;
    snapshot.frame = static_cast<int64_t>(c.snapshot_pos);
    snapshot.running = c.running;
    const MidiTimeStamp stamp = midi_time_stamp(snapshot, c.pos, c.frame, [] { return 30; });
    EXPECT_EQ(stamp.frame, c.expected_frame) << c.what;
    EXPECT_EQ(stamp.pos, c.expected_pos) << c.what;
  }
}

TEST(MidiTimeStamp, ClockAtZeroFpsCountsAsOneAndHugePositionsStayInRange) {
  ClockSnapshot snapshot;
  snapshot.running = true;
  snapshot.pos = 0.0;
  // With 0 fps counted as 1 the window is 2 frames wide.
  EXPECT_EQ(midi_time_stamp(snapshot, 2.0, {}, [] { return 0; }).frame, 2);
  EXPECT_EQ(midi_time_stamp(snapshot, 2.5, {}, [] { return 0; }).frame, 0);

  snapshot.pos = 1e30;
  snapshot.frame = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(midi_time_stamp(snapshot, 1e30, {}, [] { return 30; }).frame,
            std::numeric_limits<int64_t>::max());
}

TEST(MidiActivity, RecentForFiveHundredMillisecondsInclusive) {
  const MidiInstant t0 = MidiInstant{} + 1000h;
  EXPECT_FALSE(midi_active_at(std::nullopt, t0));
  EXPECT_TRUE(midi_active_at(t0, t0 + 500ms));
  EXPECT_FALSE(midi_active_at(t0, t0 + 501ms));
  EXPECT_TRUE(midi_active_at(t0 + 1s, t0));  // a stored instant after now still counts
}

TEST(MidiPayload, MembersInTheirOrder) {
  ClockSnapshot snapshot;
  snapshot.src = "ltc";
  snapshot.running = true;
  snapshot.folder = "song";
  const ClassifiedMidi pb{MidiKind::Pb, 2, 0, 64, 8192};
  EXPECT_EQ(midi_in_json(pb, "Pads", {12, 12.5}, 3.25, snapshot, "padlight",
                         Json{{"label", "A"}, {"b", 1}}),
            R"({"kind":"pb","ch":2,"num":0,"val":64,"fine":8192,"port":"Pads","frame":12,)"
            R"("pos":12.5,"t_ms":3.25,"folder":"song","running":true,"src":"ltc",)"
            R"("link":"padlight","pad":{"b":1,"label":"A"}})");

  const ClassifiedMidi on{MidiKind::On, 1, 60, 100, std::nullopt};
  const Json plain = Json::parse(midi_in_json(on, "K", {0, 0.0}, 0.0, ClockSnapshot{}, {}, {}));
  EXPECT_TRUE(plain["fine"].is_null());
  EXPECT_TRUE(plain["folder"].is_null());
  EXPECT_FALSE(plain.contains("link"));
  EXPECT_FALSE(plain.contains("pad"));
  EXPECT_EQ(touchosc_midi_json(on, "TouchOSC Bridge"),
            R"({"kind":"on","ch":1,"num":60,"val":100,"port":"TouchOSC Bridge"})");
}

// The handler through the process's fake host; each case uses a port name of its own, as the
// host keeps every event of the process.
std::vector<Json> payloads(const char* event, const std::string& port) {
  std::vector<Json> out;
  for (const auto& e : test::shared_host().events_named(event)) {
    Json payload = Json::parse(e.payload);
    if (payload.value("port", "") == port) out.push_back(std::move(payload));
  }
  return out;
}

TEST(MidiHandler, IgnoredMessagesLeaveNoTrace) {
  test::shared_host();
  handle_midi_message("ignored-port", Bytes{0xB0, 1, 1});
  const auto last = last_midi_message_at();
  ASSERT_TRUE(last.has_value());
  const Bytes ignored[] = {{0xA0, 1, 2}, {0xD0, 5}, {0xF8}, {0x40, 1, 2}, {}};
  for (const auto& bytes : ignored) {
    handle_midi_message("ignored-port", bytes, 1.0, 1, "padlight", Json{{"n", 1}});
  }
  EXPECT_EQ(payloads("midi-in", "ignored-port").size(), 1u);
  EXPECT_EQ(last_midi_message_at(), last);
}

TEST(MidiHandler, KeptMessageIsShownAndMarksMidiActive) {
  test::shared_host();
  handle_midi_message("handler-port", Bytes{0x91, 36, 127}, std::nullopt, std::nullopt, "padlight",
                      Json{{"n", 36}});
  const auto shown = payloads("midi-in", "handler-port");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["kind"], "on");
  EXPECT_EQ(shown[0]["ch"], 2);
  EXPECT_EQ(shown[0]["link"], "padlight");
  EXPECT_EQ(shown[0]["pad"], (Json{{"n", 36}}));
  EXPECT_GE(shown[0]["t_ms"].get<double>(), 0.0);
  EXPECT_TRUE(midi_recently_active());
}

TEST(MidiHandler, TouchOscEventOnlyWhileListening) {
  test::shared_host();
  MidiInputState& state = midi_input_state();
  state.touchosc_listening.store(false);
  handle_midi_message("Touch OSC", Bytes{0x90, 1, 1});
  state.touchosc_listening.store(true);
  handle_midi_message("Touch OSC", Bytes{0xB0, 2, 3});
  handle_midi_message("Touch OSC", Bytes{0xF8});  // ignored: nothing of either event
  state.touchosc_listening.store(false);
  const auto touchosc = payloads("touchosc-midi", "Touch OSC");
  ASSERT_EQ(touchosc.size(), 1u);
  EXPECT_EQ(touchosc[0].dump(), R"({"ch":1,"kind":"cc","num":2,"port":"Touch OSC","val":3})");
  EXPECT_EQ(payloads("midi-in", "Touch OSC").size(), 2u);  // "midi-in" in every case
}

}  // namespace
}  // namespace orv
