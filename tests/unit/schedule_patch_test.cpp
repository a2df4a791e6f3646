// Patching the live schedule: which schedule a patch applies to, what it removes, replaces and
// adds, what the cue engine is told, and two patches racing on one base.
#include "cue_sched/schedule_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "schedule_test_support.h"

namespace orv {
namespace {

using jr::Json;
using test::EngineCalls;
using test::kQuiet;
using test::numbered;

SchedPatch parse_patch(const std::string& text) {
  auto r = read_sched_patch(Json::parse(text));
  EXPECT_TRUE(r.ok()) << text << ": " << r.error();
  return r ? std::move(*r) : SchedPatch{};
}

// "c:x@10 c:z@20 | h:x@5 | r:r@0 | f:f@0" for one folder.
std::string items_of(const SchedFolder& f) {
  std::string out;
  auto list = [&out](char kind, const auto& items) {
    for (const auto& i : items)
      out += std::string(1, kind) + ":" + i.id + "@" + std::to_string(i.frame) + " ";
    out += "| ";
  };
  list('c', f.clips);
  list('h', f.holds);
  list('r', f.ramps);
  list('f', f.follows);
  return out;
}

// Installed: gen "g", seq 7, folder "a" at offset 100 and folder "b" at offset 30.
class SchedulePatch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = read_schedule(Json::parse(R"({
      "gen": "g", "seq": 7, "mode": "ltc", "catchUp": 10, "preferred": ["a"],
      "folders": [
        {"id": "a", "offset": 100,
         "clips": [{"id": "z", "frame": 20}, {"id": "x", "frame": 10}],
         "holds": [{"id": "x", "frame": 5, "dur": 2}],
         "ramps": [{"id": "r", "frame": 0, "dur": 9, "address": "/p", "kf": [[1, 1], [0, 0]]}],
         "follows": [{"id": "f", "frame": 0, "dur": 9, "layer": 1, "clip": 1}]},
        {"id": "b", "offset": 30, "clips": [{"id": "x", "frame": 3}]}]})"));
    ASSERT_TRUE(s.ok()) << s.error();
    ltc_set_schedule(std::move(*s), slot_, kQuiet);
    installed_ = slot_.current();
  }

  // A patch of the installed schedule with `entry_a` as folder "a"'s entry.
  static std::string patch_with(const std::string& entry_a) {
    return R"({"gen":"g","base":7,"seq":8,"folders":[)" + entry_a + R"(,{"id":"b","offset":30}]})";
  }

  ScheduleSlot slot_;
  std::shared_ptr<const Schedule> installed_;
  const std::string folder_a_ = "c:x@10 c:z@20 | h:x@5 | r:r@0 | f:f@0 | ";
  const std::string folder_b_ = "c:x@3 | | | | ";
};

TEST(SchedulePatchEmptySlot, FailsWithBase) {
  ScheduleSlot slot;
  EngineCalls calls;
  auto r = apply_schedule_patch(parse_patch(R"({"gen":"","base":0,"seq":1,"prefire":["c1"]})"),
                                slot, calls.hooks());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "base");
  EXPECT_FALSE(slot.current());
  EXPECT_TRUE(calls.prefire.empty());
  EXPECT_TRUE(calls.queried.empty());
}

TEST_F(SchedulePatch, AFittingPatchInstallsItsSeqAndSettings) {
  EngineCalls calls;
  auto r = apply_schedule_patch(
      parse_patch(R"({"gen":"g","base":7,"seq":8,"folders":[{"id":"a","offset":100},{"id":"b"}],)"
                  R"("preferred":["b","a"],"catchUp":9999,"maxLate":0,"internalFolder":"b",)"
                  R"("prefire":["c1"]})"),
      slot_, calls.hooks());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 5u);  // 3 clips, 1 hold, 1 ramp; the follow is not counted

  auto s = slot_.current();
  ASSERT_NE(s, installed_);
  EXPECT_EQ(s->gen, "g");
  EXPECT_EQ(s->seq, 8u);
  EXPECT_EQ(s->folders[0].offset, 100);
  EXPECT_EQ(s->folders[1].offset, 0);  // an absent offset sets 0
  EXPECT_EQ(items_of(s->folders[0]), folder_a_);
  EXPECT_EQ(items_of(s->folders[1]), folder_b_);
  // The top-level settings are the patch's, absent ones at their defaults.
  EXPECT_EQ(s->preferred, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(s->catch_up, 7200);
  EXPECT_EQ(s->max_late, 1);
  EXPECT_EQ(s->strict_tol, 5);
  EXPECT_EQ(s->mode, "");
  EXPECT_EQ(s->internal_folder, "b");
  EXPECT_TRUE(s->prefire.empty());

  EXPECT_EQ(calls.prefire, (std::vector<std::vector<std::string>>{{"c1"}}));
  ASSERT_EQ(calls.queried.size(), 1u);
  EXPECT_EQ(calls.queried[0], &s->folders);

  // The installed schedule was never touched; the next patch names seq 8 as its base.
  EXPECT_EQ(installed_->seq, 7u);
  EXPECT_EQ(installed_->folders[1].offset, 30);
  EXPECT_TRUE(
      apply_schedule_patch(parse_patch(R"({"gen":"g","base":8,"seq":9,"folders":[["a"],["b"]]})"),
                           slot_, calls.hooks())
          .ok());
  EXPECT_EQ(calls.prefire.size(), 1u);  // an empty prefire list records nothing
  EXPECT_EQ(calls.queried.size(), 2u);
}

TEST_F(SchedulePatch, APatchOfAnotherScheduleFailsWithBaseAndChangesNothing) {
  const char* patches[] = {
      R"({"gen":"g","base":6,"seq":8,"folders":[["a"],["b"]]})",
      R"({"gen":"g","base":8,"seq":9,"folders":[["a"],["b"]]})",
      R"({"gen":"h","base":7,"seq":8,"folders":[["a"],["b"]]})",
      R"({"gen":"","base":7,"seq":8,"folders":[["a"],["b"]]})",
      R"({"gen":"g","base":7,"seq":8,"folders":[["b"],["a"]]})",
      R"({"gen":"g","base":7,"seq":8,"folders":[["a"]]})",
      R"({"gen":"g","base":7,"seq":8,"folders":[["a"],["b"],["c"]]})",
      R"({"gen":"g","base":7,"seq":8,"folders":[["a"],["B"]]})",
      R"({"gen":"g","base":7,"seq":8,"prefire":["c1"]})",
  };
  for (const char* p : patches) {
    EngineCalls calls;
    auto r = apply_schedule_patch(parse_patch(p), slot_, calls.hooks());
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), "base") << p;
    EXPECT_EQ(slot_.current(), installed_) << p;
    EXPECT_TRUE(calls.prefire.empty()) << p;
    EXPECT_TRUE(calls.queried.empty()) << p;
  }
}

TEST_F(SchedulePatch, RemovesAndReplacesItemsByKindAndId) {
  const struct {
    const char* entry;
    std::string folder_a;
  } cases[] = {
      {R"({"id":"a","remove":["c:x"]})", "c:z@20 | h:x@5 | r:r@0 | f:f@0 | "},
      {R"({"id":"a","remove":["h:x"]})", "c:x@10 c:z@20 | | r:r@0 | f:f@0 | "},
      {R"({"id":"a","remove":["r:r","f:f"]})", "c:x@10 c:z@20 | h:x@5 | | | "},
      // Entries that name no item in that exact form delete nothing.
      {R"({"id":"a","remove":["x","H:x","c: x","c:","c:X","c:x ","C:x","q:x","c:nope"]})",
       folder_a_},
      // A changed item replaces the installed one and is sorted into its place.
      {R"({"id":"a","clips":[{"id":"x","frame":50}]})", "c:z@20 c:x@50 | h:x@5 | r:r@0 | f:f@0 | "},
      {R"({"id":"a","remove":["c:x"],"clips":[{"id":"x","frame":15}]})",
       "c:x@15 c:z@20 | h:x@5 | r:r@0 | f:f@0 | "},
      {R"({"id":"a","holds":[["x",1,1]],"follows":[["f",30,1,1,1],["g",-1,1,1,1]]})",
       "c:x@10 c:z@20 | h:x@1 | r:r@0 | f:g@-1 f:f@30 | "},
      // New ids are added, repeats included.
      {R"({"id":"a","clips":[["y",25],["y",12]]})",
       "c:x@10 c:y@12 c:z@20 c:y@25 | h:x@5 | r:r@0 | f:f@0 | "},
  };
  for (const auto& c : cases) {
    ScheduleSlot slot;
    slot.install(installed_);
    auto r = apply_schedule_patch(parse_patch(patch_with(c.entry)), slot, kQuiet);
    ASSERT_TRUE(r.ok()) << c.entry << ": " << r.error();
    auto s = slot.current();
    EXPECT_EQ(items_of(s->folders[0]), c.folder_a) << c.entry;
    EXPECT_EQ(items_of(s->folders[1]), folder_b_) << c.entry;  // other folders keep their items
    EXPECT_EQ(*r, s->folders[0].clips.size() + s->folders[0].holds.size() +
                      s->folders[0].ramps.size() + 1)
        << c.entry;
  }
  // The sorted order within a frame still holds: ord first, then id.
  auto r = apply_schedule_patch(
      parse_patch(patch_with(R"({"id":"a","clips":[{"id":"b","frame":10,"ord":-1},["w",10]]})")),
      slot_, kQuiet);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(items_of(slot_.current()->folders[0]),
            "c:b@10 c:w@10 c:x@10 c:z@20 | h:x@5 | r:r@0 | f:f@0 | ");
}

TEST_F(SchedulePatch, CleansTheKeyframesOfTheRampsItBrings) {
  auto r = apply_schedule_patch(
      parse_patch(patch_with(
          R"({"id":"a","ramps":[{"id":"r2","frame":1,"dur":4,"address":"/q","kf":[[1,1],[0,0]]}]})")),
      slot_, kQuiet);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& ramps = slot_.current()->folders[0].ramps;
  ASSERT_EQ(ramps.size(), 2u);
  EXPECT_EQ(ramps[0], installed_->folders[0].ramps[0]);  // untouched, as installed
  EXPECT_EQ(ramps[1].id, "r2");
  EXPECT_EQ(ramps[1].kf, (std::vector<Kf>{{0, 0}, {1, 1}}));
}

// Every schedule of the race below carries its seq three times: in its mode, in the frame of
// clip "x" and in the number of clips. A reader that saw a schedule under construction, or a
// mix of two, would find them disagree.
bool consistent(const Schedule& s) {
  if (s.folders.size() != 1) return false;
  const auto& clips = s.folders[0].clips;
  if (!std::is_sorted(clips.begin(), clips.end(), item_before<SchedClip>)) return false;
  auto x = std::find_if(clips.begin(), clips.end(), [](const SchedClip& c) { return c.id == "x"; });
  return s.mode == numbered("m", s.seq) && x != clips.end() &&
         x->frame == static_cast<int64_t>(s.seq) && clips.size() == 20 + s.seq % 3;
}

std::string schedule_json(uint64_t seq) {
  Json clips = Json::array({{{"id", "x"}, {"frame", seq}}});
  for (uint64_t i = 0; i < 19 + seq % 3; ++i)
    clips.push_back({{"id", numbered("k", i)}, {"frame", i}});
  return Json{{"gen", "g"},
              {"seq", seq},
              {"mode", numbered("m", seq)},
              {"folders", {{{"id", "a"}, {"clips", clips}}}}}
      .dump();
}

// A patch from `base` to `seq` that keeps every schedule consistent.
std::string patch_json(uint64_t base, uint64_t seq) {
  Json entry = {{"id", "a"}, {"clips", {{{"id", "x"}, {"frame", seq}}}}, {"remove", Json::array()}};
  // The clip count follows seq % 3: add or remove "k" clips to match.
  const uint64_t have = 19 + base % 3, want = 19 + seq % 3;
  for (uint64_t i = have; i < want; ++i)
    entry["clips"].push_back({{"id", numbered("k", i)}, {"frame", i}});
  for (uint64_t i = want; i < have; ++i) entry["remove"].push_back(numbered("c:k", i));
  return Json{{"gen", "g"},
              {"base", base},
              {"seq", seq},
              {"mode", numbered("m", seq)},
              {"folders", {entry}}}
      .dump();
}

TEST(SchedulePatchRace, ExactlyOneOfTwoPatchesOnOneBaseInstallsWhileReadersSeeWholeSchedules) {
  ScheduleSlot slot;
  std::atomic<uint64_t> reads{0}, bad_reads{0};
  // Readers stop and are joined however the test ends.
  std::vector<std::jthread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        auto s = slot.current();
        if (!s) continue;
        reads.fetch_add(1);
        if (!consistent(*s)) bad_reads.fetch_add(1);
      }
    });
  }

  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    const uint64_t base = 3 * static_cast<uint64_t>(round) + 1;
    ltc_set_schedule(read_schedule(Json::parse(schedule_json(base))).value(), slot, kQuiet);
    ASSERT_EQ(slot.current()->seq, base);

    const SchedPatch patches[2] = {parse_patch(patch_json(base, base + 1)),
                                   parse_patch(patch_json(base, base + 2))};
    std::optional<Result<uint64_t>> results[2];
    std::latch start(2);
    {
      std::jthread racers[2];
      for (int i = 0; i < 2; ++i) {
        racers[i] = std::jthread([&, i] {
          start.arrive_and_wait();
          results[i] = apply_schedule_patch(patches[i], slot, kQuiet);
        });
      }
    }

    ASSERT_NE(results[0]->ok(), results[1]->ok()) << "round " << round;
    const int winner = results[0]->ok() ? 0 : 1;
    EXPECT_EQ(results[1 - winner]->error(), "base");
    EXPECT_EQ(slot.current()->seq, base + 1 + winner);
    EXPECT_TRUE(consistent(*slot.current()));
  }
  for (auto& t : readers) {
    t.request_stop();
    t.join();
  }
  EXPECT_EQ(bad_reads.load(), 0u) << "of " << reads.load() << " reads";
  EXPECT_GT(reads.load(), 0u);
}

}  // namespace
}  // namespace orv
