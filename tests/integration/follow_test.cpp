// Clip follow through the real program: a schedule with followed clips played by the internal
// clock to a stand-in video server on 127.0.0.1, whose answers come back through the program's
// own Resolume listener. Arrival times are not checked, only content, order and frames.
#include <cmath>
#include <string>
#include <vector>

#include "../unit/resolume_standin.h"
#include "headless.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using orv::test::ResolumeStandIn;
using Heard = ResolumeStandIn::Heard;
using namespace std::chrono_literals;

constexpr int kFps = 25;

std::string clip_path(int layer, int clip) {
  return "/composition/layers/" + std::to_string(layer) + "/clips/" + std::to_string(clip);
}

Json target(uint16_t port) {
  return {{"host", "127.0.0.1"}, {"port", port}};
}

Json message(uint16_t port, const std::string& address) {
  return {{"host", "127.0.0.1"},
          {"port", port},
          {"address", address},
          {"args", Json::array({Json::array({"int", 1})})}};
}

Json follow(const std::string& id, const std::string& src, int layer, int frame, uint16_t port) {
  return {{"id", id},       {"src", src},
          {"frame", frame}, {"dur", 250},
          {"layer", layer}, {"clip", 1},
          {"fps", kFps},    {"secs", 10.0},
          {"exact", true},  {"targets", Json::array({target(port)})}};
}

Json internal_schedule(Json clips, Json follows) {
  return {{"mode", "internal"},
          {"internalFolder", "show"},
          {"folders", {{{"id", "show"}, {"clips", clips}, {"follows", follows}}}}};
}

// What a message is: "pos", "dir=<n>", "query", "ignore?" or its address.
std::string kind(const Heard& h) {
  const std::string& a = h.address;
  if (a.ends_with("/transport/position")) return "pos";
  if (a.ends_with("/playdirection")) return "dir=" + std::to_string(static_cast<int>(*h.number()));
  if (a.ends_with("/connected")) return "query";
  if (a.ends_with("/ignorecolumntrigger")) return "ignore?";
  return a;
}
std::vector<std::string> kinds(const std::vector<Heard>& heard, size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t i = from; i < to && i < heard.size(); ++i) out.push_back(kind(heard[i]));
  return out;
}
// The clip frame a position of a 10 s clip stands for (the position is 0..1 over 10 s).
double position_frames(const Heard& h) {
  return (*h.number() * 10.0 - 0.001) * kFps;
}
size_t count_kind(const std::vector<Heard>& heard, const std::string& k) {
  size_t n = 0;
  for (const Heard& h : heard) n += kind(h) == k ? 1 : 0;
  return n;
}

void prepare(Headless& h, const Json& schedule) {
  ASSERT_EQ(h.call(1, "tc_set_fps", {{"fps", kFps}})["ok"], nullptr);
  ASSERT_EQ(h.call(2, "tc_seek", {{"frame", 0}, {"scrub", false}})["ok"], nullptr);
  const Json installed = h.call(3, "ltc_set_schedule", {{"schedule", schedule}});
  ASSERT_TRUE(installed.contains("ok")) << installed;
}

Json cues_with_id(Headless& h, const std::string& id) {
  const Json line = h.next_where(
      [&](const Json& l) {
        if (!is_event(l, "clock-cues")) return false;
        for (const auto& fired : l["payload"]["ids"]) {
          if (fired == id) return true;
        }
        return false;
      },
      10s);
  return line.is_null() ? line : line["payload"];
}

// Waits for the clock to report a frame at or after `frame`.
Json reach_frame(Headless& h, int64_t frame) {
  return h.next_where(
      [&](const Json& l) {
        return is_event(l, "timecode-tick") && l["payload"]["total_frames"] >= frame;
      },
      10s);
}

TEST(ClipFollow, FollowedClipIsPlacedPlayedResentStoppedAndScrubbed) {
  Headless h;
  ResolumeStandIn server;
  const uint16_t port = server.port();
  prepare(
      h, internal_schedule(Json::array({{{"id", "cue"},
                                         {"frame", 10},
                                         {"msgs", {message(port, clip_path(1, 1) + "/connect")}}}}),
                           Json::array({follow("f", "cue", 1, 10, port)})));
  // The schedule asks at once whether the layer and the clip ignore column triggers.
  auto heard = server.wait_for(
      2, [](const Heard& m) { return kind(m) == "ignore?"; }, 5s);
  ASSERT_EQ(kinds(heard, 0, 2), (std::vector<std::string>{"ignore?", "ignore?"}));

  ASSERT_EQ(h.call(4, "tc_start")["ok"], nullptr);
  const Json fired = cues_with_id(h, "cue");
  ASSERT_FALSE(fired.is_null());
  // Frame 10, unless the machine stalled the clock past it: then the tick that fires it.
  const int64_t start = fired["frame"];
  EXPECT_GE(start, 10);

  // The start: the cue's connect, the clip placed at its first frame, played; then the
  // predicted position and the direction again on the next frames. A machine that stalls the
  // clock can fold two frames into one tick, so only the order and the rise are checked there.
  heard = server.wait_for(
      4, [](const Heard& m) { return kind(m) == "pos"; }, 5s);
  ASSERT_GE(heard.size(), 5u);
  EXPECT_EQ(kinds(heard, 2, 5),
            (std::vector<std::string>{clip_path(1, 1) + "/connect", "pos", "dir=2"}));
  EXPECT_EQ(heard[3].address, clip_path(1, 1) + "/transport/position");
  // Placed at the tick's frame and its fraction.
  EXPECT_GE(position_frames(heard[3]), static_cast<double>(start - 10) - 0.01);
  EXPECT_LT(position_frames(heard[3]), static_cast<double>(start - 10) + 1.0);
  double previous = position_frames(heard[3]);
  size_t positions = 1;
  for (size_t i = 5; i < heard.size() && positions < 4; ++i) {
    const std::string k = kind(heard[i]);
    ASSERT_TRUE(k == "pos" || k == "dir=2") << "message " << i << ": " << k;
    if (k != "pos") continue;
    EXPECT_GT(position_frames(heard[i]), previous);
    previous = position_frames(heard[i]);
    ++positions;
  }
  EXPECT_EQ(positions, 4u);

  // Stopped: paused where it is, then confirmed three times.
  ASSERT_EQ(h.call(5, "tc_stop")["ok"], nullptr);
  heard = server.wait_for(
      1, [](const Heard& m) { return kind(m) == "dir=1"; }, 5s);
  size_t stop = 0;
  for (size_t i = 5; i < heard.size(); ++i) {
    if (kind(heard[i]) == "dir=1") {
      stop = i;
      break;
    }
  }
  ASSERT_NE(stop, 0u);
  heard = server.wait_for(
      stop + 2 + 12, [](const Heard&) { return true; }, 5s);
  EXPECT_EQ(kinds(heard, stop, stop + 2 + 12),
            (std::vector<std::string>{"dir=1", "pos", "pos", "dir=2", "dir=1", "pos", "pos",
                                      "dir=2", "dir=1", "pos", "pos", "dir=2", "dir=1", "pos"}));

  // Scrubbed while stopped: placed at each new frame once.
  auto placed_at = [](int64_t frame) {
    const float expected = static_cast<float>(((frame - 10) / 25.0 + 0.001) / 10);
    return [expected](const Heard& m) {
      return kind(m) == "pos" && static_cast<float>(*m.number()) == expected;
    };
  };
  const size_t before = heard.size();
  ASSERT_EQ(h.call(6, "tc_seek", {{"frame", 100}, {"scrub", true}})["ok"], nullptr);
  heard = server.wait_for(1, placed_at(100), 5s);
  ASSERT_EQ(heard.size(), before + 1);
  ASSERT_EQ(h.call(7, "tc_seek", {{"frame", 120}, {"scrub", true}})["ok"], nullptr);
  heard = server.wait_for(1, placed_at(120), 5s);
  ASSERT_EQ(heard.size(), before + 2);
  EXPECT_TRUE(placed_at(100)(heard[before]));
  EXPECT_TRUE(placed_at(120)(heard[before + 1]));
}

TEST(ClipFollow, GatedColumnStartsTheConfirmedLayerAndLeavesTheRefusingOne) {
  Headless h;
  // The program's Resolume listener, on a port found free a moment ago.
  uint16_t listen_port = 0;
  {
    orv::test::UdpPeer probe;
    listen_port = probe.port();
  }
  const Json listening = h.call(1, "osc_res_listen", {{"port", listen_port}});
  ASSERT_EQ(listening["ok"], listen_port) << listening;

  ResolumeStandIn server(listen_port);
  server.script_connected(clip_path(1, 1), ResolumeStandIn::Answer::Confirm);
  server.script_connected(clip_path(2, 1), ResolumeStandIn::Answer::Refuse);
  const uint16_t port = server.port();
  Json follows = Json::array();
  for (int layer : {1, 2}) {
    Json f = follow("g" + std::to_string(layer), "col", layer, 10, port);
    f["gate"] = true;
    f["group"] = 1;
    follows.push_back(f);
  }
  ASSERT_EQ(h.call(2, "tc_set_fps", {{"fps", kFps}})["ok"], nullptr);
  ASSERT_EQ(h.call(3, "tc_seek", {{"frame", 0}, {"scrub", false}})["ok"], nullptr);
  const Json installed = h.call(
      4, "ltc_set_schedule",
      {{"schedule",
        internal_schedule(
            Json::array({{{"id", "col"},
                          {"frame", 10},
                          {"msgs", {message(port, "/composition/groups/1/columns/1/connect")}}}}),
            follows)}});
  ASSERT_TRUE(installed.contains("ok")) << installed;
  ASSERT_EQ(h.call(5, "tc_start")["ok"], nullptr);

  // Layer 1 is confirmed and followed; layer 2 answered "not connected" and, after 1.5 s of
  // questions, is left alone: it never gets a position.
  auto layer_of = [](const Heard& m, int layer) {
    return m.address.starts_with(clip_path(layer, 1) + "/") && kind(m) != "ignore?";
  };
  auto heard = server.wait_for(
      1, [&](const Heard& m) { return layer_of(m, 1) && kind(m) == "dir=2"; }, 10s);
  std::vector<Heard> layer1;
  for (const Heard& m : heard) {
    if (layer_of(m, 1)) layer1.push_back(m);
  }
  ASSERT_GE(layer1.size(), 3u);
  EXPECT_EQ(kind(layer1.front()), "query");
  EXPECT_EQ(kinds(layer1, layer1.size() - 2, layer1.size()),
            (std::vector<std::string>{"pos", "dir=2"}));

  // Give-up: 1.5 s after the trigger the questions about layer 2 stop for good.
  auto layer2_heard = [&] {
    std::vector<Heard> layer2;
    for (const Heard& m : server.heard()) {
      if (layer_of(m, 2)) layer2.push_back(m);
    }
    return layer2;
  };
  ASSERT_FALSE(reach_frame(h, 10 + 2 * kFps).is_null());
  const std::vector<Heard> layer2 = layer2_heard();
  EXPECT_EQ(count_kind(layer2, "pos"), 0u);
  EXPECT_EQ(count_kind(layer2, "dir=2"), 0u);
  EXPECT_GT(count_kind(layer2, "query"), 4u);  // Resolume answered, so no start by silence
  ASSERT_FALSE(reach_frame(h, 10 + 3 * kFps).is_null());
  EXPECT_EQ(layer2_heard().size(), layer2.size());
  ASSERT_EQ(h.call(6, "tc_stop")["ok"], nullptr);
}

}  // namespace
