// The schedule commands as a page calls them, through the dispatcher and the process-wide slot.
#include <gtest/gtest.h>

#include <chrono>

#include "cue_sched/schedule_patch.h"
#include "cue_sched/schedule_slot.h"
#include "test_support.h"
#include "timecode/engine_hooks.h"

namespace orv {
namespace {

using Kind = CapturedReply::Kind;
using nlohmann::json;
using test::call_command;

// Holds two clips, one hold, one ramp and one follow item. The items are written as arrays, the
// folder and the schedule as objects; the reader accepts both forms.
const json kSchedule = json::parse(R"({
  "gen": "page1", "seq": 3, "prefire": ["c1"],
  "folders": [{"id": "a", "clips": [["c1", 0], ["c2", 5]], "holds": [["h", 0, 1]],
               "ramps": [["r", 0, 1, "/p"]], "follows": [["f", 0, 1, 1, 1]]}]})");

// The schedules these tests install are the process's live one, and installing one with a
// follow item switches on the listeners' clip tracking, which a clear leaves as it is: each test
// takes both away again, so that no later test of the process runs with them.
class ScheduleCommands : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, which clean-up at the end of a test body would
  // not.
  void TearDown() override {
    call_command("ltc_clear_schedule");
    query_follow_clips_at({}, std::chrono::steady_clock::now());
  }
};

// The steps build on each other: seq 3 is installed, a patch takes it to 4, and the later patches
// are judged against what is live by then.
TEST_F(ScheduleCommands, SetPatchAndClearTheLiveSchedule) {
  // Clearing replies null whether or not a schedule is installed, and gives the test an empty slot
  // to start from.
  EXPECT_EQ(call_command("ltc_clear_schedule").data, "null");
  EXPECT_FALSE(current_schedule());

  auto set = call_command("ltc_set_schedule", {{"schedule", kSchedule}});
  ASSERT_EQ(set.kind, Kind::Json) << set.data;
  // The reply counts c1, c2, the hold and the ramp; the follow item is not counted.
  EXPECT_EQ(set.data, "4");
  auto installed = current_schedule();
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->seq, 3u);
  // The pushed prefire list named c1, but it is not kept in the installed schedule.
  EXPECT_TRUE(installed->prefire.empty());

  // A late push of the same stream installs nothing and replies 0.
  json stale = kSchedule;
  stale["seq"] = 2;
  EXPECT_EQ(call_command("ltc_set_schedule", {{"schedule", stale}}).data, "0");
  // Compares pointers: the very same object must still be live, not an equal copy.
  EXPECT_EQ(current_schedule(), installed);

  auto patch = call_command(
      "ltc_patch_schedule",
      json::parse(
          R"({"patch":{"gen":"page1","base":3,"seq":4,"folders":[{"id":"a","remove":["c:c2"]}]}})"));
  ASSERT_EQ(patch.kind, Kind::Json) << patch.data;
  // With c2 removed, c1, the hold and the ramp remain.
  EXPECT_EQ(patch.data, "3");
  EXPECT_EQ(current_schedule()->seq, 4u);

  // Base 3 was right for the patch before, but the live schedule is now at seq 4, so this one is
  // refused.
  auto again =
      call_command("ltc_patch_schedule",
                   json::parse(R"({"patch":{"gen":"page1","base":3,"seq":5,"folders":[["a"]]}})"));
  EXPECT_EQ(again.kind, Kind::Error);
  EXPECT_EQ(again.data, "base");

  EXPECT_EQ(call_command("ltc_clear_schedule").data, "null");
  EXPECT_FALSE(current_schedule());
  EXPECT_EQ(installed->folders[0].clips.size(), 2u);  // a held schedule outlives the clear
  // Base 4 matches the last live seq, yet after the clear there is nothing to patch. This patch
  // uses the array form: gen, base, seq, folders.
  EXPECT_EQ(
      call_command("ltc_patch_schedule", json::parse(R"({"patch":["page1",4,5,[["a"]]]})")).data,
      "base");
}

// Error texts are compared in full, so a change of wording in the argument readers fails here. The
// rows cover missing keys, missing fields, wrong types, a short array and a negative number for an
// unsigned field.
TEST_F(ScheduleCommands, UnreadableArgumentsAreRejectedAndChangeNothing) {
  call_command("ltc_set_schedule", {{"schedule", kSchedule}});
  auto before = current_schedule();
  ASSERT_TRUE(before);
  const struct {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"ltc_set_schedule", json::object(),
       "invalid args `schedule` for command `ltc_set_schedule`: command ltc_set_schedule missing "
       "required key schedule"},
      {"ltc_set_schedule", json::parse(R"({"schedule":{"folders":[{"offset":10}]}})"),
       "invalid args `schedule` for command `ltc_set_schedule`: missing field `id`"},
      {"ltc_set_schedule", json::parse(R"({"schedule":{"internalFolder":5}})"),
       "invalid args `schedule` for command `ltc_set_schedule`: invalid type: integer `5`, "
       "expected a string"},
      {"ltc_set_schedule",
       {{"schedule", 5}},
       "invalid args `schedule` for command `ltc_set_schedule`: invalid type: integer `5`, "
       "expected struct Schedule"},
      {"ltc_patch_schedule", json::parse(R"({"patch":{"gen":"page1"}})"),
       "invalid args `patch` for command `ltc_patch_schedule`: missing field `base`"},
      {"ltc_patch_schedule", json::parse(R"({"patch":["page1",3]})"),
       "invalid args `patch` for command `ltc_patch_schedule`: invalid length 2, expected struct "
       "SchedPatch with 11 elements"},
      {"ltc_patch_schedule", json::parse(R"({"patch":{"gen":"page1","base":-1,"seq":4}})"),
       "invalid args `patch` for command `ltc_patch_schedule`: invalid value: integer `-1`, "
       "expected u64"},
      {"ltc_patch_schedule", json::object(),
       "invalid args `patch` for command `ltc_patch_schedule`: command ltc_patch_schedule missing "
       "required key patch"},
      {"sched_forget", json::parse(R"({"ids":"c1"})"),
       "invalid args `ids` for command `sched_forget`: invalid type: string \"c1\", expected a "
       "sequence"},
      {"sched_forget", json::object(),
       "invalid args `ids` for command `sched_forget`: command sched_forget missing required key "
       "ids"},
  };
  for (const auto& c : cases) {
    auto r = call_command(c.command, c.args);
    EXPECT_EQ(r.kind, Kind::Error) << c.error;
    EXPECT_EQ(r.data, c.error);
    // Pointer equality shows that a rejected command did not even install an equal schedule again.
    EXPECT_EQ(current_schedule(), before) << c.error;
  }
  // The sched_forget rows must fail before they queue an id, including the one that passes a bare
  // string instead of a list.
  EXPECT_TRUE(forget_list().take_all().empty());
}

// Ids gather over several calls until they are taken, and an id named more than once is handed
// over once: five ids sent here come out as three.
TEST_F(ScheduleCommands, ForgetQueuesIdsForTheEngine) {
  // The list is shared by the whole process, so ids queued earlier are drained before counting.
  forget_list().take_all();
  EXPECT_EQ(call_command("sched_forget", json::parse(R"({"ids":["c1","c2","c1"]})")).data, "null");
  // An empty list is valid: it replies null and leaves the ids already queued in place.
  EXPECT_EQ(call_command("sched_forget", {{"ids", json::array()}}).data, "null");
  EXPECT_EQ(call_command("sched_forget", json::parse(R"({"ids":["c3","c2"]})")).data, "null");
  EXPECT_EQ(forget_list().take_all(), (std::vector<std::string>{"c1", "c2", "c3"}));
}

}  // namespace
}  // namespace orv
