// The rules by which the LTC reader keeps to the input asked for: what a look at the devices
// makes it read, and when it looks.
#include "ltc_decode/ltc_input_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;
using Opt = std::optional<std::string>;

const Opt kSongs = "Monitor of Songs";

TEST(LtcInputTarget, TheAskedInputElseTheDefaultButNeverTheSongOutput) {
  struct Case {
    const char* name;
    Opt asked_found;
    Opt default_input;
    Opt own_monitor;
    LtcInput want;
  };
  const std::vector<Case> cases = {
      {"the asked input is there", "LTC Box", kSongs, kSongs, {"LTC Box", true, false}},
      {"it is, even when it is the songs' monitor by name",
       kSongs,
       "Mic",
       kSongs,
       {kSongs, true, false}},
      {"away: the default input", std::nullopt, "Mic", kSongs, {"Mic", false, false}},
      {"away, and the default is the songs' monitor: nothing",
       std::nullopt,
       kSongs,
       kSongs,
       {std::nullopt, false, true}},
      {"away, no songs playing: the default whatever it is",
       std::nullopt,
       kSongs,
       std::nullopt,
       {kSongs, false, false}},
      {"away, no default input: nothing",
       std::nullopt,
       std::nullopt,
       kSongs,
       {std::nullopt, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ltc_input_target(c.asked_found, c.default_input, c.own_monitor), c.want) << c.name;
  }
}

TEST(LtcInputMove, LeavesForTheAskedInputAndNeverStaysOnTheSongOutput) {
  const LtcInput box{"LTC Box", true, false};
  const LtcInput mic{"Mic", false, false};
  const LtcInput other_mic{"Mic 2", false, false};
  const LtcInput nothing{std::nullopt, false, true};
  const LtcInput songs{kSongs, false, false};
  struct Case {
    const char* name;
    LtcInput reading;
    LtcInput target;
    bool reading_listed;
    bool move;
  };
  const std::vector<Case> cases = {
      {"reading the asked input, still there", box, box, true, false},
      {"on the default, the asked input is back", mic, box, true, true},
      {"reading nothing, the asked input is back", nothing, box, false, true},
      {"the asked input went while read", box, mic, false, true},
      {"the asked input went, nothing else to read", box, nothing, false, true},
      {"on the default while the default changed: stays", mic, other_mic, true, false},
      {"on the default, which went", mic, other_mic, false, true},
      {"on the default, which became the songs' monitor", songs, nothing, true, true},
      {"reading nothing, a default input came", nothing, mic, false, true},
      {"reading nothing, still nothing", nothing, nothing, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ltc_input_should_move(c.reading, c.target, c.reading_listed, kSongs), c.move)
        << c.name;
  }
}

// The asked input is away when the reader starts, comes back, goes while it is read and comes
// back again: looked for every 300 ms while away, so it is read again within 300 ms of its
// return, and every second while it is read; a failed open is tried again at the next look.
TEST(LtcInputWatch, LooksOftenWhileAwayAndSeldomWhileReadingTheAskedInput) {
  const LtcWatchClock::time_point t0{};
  const LtcInput box{"LTC Box", true, false};
  const LtcInput nothing{std::nullopt, false, true};
  LtcInputWatch watch(nothing, t0);
  EXPECT_FALSE(watch.due(t0 + 299ms));
  ASSERT_TRUE(watch.due(t0 + 300ms));
  EXPECT_EQ(watch.look(t0 + 300ms, nothing, false, kSongs), std::nullopt);
  EXPECT_EQ(watch.next_look(), t0 + 600ms);

  // Back at 450 ms: the look at 600 ms moves to it, but the input fails to open.
  std::optional<LtcInput> move = watch.look(t0 + 600ms, box, false, kSongs);
  ASSERT_EQ(move, box);
  watch.failed(t0 + 650ms);
  EXPECT_EQ(watch.reading(), nothing);
  EXPECT_EQ(watch.next_look(), t0 + 950ms);
  move = watch.look(t0 + 950ms, box, false, kSongs);
  ASSERT_EQ(move, box);
  watch.opened(box, t0 + 1000ms);
  EXPECT_EQ(watch.reading(), box);
  EXPECT_EQ(watch.next_look(), t0 + 2000ms);
  EXPECT_EQ(watch.look(t0 + 2000ms, box, true, kSongs), std::nullopt);
  EXPECT_EQ(watch.next_look(), t0 + 3000ms);

  // Gone while read: the next look leaves it.
  move = watch.look(t0 + 3000ms, nothing, false, kSongs);
  ASSERT_EQ(move, nothing);
  watch.opened(nothing, t0 + 3000ms);
  EXPECT_EQ(watch.next_look(), t0 + 3300ms);
}

}  // namespace
}  // namespace orv
