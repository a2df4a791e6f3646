// The addresses and messages that drive a Resolume clip, its normalised position in each play
// mode, and the window rules of a follow item.
#include <gtest/gtest.h>

#include <cmath>

#include "timecode/clip_address.h"

namespace orv {
namespace {

// Feeds hand-filled SchedFollow items to the functions that build clip messages, positions and
// frame windows, and compares what comes back. item() sets only the id, layer, clip and targets,
// so each test fills in the timing fields it depends on and the rest keep their defaults. Messages
// are flattened to text by addresses_and_args(), which lets one comparison cover order,
// destination, address and arguments together. Table rows run under SCOPED_TRACE, so a failure
// names its row.
SchedFollow item(uint32_t layer, uint32_t clip_number, std::vector<Target> targets = {}) {
  SchedFollow f;
  f.id = "f";
  f.layer = layer;
  f.clip = clip_number;
  f.targets = std::move(targets);
  return f;
}

// Nothing separates the port from the address because the address brings its own slash: host "a",
// port 1 and "/x" become "a:1/x" followed by a space and the arguments.
std::vector<std::string> addresses_and_args(const std::vector<SchedMsg>& msgs) {
  std::vector<std::string> out;
  for (const SchedMsg& m : msgs) {
    out.push_back(m.host + ":" + std::to_string(m.port) + m.address + " " + osc_args_text(m.args));
  }
  return out;
}

TEST(ClipAddress, BuildsFromLayerAndClipOrFromTheBase) {
  const struct {
    const char* base;
    const char* connect;
    const char* key;
    const char* layer;
  } cases[] = {
      {"", "/composition/layers/3/clips/5/connect", "/composition/layers/3/clips/5",
       "/composition/layers/3"},
      {"/composition/groups/2/layers/1/clips/4/", "/composition/groups/2/layers/1/clips/4/connect",
       "/composition/groups/2/layers/1/clips/4", "/composition/groups/2/layers/1"},
      {"/Composition/Layers/7/Clips/2//", "/Composition/Layers/7/Clips/2/connect",
       "/composition/layers/7/clips/2", "/composition/layers/7"},
      {"///", "/connect", "", ""},
  };
  // Layer 3 and clip 5 are set in each row, yet they count only when the base is empty. Trailing
  // slashes are cut from a base, and "///" is a base too: it shrinks to nothing and gives
  // "/connect" with empty keys instead of falling back to the layer and clip numbers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    SchedFollow f = item(3, 5, {Target{"10.0.0.9", 7000}});
    f.base = c.base;
    std::vector<SchedMsg> connect = clip_connect_msgs(f);
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(connect[0].address, c.connect);
    EXPECT_EQ(connect[0].args, std::vector<OscArg>{OscArg::Int(1)});
    // The key is lower-cased even where the connect address above keeps the letters of the base,
    // so keys built from differently written bases compare equal.
    EXPECT_EQ(clip_base_address(f), c.key);
    EXPECT_EQ(clip_layer_address(f), c.layer);
  }
}

TEST(ClipAddress, KeepsTheBaseLetterCaseOnlyWhereResolumeReadsIt) {
  // Layer and clip are 0 here, so the addresses below can come only from the base.
  SchedFollow f = item(0, 0, {Target{"h", 1}});
  f.base = "/Composition/Layers/1/Clips/2";
  EXPECT_EQ(addresses_and_args(clip_position_msgs(f, 0)),
            (std::vector<std::string>{"h:1/Composition/Layers/1/Clips/2/transport/position "
                                      "[Float(0.0)]"}));
  EXPECT_EQ(addresses_and_args(clip_connected_query_msgs(f)),
            (std::vector<std::string>{"h:1/composition/layers/1/clips/2/connected [Str(\"?\")]"}));
}

TEST(ClipAddress, NormalisedPositionPerPlayMode) {
  const struct {
    const char* mode;
    double secs;
    int64_t dur;
    double fps;
    double seconds;
    float expect;
  } cases[] = {
      {"loop", 4, 1, 25, 3.0, 0.75f},
      {"loop", 4, 1, 25, 5.0, 0.25f},
      {"loop", 4, 1, 25, 8.0, 0.0f},
      {"loop", 4, 1, 25, 7.9999999999, 0.0f},  // within a millionth of a frame of the end
      {"loop", 4, 1, 25, 7.9, 0.975f},
      {"", 4, 1, 25, 4.0, 0.0f},
      {"random", 4, 1, 25, 1.0, 0.25f},
      {"bounce", 4, 1, 25, 5.0, 0.75f},
      {"bounce", 4, 1, 25, 8.0, 0.0f},
      {"bounce", 4, 1, 25, 4.0, 1.0f},
      {"once", 4, 1, 25, 9.0, 1.0f},
      {"once", 4, 1, 25, -2.0, 0.0f},
      {"hold", 4, 1, 25, 2.0, 0.5f},
      {"loop", 0, 100, 0, 1.0, 0.25f},  // no length: dur / 25 = 4 s
      {"loop", 0, 0, 25, 0.02, 0.5f},   // dur below 1 counts as one frame
  };
  // Loop wraps: 5 s in a 4 s clip is 1 s into the second pass, 1 / 4 = 0.25. Bounce runs back
  // after the end: 5 s mirrors to 3 s, 0.75, and 8 s is the start again. Once and hold stay within
  // 0 to 1. A length in secs takes precedence over dur, as the rows with secs 4 and dur 1 show.
  // The last row has one frame of 0.04 s, so 0.02 s is halfway.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " at " + std::to_string(c.seconds));
    SchedFollow f = item(1, 1);
    f.mode = c.mode;
    f.secs = c.secs;
    f.dur = c.dur;
    f.fps = c.fps;
    EXPECT_FLOAT_EQ(clip_position(f, c.seconds), c.expect);
  }
}

TEST(ClipAddress, PlayDirectionParkAndPositionLists) {
  SchedFollow f = item(1, 2, {Target{"a", 1}, Target{"b", 2}});
  f.secs = 4;
  f.fps = 25;
  f.frame = 100;
  f.mode = "loop";
  // Placed, played, paused, placed again; one message per target each.
  std::vector<SchedMsg> play = play_direction_msgs(f, true, 150);
  // Four steps for two targets. Each step goes to both targets before the next step begins, so the
  // targets stay in the same state.
  ASSERT_EQ(play.size(), 8u);
  const std::string dir =
      "/composition/layers/1/clips/2/transport/position/behaviour/playdirection";
  const std::string pos = "/composition/layers/1/clips/2/transport/position";
  const std::vector<std::string> expect = {
      "a:1" + pos + " [Float(0.50025)]", "b:2" + pos + " [Float(0.50025)]",
      "a:1" + dir + " [Int(2)]",         "b:2" + dir + " [Int(2)]",
      "a:1" + dir + " [Int(1)]",         "b:2" + dir + " [Int(1)]",
      "a:1" + pos + " [Float(0.50025)]", "b:2" + pos + " [Float(0.50025)]"};
  EXPECT_EQ(addresses_and_args(play), expect);

  // With the flag false, or in random mode below, only the Int(1) direction remains and no
  // position is sent.
  EXPECT_EQ(addresses_and_args(play_direction_msgs(f, false, 150)),
            (std::vector<std::string>{"a:1" + dir + " [Int(1)]", "b:2" + dir + " [Int(1)]"}));
  f.mode = "random";
  EXPECT_EQ(addresses_and_args(play_direction_msgs(f, true, 150)),
            (std::vector<std::string>{"a:1" + dir + " [Int(1)]", "b:2" + dir + " [Int(1)]"}));
  EXPECT_EQ(follow_park_msgs(f, true).size(), 2u);  // a random clip is never placed
  EXPECT_TRUE(follow_position_at_msgs(f, false, 150).empty());

  // An item without targets builds nothing.
  EXPECT_TRUE(play_direction_msgs(item(1, 2), true, 0).empty());
}

TEST(ClipAddress, ParkOfAOneFrameItemPlacesAtTheFirstMillisecond) {
  SchedFollow f = item(1, 2, {Target{"a", 1}});
  f.dur = 1;
  f.secs = 0;
  f.exact = true;
  f.mode = "once";
  std::vector<SchedMsg> park = follow_park_msgs(f, true);
  // One target gets two messages, the second being the position. The random clip in the test above
  // got one per target, because its position is left out.
  ASSERT_EQ(park.size(), 2u);
  EXPECT_EQ(park[1].args, std::vector<OscArg>{OscArg::Float(clip_position(f, 0.001))});
  // A frame before the item's start counts as zero elapsed time, and the added millisecond is all
  // that remains.
  EXPECT_EQ(clip_seconds_at(f, -10), 0.001);
}

TEST(ClipAddress, WindowLengthTailAndNearEnd) {
  const struct {
    const char* name;
    double fps, secs;
    int64_t dur;
    bool exact, piano;
    int64_t window, tail;
  } cases[] = {
      {"no length, not exact: thirty minutes", 30, 0, 100, false, false, 54000, 3},
      {"no length, not exact, longer dur", 30, 0, 60000, false, false, 60000, 3},
      {"no length, exact", 25, 0, 9, true, false, 9, 2},
      {"length in seconds, rounded up", 25, 1.01, 3, true, false, 26, 2},
      {"piano: dur only", 25, 10, 7, true, true, 7, 2},
      {"fps 0: 25 for the span, tail 2", 0, 2, 0, true, false, 50, 2},
      {"huge length saturates", 25, 1e300, 0, true, false, INT64_MAX, 2},
  };
  // Thirty minutes at 30 fps are 30 * 60 * 30 = 54000 frames, and a longer dur wins over that.
  // 1.01 s at 25 fps is 25.25 frames, rounded up to 26 so that the end is not cut off. The piano
  // row ignores its 10 s and keeps dur 7. The huge length does not fit 64 bits as a frame count,
  // so it must stop at INT64_MAX.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchedFollow f = item(1, 1);
    f.fps = c.fps;
    f.secs = c.secs;
    f.dur = c.dur;
    f.exact = c.exact;
    f.piano = c.piano;
    EXPECT_EQ(window_length(f), c.window);
    EXPECT_EQ(tail_frames(f), c.tail);
  }

  SchedFollow f = item(1, 1);
  f.fps = 25;
  f.dur = 9;
  f.exact = true;
  f.mode = "loop";
  std::vector<int64_t> near;
  // The window of 9 frames covers 0 to 8 and the tail is 2, so just the last two frames qualify.
  // Starting at -1 and ending at 10 also shows that frames outside the window do not.
  for (int64_t frame = -1; frame <= 10; ++frame) {
    if (follow_near_end(f, frame)) near.push_back(frame);
  }
  EXPECT_EQ(near, (std::vector<int64_t>{7, 8}));
  // The tail is 2 frames, four of them make 8, and the window must be strictly longer: 9
  // qualifies, 8 does not.
  f.dur = 8;  // not longer than four tails
  EXPECT_FALSE(follow_near_end(f, 7));
  f.dur = 9;
  // The item is long enough again, so the play mode alone turns the answer to false.
  f.mode = "once";
  EXPECT_FALSE(follow_near_end(f, 8));
  // With a start above 0, adding the saturated window would pass the end of the range; the sum has
  // to stop there instead of wrapping to a negative end.
  f.frame = 5;
  f.secs = 1e300;
  f.mode = "loop";
  EXPECT_EQ(follow_end_frame(f), INT64_MAX);
}

}  // namespace
}  // namespace orv
