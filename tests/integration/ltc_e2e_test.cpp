// LTC through a real audio device: libltc's timecode played with paplay into a PulseAudio null
// sink, read by the real program from the sink's monitor, drives the cue engine to a UDP
// receiver on 127.0.0.1. Needs a PulseAudio server named by PULSE_SERVER with a null sink
// "orv_ltc" (scripts/test.sh starts one); skips itself without one.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "../unit/ltc_test_signal.h"
#include "headless.h"
#include "osc_receiver.h"

namespace {

using Json = nlohmann::json;
using orv::test::addresses;
using orv::test::Headless;
using orv::test::is_event;
using orv::test::OscReceiver;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSink = "orv_ltc";
constexpr const char* kMonitor = "Monitor of Null Output";
constexpr int kRate = 48000;
constexpr int kLtcFps = 25;

// Runs a program with the test's environment and waits; its exit status, or -1.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The PulseAudio server the test script started, or why there is none.
std::optional<std::string> pulse_missing() {
  const char* server = std::getenv("PULSE_SERVER");
  if (!server || !*server) return "PULSE_SERVER is not set (scripts/test.sh starts a server)";
  if (run({"sh", "-c", "pactl info >/dev/null 2>&1"}) != 0) {
    return std::string("no PulseAudio server answers at ") + server;
  }
  if (run({"sh", "-c",
           std::string("pactl list short sinks 2>/dev/null | grep -q '") + kSink + "'"}) != 0) {
    return std::string("the server has no sink ") + kSink;
  }
  return std::nullopt;
}

// A 16-bit mono WAV of `count` 25 fps LTC frames from frame number `first`, made by libltc.
void write_ltc_wav(const std::string& path, int first, int count) {
  std::vector<int16_t> samples;
  for (float v : orv::test::ltc_samples(first, count, kRate)) {
    samples.push_back(static_cast<int16_t>(v * 32767.0F));
  }

  auto u32 = [](std::ofstream& out, uint32_t v) {
    out.write(reinterpret_cast<const char*>(&v), 4);
  };
  auto u16 = [](std::ofstream& out, uint16_t v) {
    out.write(reinterpret_cast<const char*>(&v), 2);
  };
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  u32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(out, 16);
  u16(out, 1);  // PCM
  u16(out, 1);  // mono
  u32(out, kRate);
  u32(out, kRate * 2);
  u16(out, 2);
  u16(out, 16);
  out.write("data", 4);
  u32(out, data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

Json clip(uint16_t port, const std::string& id, int frame) {
  Json msg = {{"host", "127.0.0.1"},
              {"port", port},
              {"address", "/" + id},
              {"args", Json::array({Json::array({"int", frame})})}};
  return {{"id", id}, {"frame", frame}, {"msgs", {msg}}};
}

Json schedule(uint16_t port, const std::string& mode, uint64_t seq,
              const std::vector<std::pair<std::string, int>>& clips) {
  Json list = Json::array();
  for (const auto& [id, frame] : clips) list.push_back(clip(port, id, frame));
  return {{"mode", mode},     {"internalFolder", "show"},
          {"gen", "ltc-e2e"}, {"seq", seq},
          {"catchUp", 0},     {"folders", {{{"id", "show"}, {"offset", 0}, {"clips", list}}}}};
}

struct Seen {
  Json line;
  Clock::time_point at;
};

TEST(LtcEndToEnd, PlayedTimecodeDrivesTheCuesAndStopsWithThePlayback) {
  if (auto why = pulse_missing()) GTEST_SKIP() << *why;

  Headless h;
  // The program's environment is the harness's own; it finds the server through its client
  // configuration instead.
  std::filesystem::create_directories(h.data() / ".config" / "pulse");
  std::ofstream(h.data() / ".config" / "pulse" / "client.conf")
      << "default-server = " << std::getenv("PULSE_SERVER") << "\nautospawn = no\n";

  // 00:00:10:00 to 00:00:14:24: five seconds of timecode; cues at 00:00:11:00 and 00:00:12:13.
  const std::string wav = (h.data() / "ltc.wav").string();
  write_ltc_wav(wav, 250, 125);
  OscReceiver osc;
  ASSERT_TRUE(
      h.call(1, "ltc_set_schedule",
             {{"schedule", schedule(osc.port(), "ltc", 1, {{"first", 275}, {"second", 313}})}})
          .contains("ok"));

  const Json started = h.call(
      2, "ltc_start_read",
      {{"cfg", {{"audio_input", kMonitor}, {"channel", "Input channel 1"}, {"frames", kLtcFps}}}});
  ASSERT_TRUE(started.contains("ok")) << started;
  const Json& report = started["ok"];
  const uint64_t session = report["session"];
  EXPECT_EQ(report["device"], kMonitor);
  EXPECT_EQ(report["requestedDevice"], kMonitor);
  EXPECT_EQ(report["fallbackToDefault"], false);
  EXPECT_EQ(report["channel"], 1);
  EXPECT_EQ(h.call(3, "ltc_status")["ok"], Json::parse("[true,false]"));

  std::thread player([&] { EXPECT_EQ(run({"paplay", "-d", kSink, wav}), 0); });

  // Every event of the run until the signal is declared off after the playback.
  std::vector<Seen> frames, stops, cues;
  std::optional<Seen> unlocked;
  bool locked_seen = false;
  // Five seconds of timecode; a loaded machine may start the player and deliver it late.
  const Clock::time_point deadline = Clock::now() + 60s;
  while (!unlocked && Clock::now() < deadline) {
    Json line = h.next(1s);
    if (line.is_null() || !line.contains("event")) continue;
    const Json& p = line["payload"];
    if (p.value("session", uint64_t{0}) != session) continue;
    Seen seen{line, Clock::now()};
    if (is_event(line, "ltc-frame")) frames.push_back(seen);
    if (is_event(line, "ltc-stop")) stops.push_back(seen);
    if (is_event(line, "ltc-cues")) cues.push_back(seen);
    if (is_event(line, "ltc-status")) {
      if (p["locked"] == true) locked_seen = true;
      if (p["locked"] == false && locked_seen) unlocked = seen;
    }
  }
  player.join();
  ASSERT_TRUE(unlocked) << "the signal was never declared off (locked seen: " << locked_seen << ", "
                        << frames.size() << " frames)";
  ASSERT_GE(frames.size(), 100U) << "most of the 125 frames played";

  // Continuous labels from the played range, one frame after the other.
  for (size_t i = 0; i < frames.size(); ++i) {
    const Json& p = frames[i].line["payload"];
    EXPECT_EQ(p["h"], 0);
    EXPECT_EQ(p["m"], 0);
    EXPECT_GE(p["s"], 10);
    EXPECT_LE(p["s"], 14);
    EXPECT_EQ(p["jump"], false);
    if (i > 0) {
      EXPECT_EQ(p["frames"], frames[i - 1].line["payload"]["frames"].get<uint64_t>() + 1);
    }
  }

  // Each clip's message once, at its frame.
  const std::vector<std::string> sent = addresses(osc.wait_for(2, 2s));
  EXPECT_EQ(sent, (std::vector<std::string>{"/first", "/second"}));
  std::vector<std::string> fired;
  for (const Seen& c : cues) {
    for (const Json& id : c.line["payload"]["ids"]) fired.push_back(id);
    EXPECT_EQ(c.line["payload"]["folder"], "show");
  }
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(cues.size(), 2U);
  EXPECT_EQ(cues[0].line["payload"]["frame"], 275);
  EXPECT_EQ(cues[1].line["payload"]["frame"], 313);

  // The end of the playback: "ltc-stop" once, right after the last frame, at the last label;
  // the signal goes off 300 ms after the last frame.
  ASSERT_EQ(stops.size(), 1U);
  const Seen& last = frames.back();
  EXPECT_GE(stops[0].at, last.at);
  EXPECT_LT(stops[0].at - last.at, 1s);
  EXPECT_NEAR(stops[0].line["payload"]["pos"].get<double>(),
              last.line["payload"]["frames"].get<double>() + 1, 1.0);
  EXPECT_GE(unlocked->at - last.at, 250ms);
  EXPECT_LT(unlocked->at - last.at, 2s);
  EXPECT_EQ(h.call(4, "ltc_status")["ok"], Json::parse("[true,false]"));

  // Stopped, the reader goes and the internal clock fires the schedule again. The reader's
  // last status can come before the replies, so it is watched for while they are awaited.
  const auto is_last_status = [&](const Json& l) {
    return is_event(l, "ltc-status") && l["payload"]["session"] == session &&
           l["payload"]["level"] == 0 && l["payload"]["measuredFps"] == 0;
  };
  Json last_status;
  const auto call_watching = [&](int id, const std::string& cmd) {
    h.send({{"id", id}, {"cmd", cmd}, {"args", Json::object()}});
    return h.next_where([&](const Json& l) {
      if (is_last_status(l)) last_status = l;
      return l.value("id", -1) == id;
    });
  };
  EXPECT_EQ(call_watching(5, "ltc_stop")["ok"], nullptr);
  EXPECT_EQ(call_watching(6, "ltc_status")["ok"], Json::parse("[false,false]"));
  if (last_status.is_null()) last_status = h.next_where(is_last_status);
  ASSERT_FALSE(last_status.is_null());
  EXPECT_EQ(last_status["payload"]["locked"], false);
  EXPECT_TRUE(last_status["payload"]["error"].is_null());

  (void)osc.take();
  ASSERT_TRUE(h.call(7, "ltc_set_schedule",
                     {{"schedule", schedule(osc.port(), "internal", 2, {{"internal", 5}})}})
                  .contains("ok"));
  ASSERT_EQ(h.call(8, "tc_set_fps", {{"fps", kLtcFps}})["ok"], nullptr);
  ASSERT_EQ(h.call(9, "tc_seek", {{"frame", 0}, {"scrub", false}})["ok"], nullptr);
  ASSERT_EQ(h.call(10, "tc_start")["ok"], nullptr);
  EXPECT_EQ(addresses(osc.wait_for(1, 5s)), std::vector<std::string>{"/internal"});
  EXPECT_EQ(h.call(11, "tc_stop")["ok"], nullptr);
}

}  // namespace
