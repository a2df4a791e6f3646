// Marks of cues the interface fired itself (their limits and their one-second life), and the
// landing rule: the clips a jump must not fire again because every followed clip of theirs
// at the new frame was taken away by a later cue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_test_support.h"
#include "test_support.h"
#include "timecode/displace.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Exercises two ways in which a cue is kept from firing twice. A mark is recorded with an instant
// and an id, can be taken once while it is less than a second old, and is then gone. The landing
// rule looks at the follow items covering the new frame of a jump and returns the clips whose
// items were all displaced by cues in between. The marks behind prefire_marks() and the knowledge
// of group layers outlive a single test, so tests that touch them clean up; the others use a
// PrefireMarks of their own.
std::vector<std::string> numbered_ids(size_t count) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back("id" + std::to_string(i));
  return ids;
}

TEST(PrefireMarks, CommandAndScheduleMarkOnlyTheirFirstIds) {
  // 70 ids are offered and the first 64 kept, id0 to id63, so the two checks below sit on either
  // side of the limit.
  sched_prefire(numbered_ids(70));
  const EngineInstant now = engine_now();
  EXPECT_TRUE(prefire_marks().take("id63", std::nullopt, now));
  EXPECT_FALSE(prefire_marks().take("id64", std::nullopt, now));
  // Takes what is left of the shared marks, so that a later test in this process does not find
  // them.
  for (const std::string& id : numbered_ids(64)) prefire_marks().take(id, std::nullopt, now);

  PrefireMarks marks;
  // The schedule's limit is far higher than the command's: of 25000 ids 20000 stay.
  marks.record(numbered_ids(25000), PrefireMarks::kScheduleLimit, test::test_now());
  EXPECT_EQ(marks.size(), 20000u);
}

TEST(PrefireMarks, CommandRepliesNullAndRejectsIdsThatAreNotAList) {
  using Kind = CapturedReply::Kind;
  auto marked = test::call_command("sched_prefire", {{"ids", {"cmd-a", "cmd-b"}}});
  EXPECT_EQ(marked.kind, Kind::Json);
  EXPECT_EQ(marked.data, "null");
  EXPECT_TRUE(prefire_marks().take("cmd-b", std::nullopt, engine_now()));
  // cmd-a is taken here so that the last check of this test can only find it if a rejected call
  // recorded it.
  prefire_marks().take("cmd-a", std::nullopt, engine_now());
  // A missing list and a bare string in place of a list must give the same error.
  for (const nlohmann::json& args : {nlohmann::json::object(), nlohmann::json{{"ids", "cmd-a"}}}) {
    auto rejected = test::call_command("sched_prefire", args);
    EXPECT_EQ(rejected.kind, Kind::Error);
    EXPECT_NE(rejected.data.find("invalid args `ids` for command `sched_prefire`"),
              std::string::npos)
        << rejected.data;
  }
  EXPECT_FALSE(prefire_marks().take("cmd-a", std::nullopt, engine_now()));
}

TEST(PrefireMarks, RecordingDropsMarksASecondOld) {
  PrefireMarks marks;
  const EngineInstant t0 = test::test_now();
  marks.record({"a"}, 10, t0);
  marks.record({"b"}, 10, t0 + 999ms);
  EXPECT_EQ(marks.size(), 2u);
  // At this instant "a" is exactly 1000 ms old and is dropped, "b" is 1 ms old and stays, and "c"
  // is added, which again makes two.
  marks.record({"c"}, 10, t0 + 1000ms);
  EXPECT_EQ(marks.size(), 2u);
  EXPECT_FALSE(marks.take("a", std::nullopt, t0 + 1000ms));
}

TEST(PrefireMarks, RepeatedMarkMovesForward) {
  PrefireMarks marks;
  const EngineInstant t0 = test::test_now();
  marks.record({"a"}, 10, t0);
  marks.record({"a"}, 10, t0 + 500ms);
  // At 1200 ms the first mark would be too old; the repeat at 500 ms makes it 700 ms old. The
  // second take fails because both records share one mark.
  EXPECT_TRUE(marks.take("a", std::nullopt, t0 + 1200ms));
  EXPECT_FALSE(marks.take("a", std::nullopt, t0 + 1200ms));  // consumed
  marks.record({"late"}, 10, t0 + 10ms);
  EXPECT_TRUE(marks.take("late", std::nullopt, t0));  // a mark after now counts as 0 ms old
}

// A large push hands its marks over a few hundred at a time; a time source taking marks
// meanwhile sees each one exactly once, whichever hand-over it falls in.
TEST(PrefireMarksRace, MarksTakenDuringALargeRecordCountOnce) {
  PrefireMarks marks;
  const EngineInstant t0 = test::test_now();
  const std::vector<std::string> ids = numbered_ids(PrefireMarks::kScheduleLimit);
  std::atomic<bool> recorded{false};
  // Only the taker thread writes these counts, and they are read after join(), so they need no
  // lock.
  std::vector<int> taken(ids.size(), 0);
  std::thread taker([&] {
    bool last_pass = false;
    while (!last_pass) {
      // The flag is read before the pass. Once it is seen true, every mark has been stored and the
      // whole pass that follows finds what is left; read after the pass, it could end the loop
      // while marks stored behind the scan were still untaken.
      last_pass = recorded.load();
      // A step of 97 spreads the sampled ids over the whole list, and so over many hand-overs,
      // while most marks stay behind for the size check.
      for (size_t i = 0; i < ids.size(); i += 97) {
        if (marks.take(ids[i], std::nullopt, t0 + 10ms)) ++taken[i];
      }
    }
  });
  marks.record(ids, PrefireMarks::kScheduleLimit, t0);
  recorded = true;
  taker.join();
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(taken[i], i % 97 == 0 ? 1 : 0) << ids[i];
  }
  // (n + 96) / 97 is n / 97 rounded up, the number of sampled ids: for 20000 ids, 0 to 19982 in
  // steps of 97 are 207, which leaves 19793 marks.
  EXPECT_EQ(marks.size(), ids.size() - (ids.size() + 96) / 97);
}

// A source clip that connects its layer's clip 1, with follow items placing that clip, and
// later cues that connect clip 2 of layer 1 (taking layer 1 away) at frame 50.
class LandingRule : public ::testing::Test {
 protected:
  // What is known of group membership is shared by the process, so it is cleared on both sides of
  // each test; a leftover would change how gated items count.
  void SetUp() override { forget_group_layers(); }
  void TearDown() override { forget_group_layers(); }

  // 100 s at 25 fps cover 2500 frames from the start frame, so an item at 0 covers frame 100 and
  // one at 200 does not.
  static SchedFollow follow(std::string id, uint32_t layer, int64_t frame) {
    SchedFollow f;
    f.id = std::move(id);
    f.src = "src";
    f.layer = layer;
    f.clip = 1;
    f.frame = frame;
    f.secs = 100;
    f.fps = 25;
    return f;
  }
  SchedFolder folder(std::vector<SchedFollow> follows) {
    SchedFolder f;
    f.id = "f";
    SchedClip source = test::clip("src", 0, 5000);
    source.msgs = {test::msg("/composition/layers/1/clips/1/connect")};
    SchedClip other = test::clip("other", 50);
    other.msgs = {test::msg("/composition/layers/1/clips/2/connect")};
    SchedClip released = test::clip("release", 60);
    // The 0 argument makes this a release. It names another clip on layer 2, so only the argument
    // keeps it from displacing the items there.
    released.msgs = {test::msg("/composition/layers/2/clips/2/connect", {OscArg::Int(0)})};
    f.clips = {source, other, released};
    f.follows = std::move(follows);
    return f;
  }
};

TEST_F(LandingRule, ReturnsTheClipOnlyWhenEveryCoveringFollowWasDisplaced) {
  SchedFollow piano = follow("piano", 1, 0);
  piano.piano = true;
  piano.dur = 5000;
  const struct {
    const char* name;
    std::vector<SchedFollow> follows;
    int64_t frame;
    std::vector<std::string> expect;
  } cases[] = {
      {"one covering item, displaced", {follow("a", 1, 0)}, 100, {"src"}},
      {"displaced only after the frame", {follow("a", 1, 0)}, 49, {}},
      {"the displacing cue came before the item started", {follow("a", 1, 50)}, 100, {}},
      {"one displaced, one not", {follow("a", 1, 0), follow("b", 2, 0)}, 100, {}},
      {"a release (int 0) does not displace", {follow("b", 2, 0)}, 100, {}},
      {"the second item does not cover the frame",
       {follow("a", 1, 0), follow("b", 2, 200)},
       100,
       {"src"}},
      {"only piano items", {piano}, 100, {}},
      {"no follow items", {}, 100, {}},
  };
  // An item at frame 0 on layer 1 loses its clip to the cue at 50, so frame 100 returns "src" and
  // frame 49 does not. An item starting at 50 itself is not displaced: the cue must come after the
  // start. One covering item still playing is enough to keep the clip out of the list, and with no
  // item that counts the list is empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(landing_rule(folder(c.follows), c.frame), c.expect);
  }
}

TEST_F(LandingRule, GatedItemCountsByWhatIsKnownOfItsGroup) {
  SchedFollow gated = follow("a", 1, 0);
  gated.gate = true;
  gated.group = 3;
  SchedFollow open = follow("b", 2, 0);
  const SchedFolder both = folder({gated, open});
  // Membership unknown: the gated item counts, and is displaced; the open one is not.
  EXPECT_EQ(landing_rule(folder({gated}), 100), (std::vector<std::string>{"src"}));
  EXPECT_EQ(landing_rule(both, 100), std::vector<std::string>{});
  // Known not to be in the group: it does not count, so only the open item decides.
  learn_group_non_member(3, "/composition/layers/1/clips/1");
  EXPECT_EQ(landing_rule(folder({gated}), 100), std::vector<std::string>{});
  // Learned as a member after all: it counts again.
  learn_group_member(3, "/composition/layers/1");
  EXPECT_EQ(landing_rule(folder({gated}), 100), (std::vector<std::string>{"src"}));
}

TEST_F(LandingRule, JumpDoesNotRefireAClipWhoseFollowWasTakenAway) {
  for (bool displaced : {true, false}) {
    SCOPED_TRACE(displaced ? "displaced" : "still playing");
    // "src" lasts 5000 frames from 0, so a jump to 100 lands inside it and would fire it. On layer
    // 1 the cue at 50 has taken the clip away and the report must be empty; on layer 2 nothing
    // has, and "src" fires.
    test::EngineRig rig(folder({follow("a", displaced ? 1 : 2, 0)}));
    CueReport report = rig.jump(100);
    std::vector<std::string> expect = {"src"};
    if (displaced) expect.clear();
    EXPECT_EQ(report.ids, expect);
  }
}

TEST(FollowTouches, TellsWhichAddressesTakeTheClipAway) {
  SchedFollow f;
  f.layer = 2;
  f.clip = 3;
  const struct {
    const char* address;
    bool displaces;
  } cases[] = {
      {"/composition/disconnectall", true},
      {"/composition/layers/2/clear", true},
      {"/composition/layers/2/clips/4/connect", true},
      {"/COMPOSITION/Layers/2/Clips/4/Connect", true},
      {"/composition/layers/2/clips/+4/connect", true},
      {"/composition/layers/2/clips/3/connect", false},
      {"/composition/layers/2/clips//connect", false},
      {"/composition/layers/2/clips/x/connect", false},
      {"/composition/layers/2/clips/99999999999/connect", false},
      {"/composition/layers/3/clips/4/connect", false},
      {"/composition/layers/20/clips/4/connect", false},
      {"/composition/columns/7/connect", true},
      {"/composition/groups/x/columns/2/connect", false},
      {"/composition/groups/1/columns/2/connect", false},
  };
  // Another clip on the same layer displaces, the item's own clip does not. Letter case is ignored
  // and "+4" reads as 4, but an empty, non-numeric or too large clip number matches nothing. Layer
  // 20 must not pass for layer 2 by its first digit. A plain column reaches the item, a group's
  // column only if the item belongs to that group.
  for (const auto& c : cases) {
    EXPECT_EQ(follow_touches_address(f, c.address), c.displaces) << c.address;
  }
  // ignore_col takes plain columns out; it is switched back before the group check so that the
  // group alone decides there.
  f.ignore_col = true;
  EXPECT_FALSE(follow_touches_address(f, "/composition/columns/7/connect"));
  f.ignore_col = false;
  f.group = 1;
  EXPECT_TRUE(follow_touches_address(f, "/composition/groups/1/columns/2/connect"));
}

}  // namespace
}  // namespace orv
