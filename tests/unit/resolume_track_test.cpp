// Clip-state tracking of Resolume's OSC output, on a clock of the test's own.
#include "osc_engine/resolume_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;
using Instant = ClipStateTracker::Instant;

// The tests build their instants as offsets from this one, so none of them sleeps or waits for
// real time to pass. It lies 1000 hours past the clock's zero, which leaves room for steps back
// such as the 5 s one below.
const Instant kTrackerT0 = Instant{} + 1000h;

// With args left out the message carries no argument at all, which is what the "no argument" rows
// send.
OscPacket osc_message(std::string address, std::vector<OscValue> args = {}) {
  return OscPacket{OscMessage{std::move(address), std::move(args)}};
}
// The parameter type fixes which alternative the value holds: osc_int(3) is an int32 argument and
// osc_float(1.0f) a float. Rows for int64, double, boolean and string build their OscValue
// directly.
OscValue osc_int(int32_t v) {
  return OscValue{v};
}
OscValue osc_float(float v) {
  return OscValue{v};
}

// Wraps from the inside out: each pass moves the packet built so far into a new bundle, so levels
// = 2 gives a bundle holding a bundle holding the message, and levels = 0 returns the packet as it
// came.
OscPacket nested_in_bundles(OscPacket inner, int levels) {
  for (int i = 0; i < levels; ++i) {
    OscBundle bundle{OscTimeTag{0, 1}, {}};
    bundle.elements.push_back(std::move(inner));
    inner = OscPacket{std::move(bundle)};
  }
  return inner;
}

// One report and the state expected from it. The path is spelled out for each row because it can
// differ from the address sent: the "capitals" row sends mixed case and asks in lower case.
struct ConnectedCase {
  const char* name;
  OscPacket packet;
  std::string path;  // the clip path queried, in lower case
  uint8_t state;     // clip_connect_state after the report (2: not recorded)
};

TEST(ClipStateTracking, ConnectedReportsAreRecordedOnlyForClipsOfLayers) {
  const std::string clip = "/composition/layers/2/clips/5";
  const std::vector<ConnectedCase> cases = {
      {"int 3 connects", osc_message(clip + "/connected", {osc_int(3)}), clip, 1},
      {"float 1 disconnects", osc_message(clip + "/connected", {osc_float(1.0f)}), clip, 0},
      {"2 is neither but recorded", osc_message(clip + "/connected", {osc_int(2)}), clip, 0},
      {"int64 4", osc_message(clip + "/connected", {OscValue{int64_t{4}}}), clip, 1},
      {"double 3.5", osc_message(clip + "/connected", {OscValue{3.5}}), clip, 1},
      {"boolean true is 1", osc_message(clip + "/connected", {OscValue{true}}), clip, 0},
      {"capitals", osc_message("/Composition/Layers/2/Clips/5/Connected", {osc_int(3)}), clip, 1},
      {"group layer", osc_message("/composition/groups/1/layers/2/clips/3/connected", {osc_int(3)}),
       "/composition/groups/1/layers/2/clips/3", 1},
      {"index with plus", osc_message("/composition/layers/1/clips/+7/connected", {osc_int(3)}),
       "/composition/layers/1/clips/+7", 1},
      {"largest index",
       osc_message("/composition/layers/1/clips/4294967295/connected", {osc_int(3)}),
       "/composition/layers/1/clips/4294967295", 1},
      {"string argument", osc_message(clip + "/connected", {OscValue{std::string("3")}}), clip, 2},
      {"no argument", osc_message(clip + "/connected"), clip, 2},
      {"column", osc_message("/composition/columns/4/connected", {osc_int(3)}),
       "/composition/columns/4", 2},
      {"letter index", osc_message("/composition/layers/2/clips/x/connected", {osc_int(3)}),
       "/composition/layers/2/clips/x", 2},
      {"minus index", osc_message("/composition/layers/1/clips/-7/connected", {osc_int(3)}),
       "/composition/layers/1/clips/-7", 2},
      {"empty index", osc_message("/composition/layers/1/clips//connected", {osc_int(3)}),
       "/composition/layers/1/clips/", 2},
      {"bare plus", osc_message("/composition/layers/1/clips/+/connected", {osc_int(3)}),
       "/composition/layers/1/clips/+", 2},
      {"index past 32 bits",
       osc_message("/composition/layers/1/clips/4294967296/connected", {osc_int(3)}),
       "/composition/layers/1/clips/4294967296", 2},
      {"clips without layers", osc_message("/composition/decks/1/clips/2/connected", {osc_int(3)}),
       "/composition/decks/1/clips/2", 2},
      {"outside the composition", osc_message("/layers/2/clips/5/connected", {osc_int(3)}),
       "/layers/2/clips/5", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Many rows use the same clip, so each needs a tracker of its own; a state left by the row
    // before would hide a report that was not recorded.
    ClipStateTracker tracker;
    EXPECT_EQ(tracker.connect_state(c.path), 2);
    tracker.track(c.packet, kTrackerT0);
    EXPECT_EQ(tracker.connect_state(c.path), c.state);
    // The query counts only what came strictly after its instant, hence the step of 1 ms back. A
    // rejected report must not count as seen either.
    EXPECT_EQ(tracker.seen_since(c.path, kTrackerT0 - 1ms), c.state != 2);
  }
}

// The boundary is exact: a report at T0 counts when asked from 1 ns earlier, and no longer when
// asked from T0 itself.
TEST(ClipStateTracking, QueriesCountOnlyStatesRecordedStrictlyAfterTheirInstant) {
  const std::string clip = "/composition/layers/1/clips/1";
  ClipStateTracker tracker;
  tracker.track(osc_message(clip + "/connected", {osc_int(3)}), kTrackerT0);
  EXPECT_TRUE(tracker.connected_since(clip, kTrackerT0 - 1ns));
  EXPECT_FALSE(tracker.connected_since(clip, kTrackerT0));
  EXPECT_FALSE(tracker.disconnected_since(clip, kTrackerT0 - 1ns));
  EXPECT_EQ(tracker.state_after(clip, kTrackerT0 - 1ns), 1);
  EXPECT_EQ(tracker.state_after(clip, kTrackerT0), 2);  // a state is recorded, but not a later one

  // A value of 2 sits between the two answers. The state becomes 0, yet disconnected_since stays
  // false, so a state of 0 must not be read as a reported disconnect.
  tracker.track(osc_message(clip + "/connected", {osc_int(2)}), kTrackerT0 + 1s);
  EXPECT_EQ(tracker.connect_state(clip), 0);
  EXPECT_FALSE(tracker.connected_since(clip, kTrackerT0));
  EXPECT_FALSE(tracker.disconnected_since(clip, kTrackerT0));
  EXPECT_EQ(tracker.state_after(clip, kTrackerT0), 0);

  // NaN compares false with every number, so it passes neither a test for a high value nor one for
  // a low value.
  tracker.track(osc_message(clip + "/connected", {osc_float(std::nanf(""))}), kTrackerT0 + 2s);
  EXPECT_EQ(tracker.connect_state(clip), 0);  // not a number: neither, but it replaces
  EXPECT_FALSE(tracker.disconnected_since(clip, kTrackerT0));
}

// A report that follows the program's own connect by the given time. The recorded flag tells
// whether it may change the clip's state.
struct OwnConnectCase {
  std::chrono::milliseconds after_own_connect;
  int32_t value;
  bool recorded;
};

// Only values 0 and 1 are held back, and only while less than 250 ms have passed: a 1 at 249 ms is
// dropped and a 1 at 250 ms is recorded. Values 2 and 3 are recorded inside the window too.
TEST(ClipStateTracking, LowReportsWithin250MsOfAnOwnConnectAreSeenButNotRecorded) {
  const std::string clip = "/composition/layers/3/clips/7";
  const std::vector<OwnConnectCase> cases = {
      {10ms, 3, true},  {100ms, 1, false}, {100ms, 0, false}, {249ms, 1, false},
      {250ms, 1, true}, {300ms, 1, true},  {100ms, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.after_own_connect.count()) + " ms, value " +
                 std::to_string(c.value));
    ClipStateTracker tracker;
    const Instant connect_at = kTrackerT0;
    // The 4 sets state 1 beforehand, so a low report that slipped through would show as a change
    // to 0.
    tracker.track(osc_message(clip + "/connected", {osc_int(4)}),
                  connect_at - 5s);  // the state before
    // The capitals are deliberate: the own connect has to match the lower-case address of the
    // reports, or the rows inside the window would be recorded.
    tracker.note_own_connect("/Composition/Layers/3/Clips/7", connect_at);
    const Instant report_at = connect_at + c.after_own_connect;
    tracker.track(osc_message(clip + "/connected", {osc_int(c.value)}), report_at);

    EXPECT_TRUE(tracker.seen_since(clip, report_at - 1ns));
    // Asking from the connect instant leaves out the state of 5 s before, so 2 here means that the
    // new report was held back.
    EXPECT_EQ(tracker.state_after(clip, connect_at) != 2, c.recorded);
    // The recorded 2 is left out because it gives state 0 without counting as a disconnect.
    if (c.recorded && c.value <= 1) {
      EXPECT_TRUE(tracker.disconnected_since(clip, connect_at));
    }
    if (!c.recorded) {
      EXPECT_EQ(tracker.connect_state(clip), 1);  // the earlier state stays
    }
  }
}

// An empty flag means that nothing was stored for the key, which is a different answer from a
// stored false.
struct IgnoreColumnCase {
  const char* name;
  OscPacket packet;
  std::string key;
  std::optional<bool> flag;
};

// Floating-point arguments count as true above 0.5, with 0.5 itself false; integers count as true
// when not zero, so -1 does as well. Unlike connected reports, these are also kept for layers and
// groups, but not for columns.
TEST(ClipStateTracking, IgnoreColumnReportsStoreTheFlagOfTheirArgument) {
  const std::string clip = "/composition/layers/1/clips/1";
  const std::string report = clip + "/ignorecolumntrigger";
  const std::vector<IgnoreColumnCase> cases = {
      {"float 0.5", osc_message(report, {osc_float(0.5f)}), clip, false},
      {"float 0.51", osc_message(report, {osc_float(0.51f)}), clip, true},
      {"double 0.75", osc_message(report, {OscValue{0.75}}), clip, true},
      {"int 0", osc_message(report, {osc_int(0)}), clip, false},
      {"int 7", osc_message(report, {osc_int(7)}), clip, true},
      {"int64 -1", osc_message(report, {OscValue{int64_t{-1}}}), clip, true},
      {"true", osc_message(report, {OscValue{true}}), clip, true},
      {"string", osc_message(report, {OscValue{std::string("1")}}), clip, std::nullopt},
      {"no argument", osc_message(report), clip, std::nullopt},
      {"capitals", osc_message("/Composition/Layers/1/Clips/1/IgnoreColumnTrigger", {osc_int(1)}),
       clip, true},
      {"a layer", osc_message("/composition/layers/1/ignorecolumntrigger", {osc_int(1)}),
       "/composition/layers/1", true},
      {"a group", osc_message("/composition/groups/2/ignorecolumntrigger", {osc_int(1)}),
       "/composition/groups/2", true},
      {"a column", osc_message("/composition/columns/1/ignorecolumntrigger", {osc_int(1)}),
       "/composition/columns/1", std::nullopt},
      {"too short", osc_message("/composition/ignorecolumntrigger", {osc_int(1)}), "/composition",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipStateTracker tracker;
    tracker.track(c.packet, kTrackerT0);
    EXPECT_EQ(tracker.ignore_column(c.key), c.flag);
  }
}

// Writes entry number i of one map, and tells whether entry i is still there.
struct MapProbe {
  // Names the map under test in the failure trace.
  const char* map;
  std::function<void(ClipStateTracker&, int)> write;
  // May itself feed the tracker a report, as the "own connects" probe does, so the order of the
  // checks matters.
  std::function<bool(ClipStateTracker&, int)> present;
};

std::string clip_path(int i) {
  return "/composition/layers/1/clips/" + std::to_string(i);
}

// The size is checked before the write. The 4097th write finds 4096 entries and is kept; the one
// after it finds 4097, empties the map and then stores its own entry.
TEST(ClipStateTracking, AMapPast4096EntriesIsClearedWholeByItsNextWrite) {
  const std::vector<MapProbe> probes = {
      {"clip states",
       [](ClipStateTracker& t, int i) {
         t.track(osc_message(clip_path(i) + "/connected", {osc_int(3)}), kTrackerT0);
       },
       [](ClipStateTracker& t, int i) { return t.connect_state(clip_path(i)) == 1; }},
      {"connect seen",
       [](ClipStateTracker& t, int i) {
         // The same report as in the probe above, since one connected report fills both maps; only
         // the question asked differs.
         t.track(osc_message(clip_path(i) + "/connected", {osc_int(3)}), kTrackerT0);
       },
       [](ClipStateTracker& t, int i) { return t.seen_since(clip_path(i), kTrackerT0 - 1ns); }},
      {"ignore column",
       [](ClipStateTracker& t, int i) {
         t.track(osc_message(clip_path(i) + "/ignorecolumntrigger", {osc_int(1)}), kTrackerT0);
       },
       [](ClipStateTracker& t, int i) { return t.ignore_column(clip_path(i)).has_value(); }},
      {"own connects",
       [](ClipStateTracker& t, int i) { t.note_own_connect(clip_path(i), kTrackerT0); },
       [](ClipStateTracker& t, int i) {
         // An own connect still known holds back a low report 100 ms later.
         t.track(osc_message(clip_path(i) + "/connected", {osc_int(0)}), kTrackerT0 + 100ms);
         // No other connected report was sent for this clip, so 2 means the low one was held back.
         // Once the own connect is forgotten, the same report is recorded as 0 and the entry
         // counts as gone.
         return t.connect_state(clip_path(i)) == 2;
       }},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.map);
    ClipStateTracker tracker;
    for (int i = 1; i <= 4097; ++i) probe.write(tracker, i);
    EXPECT_TRUE(probe.present(tracker, 1)) << "4096 entries take a 4097th without clearing";
    EXPECT_TRUE(probe.present(tracker, 4097));

    probe.write(tracker, 2);  // a key already present: the map is emptied all the same
    // Entry 2 is there because its write is stored after the clearing, not because it survived it.
    EXPECT_TRUE(probe.present(tracker, 2));
    EXPECT_FALSE(probe.present(tracker, 3));
    EXPECT_FALSE(probe.present(tracker, 4097));
  }
}

// The outer bundle counts as a level: the deep report lies in 8 + 1 = 9 bundles and the shallow
// one in 7 + 1 = 8, the last depth still handled.
TEST(ClipStateTracking, ReportsInsideEightBundlesAreHandledAndDeeperOnesSkipped) {
  const std::string shallow = "/composition/layers/1/clips/1";
  const std::string deep = "/composition/layers/1/clips/2";
  ClipStateTracker tracker;
  OscBundle outer{OscTimeTag{0, 1}, {}};
  // The report that is too deep comes first, so the test also shows that skipping it does not stop
  // the elements after it.
  outer.elements.push_back(nested_in_bundles(osc_message(deep + "/connected", {osc_int(3)}), 8));
  outer.elements.push_back(nested_in_bundles(osc_message(shallow + "/connected", {osc_int(3)}), 7));
  tracker.track(OscPacket{std::move(outer)}, kTrackerT0);
  EXPECT_EQ(tracker.connect_state(shallow), 1);
  EXPECT_EQ(tracker.connect_state(deep), 2);
}

}  // namespace
}  // namespace orv
