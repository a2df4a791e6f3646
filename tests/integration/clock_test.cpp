// The internal clock through the real program: a schedule in mode "internal" played to a UDP
// receiver on 127.0.0.1 that the test owns, with the program's "clock-cues" reports beside it.

#include <algorithm>

#include "headless.h"
#include "osc_receiver.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using namespace std::chrono_literals;

using Received = orv::test::ReceivedOsc;
using orv::test::OscReceiver;

Json message(uint16_t port, const std::string& address, int value) {
  return {{"host", "127.0.0.1"},
          {"port", port},
          {"address", address},
          {"args", Json::array({Json::array({"int", value})})}};
}

// Clip "c<k>" on every frame k of [0, frames), each sending "/frame" k.
Json clip_per_frame(uint16_t port, int frames) {
  Json clips = Json::array();
  for (int k = 0; k < frames; ++k) {
    clips.push_back(
        {{"id", "c" + std::to_string(k)}, {"frame", k}, {"msgs", {message(port, "/frame", k)}}});
  }
  return {{"mode", "internal"},
          {"internalFolder", "show"},
          {"folders", {{{"id", "show"}, {"clips", clips}}}}};
}

std::vector<int32_t> values(const std::vector<Received>& received) {
  std::vector<int32_t> out;
  for (const auto& r : received) out.push_back(r.value);
  return out;
}

std::vector<int32_t> range(int32_t first, int32_t last) {
  std::vector<int32_t> out;
  for (int32_t k = first; k <= last; ++k) out.push_back(k);
  return out;
}

// Sets the clock to `fps`, places it at 0 and installs `schedule`.
void prepare(Headless& h, int fps, const Json& schedule) {
  ASSERT_EQ(h.call(1, "tc_set_fps", {{"fps", fps}})["ok"], nullptr);
  ASSERT_EQ(h.call(2, "tc_seek", {{"frame", 0}, {"scrub", false}})["ok"], nullptr);
  const Json installed = h.call(3, "ltc_set_schedule", {{"schedule", schedule}});
  ASSERT_TRUE(installed.contains("ok")) << installed;
}

Json next_cues(Headless& h, std::chrono::milliseconds limit = 5s) {
  const Json line = h.next_where([](const Json& l) { return is_event(l, "clock-cues"); }, limit);
  return line.is_null() ? line : line["payload"];
}

// Sends a clock command and returns the first line after it that `wanted` accepts (null when
// none comes). The clock thread does not wait for the command's reply line, so an event it sends
// can come before the reply: both are read in whichever order they arrive, and the reply must be
// a success.
template <typename Wanted>
Json call_seeing(Headless& h, int id, const std::string& cmd, Json args, Wanted wanted) {
  h.send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
  Json seen;
  bool replied = false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (seen.is_null() || !replied) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const Json line = h.next_where(
        [&](const Json& l) { return l.value("id", -1) == id || (seen.is_null() && wanted(l)); },
        left);
    if (line.is_null()) break;
    if (line.value("id", -1) == id) {
      EXPECT_FALSE(line.contains("err")) << cmd << ": " << line;
      replied = true;
    } else {
      seen = line;
    }
  }
  EXPECT_TRUE(replied) << cmd << " got no reply";
  return seen;
}

// The same for the command's first "clock-cues" report that `wanted` accepts: its payload.
template <typename Wanted>
Json call_for_cues(Headless& h, int id, const std::string& cmd, Json args, Wanted wanted) {
  const Json line = call_seeing(h, id, cmd, std::move(args), [&](const Json& l) {
    return is_event(l, "clock-cues") && wanted(l["payload"]);
  });
  return line.is_null() ? line : line["payload"];
}

Json call_for_cues(Headless& h, int id, const std::string& cmd) {
  return call_for_cues(h, id, cmd, Json::object(), [](const Json&) { return true; });
}

// The first report of a tick at `frame` or later; null when none comes.
Json cues_reaching(Headless& h, int64_t frame) {
  const Json line = h.next_where(
      [&](const Json& l) { return is_event(l, "clock-cues") && l["payload"]["frame"] >= frame; },
      10s);
  return line.is_null() ? line : line["payload"];
}

TEST(InternalClock, PlaysOneClipPerFrameExactlyOnceInOrder) {
#if defined(ORV_UNDER_ADDRESS_SANITIZER)
  // A real-time check: under the address sanitizer's slow-down the clock thread can start a
  // frame or two late, which is not what this test is about.
  GTEST_SKIP() << "timing test, not run under the address sanitizer";
#endif
  constexpr int kFrames = 500;  // 20 s at 25 fps
  Headless h;
  OscReceiver rx;
  prepare(h, 25, clip_per_frame(rx.port(), kFrames));
  // The start's answer is read among the events: on a loaded machine the first ticks can come
  // before it, and waiting for the answer alone would skip them.
  h.send({{"id", 4}, {"cmd", "tc_start"}, {"args", Json::object()}});

  std::optional<Json> started;
  std::vector<Json> reports;
  uint64_t ticks = 0;
  uint64_t last_total = 0;
  const auto deadline = std::chrono::steady_clock::now() + 25s;
  while (std::chrono::steady_clock::now() < deadline) {
    const Json line = h.next(1s);
    if (line.is_object() && line.value("id", -1) == 4) started = line;
    if (is_event(line, "timecode-tick")) {
      ++ticks;
      const uint64_t total = line["payload"]["total_frames"];
      EXPECT_GE(total, last_total);
      last_total = total;
    }
    if (!is_event(line, "clock-cues")) continue;
    reports.push_back(line["payload"]);
    if (reports.back()["frame"] == kFrames - 1) break;
  }
  ASSERT_TRUE(started.has_value());
  ASSERT_EQ((*started)["ok"], nullptr);
  ASSERT_EQ(h.call(5, "tc_stop")["ok"], nullptr);

  EXPECT_EQ(values(rx.wait_for(kFrames, 10s)), range(0, kFrames - 1));
  std::this_thread::sleep_for(200ms);  // nothing more may come
  EXPECT_EQ(rx.take().size(), static_cast<size_t>(kFrames));
  EXPECT_GT(ticks, 500u);  // about 60 a second

  // One report per tick: its ids are the clips passed since the previous tick, ending with
  // the tick's own frame, and together they name every clip once, in order.
  std::vector<std::string> ids;
  int64_t previous = -1;
  for (const Json& r : reports) {
    const int64_t frame = r["frame"];
    EXPECT_EQ(r["folder"], "show");
    EXPECT_GT(frame, previous);
    EXPECT_EQ(r["ids"].back(), "c" + std::to_string(frame));
    EXPECT_EQ(r["gap"], previous < 0 ? 0 : frame - previous) << r;
    EXPECT_EQ(r["held"], 0);
    for (const auto& id : r["ids"]) ids.push_back(id);
    previous = frame;
  }
  std::vector<std::string> expected;
  for (int k = 0; k < kFrames; ++k) expected.push_back("c" + std::to_string(k));
  EXPECT_EQ(ids, expected);
}

TEST(InternalClock, SeekWhileRunningJumpsAndWhileStoppedOnlyMovesThePlayhead) {
  Headless h;
  OscReceiver rx;
  prepare(h, 25, clip_per_frame(rx.port(), 2000));
  ASSERT_EQ(h.call(4, "tc_start")["ok"], nullptr);
  ASSERT_FALSE(cues_reaching(h, 10).is_null());

  // While running: a jump that fires only the clip at the new frame, then plays on from it.
  const Json landed = call_for_cues(h, 5, "tc_seek", {{"frame", 1000}},
                                    [](const Json& cues) { return cues["frame"] >= 1000; });
  ASSERT_FALSE(landed.is_null());
  EXPECT_EQ(landed["frame"], 1000);
  EXPECT_EQ(landed["gap"], 0);
  EXPECT_EQ(landed["ids"], Json{"c1000"});
  EXPECT_EQ(next_cues(h)["ids"], Json{"c1001"});
  // The clock's last tick can come before the stop's reply.
  const Json stopped = call_seeing(h, 6, "tc_stop", Json::object(), [](const Json& l) {
    return is_event(l, "timecode-tick") && l["payload"]["running"] == false;
  });
  ASSERT_FALSE(stopped.is_null());
  const int32_t stopped_at = stopped["payload"]["total_frames"];
  std::this_thread::sleep_for(200ms);
  const auto played = values(rx.take());
  const auto jump = std::find(played.begin(), played.end(), 1000);
  ASSERT_NE(jump, played.end());
  const auto before_jump = static_cast<int32_t>(jump - played.begin());
  EXPECT_EQ(std::vector<int32_t>(played.begin(), jump), range(0, before_jump - 1));
  EXPECT_EQ(std::vector<int32_t>(jump, played.end()), range(1000, stopped_at))
      << "from the jump on, every frame once, in order, up to where it stopped";

  // While stopped: the playhead moves, nothing fires.
  ASSERT_EQ(h.call(7, "tc_seek", {{"frame", 300}})["ok"], nullptr);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(rx.take().empty());
  const Json state = Json::parse(h.call(8, "mini_state", {{"seq", 0}})["ok"].get<std::string>());
  EXPECT_EQ(state["clock"],
            Json::parse(R"({"frame":300,"pos":300.0,"fps":25,"running":false,"src":"clock"})"));

  // The start plays from the seek, its first tick a jump.
  const Json resumed = call_for_cues(h, 9, "tc_start");
  EXPECT_EQ(resumed["frame"], 300);
  EXPECT_EQ(resumed["gap"], 0);
  EXPECT_EQ(resumed["ids"], Json{"c300"});
  ASSERT_EQ(h.call(10, "tc_stop")["ok"], nullptr);
  const auto after = values(rx.wait_for(1, 10s));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], 300);
}

TEST(InternalClock, StopReleasesHeldHoldsOnce) {
  Headless h;
  OscReceiver rx;
  const Json schedule = {{"mode", "internal"},
                         {"internalFolder", "show"},
                         {"folders",
                          {{{"id", "show"},
                            {"holds",
                             {{{"id", "h"},
                               {"frame", 0},
                               {"dur", 100000},
                               {"down", {message(rx.port(), "/down", 1)}},
                               {"up", {message(rx.port(), "/up", 0)}}}}}}}}};
  prepare(h, 30, schedule);
  EXPECT_EQ(call_for_cues(h, 4, "tc_start")["down"], Json{"h"});
  auto pressed = rx.wait_for(1, 10s);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].address, "/down");
  std::this_thread::sleep_for(100ms);

  EXPECT_EQ(call_for_cues(h, 5, "tc_stop"),
            Json::parse(R"({"folder":"","frame":0,"ids":[],"gap":0,"down":[],)"
                        R"("up":["h"],"held":0,"paused":[],"resumed":[]})"));
  const auto all = rx.wait_for(2, 10s);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].address, "/up");
  EXPECT_TRUE(next_cues(h, 300ms).is_null()) << "released once";
  EXPECT_EQ(rx.take().size(), 2u);
}

}  // namespace
