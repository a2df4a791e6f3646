// The questions a new schedule asks the video server about its followed clips, heard by
// stand-in servers on loopback, and the targets it publishes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osc_engine/osc_links.h"
#include "osc_engine/osc_sender.h"
#include "resolume_standin.h"
#include "timecode/engine_hooks.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

bool is_ignore_query(const ResolumeStandIn::Heard& h) {
  return h.address.ends_with("/ignorecolumntrigger");
}

std::vector<std::string> ignore_queries(ResolumeStandIn& server, size_t count) {
  std::vector<std::string> out;
  for (const auto& h : server.wait_for(count, is_ignore_query, 5s)) {
    if (is_ignore_query(h)) out.push_back(h.address);
  }
  return out;
}

SchedFolder folder_with_follow(uint32_t layer, std::vector<Target> targets) {
  SchedFollow f;
  f.id = "f";
  f.layer = layer;
  f.clip = 3;
  f.targets = std::move(targets);
  SchedFolder folder;
  folder.id = "show";
  folder.follows = {f};
  return folder;
}

// The queries publish the schedule's targets and switch the listeners' clip tracking on: each
// test leaves both as a process without a schedule has them.
class FollowQuery : public ::testing::Test {
 protected:
  void TearDown() override { query_follow_clips_at({}, EngineInstant{} + std::chrono::hours(5)); }
};

TEST_F(FollowQuery, OneFollowWithTwoTargetsAsksLayerThenClipAtEachEveryTwentySeconds) {
  ResolumeStandIn first;
  ResolumeStandIn second;
  const std::vector<SchedFolder> folders = {folder_with_follow(
      801, {Target{"127.0.0.1", first.port()}, Target{"127.0.0.1", second.port()}})};
  const EngineInstant t0 = EngineInstant{} + std::chrono::hours(3);

  query_follow_clips_at(folders, t0);
  EXPECT_TRUE(resolume_tracking_on.load());
  const std::vector<std::string> expected = {"/composition/layers/801/ignorecolumntrigger",
                                             "/composition/layers/801/clips/3/ignorecolumntrigger"};
  EXPECT_EQ(ignore_queries(first, 2), expected);
  EXPECT_EQ(ignore_queries(second, 2), expected);

  // Ten seconds later nothing is asked again: a marker sent after that call through the same
  // sender arrives with nothing in front of it.
  query_follow_clips_at(folders, t0 + 10s);
  (void)send_osc("127.0.0.1", first.port(), "/marker", {});
  const auto marked = first.wait_for(
      1, [](const ResolumeStandIn::Heard& h) { return h.address == "/marker"; }, 5s);
  ASSERT_EQ(marked.size(), 3u);
  EXPECT_EQ(marked.back().address, "/marker");

  // Twenty seconds later all of it again.
  query_follow_clips_at(folders, t0 + 20s);
  EXPECT_EQ(ignore_queries(first, 4).size(), 4u);
  EXPECT_EQ(ignore_queries(second, 4).size(), 4u);
  for (const auto& h : first.heard()) {
    if (!is_ignore_query(h)) continue;
    ASSERT_EQ(h.args.size(), 1u);
    EXPECT_EQ(std::get<std::string>(h.args[0].value), "?");
  }
}

TEST_F(FollowQuery, NothingIsAskedWhileOscIsRecordedButTargetsAreStillPublished) {
  ResolumeStandIn server;
  SchedFolder folder = folder_with_follow(802, {Target{"127.0.0.1", server.port()}});
  SchedClip clip;
  clip.id = "c";
  clip.msgs = {SchedMsg{"b", 9000, "/x", {}}, SchedMsg{"a", 9001, "/x", {}}};
  SchedRamp ramp;
  ramp.id = "r";
  ramp.targets = {Target{"a", 8000}, Target{"a", 9001}};
  folder.clips = {clip};
  folder.ramps = {ramp};

  osc_record_on.store(true);
  query_follow_clips_at({folder}, EngineInstant{} + std::chrono::hours(4));
  osc_record_on.store(false);
  EXPECT_TRUE(resolume_tracking_on.load());
  EXPECT_EQ(schedule_targets(), (std::vector<Target>{{"a", 8000}, {"a", 9001}, {"b", 9000}}));
  const auto keys = schedule_target_keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], (std::pair<std::string, bool>{"a:8000", false}));

  // The same schedule without recording asks now: proof that the first call stored nothing.
  query_follow_clips_at({folder}, EngineInstant{} + std::chrono::hours(4) + 1s);
  EXPECT_EQ(ignore_queries(server, 2).size(), 2u);

  // Without follow items the tracking goes off.
  folder.follows.clear();
  query_follow_clips_at({folder}, EngineInstant{} + std::chrono::hours(4) + 2s);
  EXPECT_FALSE(resolume_tracking_on.load());
}

}  // namespace
}  // namespace orv::test
