// Installing a schedule: what an installed schedule looks like (clamped settings, clean
// keyframes, sorted items), which pushes of a stream win, what the cue engine is told, and the
// list of clips to forget.
#include "cue_sched/schedule_slot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "cue_sched/schedule_index.h"
#include "cue_sched/schedule_patch.h"
#include "schedule_test_support.h"

namespace orv {
namespace {

using jr::Json;
using test::EngineCalls;
using test::kQuiet;
using test::numbered;

Schedule parse(const std::string& text) {
  auto r = read_schedule(Json::parse(text));
  EXPECT_TRUE(r.ok()) << text << ": " << r.error();
  return r ? std::move(*r) : Schedule{};
}

TEST(ScheduleInstall, ClampsTheEngineSettings) {
  const struct {
    const char* json;
    int64_t catch_up, max_late, strict_tol;
  } cases[] = {
      {"{}", 75, 250, 5},
      {R"({"catchUp":-5,"maxLate":0,"strictTol":-1})", 0, 1, 0},
      {R"({"catchUp":10000,"maxLate":100000,"strictTol":500})", 7200, 72000, 120},
      {R"({"catchUp":7200,"maxLate":1,"strictTol":120})", 7200, 1, 120},
      {R"({"catchUp":0,"maxLate":2,"strictTol":0})", 0, 2, 0},
      {R"({"catchUp":-9223372036854775808,"maxLate":-9223372036854775808})", 0, 1, 5},
  };
  for (const auto& c : cases) {
    ScheduleSlot slot;
    ltc_set_schedule(parse(c.json), slot, kQuiet);
    auto s = slot.current();
    ASSERT_TRUE(s) << c.json;
    EXPECT_EQ(s->catch_up, c.catch_up) << c.json;
    EXPECT_EQ(s->max_late, c.max_late) << c.json;
    EXPECT_EQ(s->strict_tol, c.strict_tol) << c.json;
  }
}

// The ids of a list with each item's dur after them, which tells apart items equal in order.
template <class Item>
std::string order_of(const std::vector<Item>& items) {
  std::string out;
  for (const auto& i : items) out += i.id + "/" + std::to_string(i.dur) + " ";
  return out;
}

TEST(ScheduleInstall, SortsEachItemListByFrameThenOrdThenIdBytes) {
  // (frame, ord, id, dur) in the order received; dur marks equal items.
  const struct {
    int64_t frame, ord;
    const char* id;
    int64_t dur;
  } received[] = {
      {10, 1, "b", 1}, {10, 1, "a", 1}, {5, 9, "z", 1},   {10, 0, "c", 1},
      {0, 0, "ab", 1}, {0, 0, "a", 1},  {-3, 50, "m", 1}, {0, 0, "\xc3\xa9", 1},
      {0, 0, "z", 1},  {7, 0, "s", 1},  {7, 0, "s", 2},   {7, -1, "t", 1},
  };
  const std::string expected = "m/1 a/1 ab/1 z/1 \xc3\xa9/1 z/1 t/1 s/1 s/2 c/1 a/1 b/1 ";
  Json items = Json::array();
  for (const auto& r : received) {
    items.push_back({{"id", r.id},
                     {"frame", r.frame},
                     {"ord", r.ord},
                     {"dur", r.dur},
                     {"address", "/p"},
                     {"layer", 1},
                     {"clip", 1}});
  }
  Json folder = {
      {"id", "f"}, {"clips", items}, {"holds", items}, {"ramps", items}, {"follows", items}};
  ScheduleSlot slot;
  ltc_set_schedule(parse(Json{{"folders", {folder, folder}}}.dump()), slot, kQuiet);
  auto s = slot.current();
  ASSERT_TRUE(s);
  for (const auto& f : s->folders) {
    EXPECT_EQ(order_of(f.clips), expected);
    EXPECT_EQ(order_of(f.holds), expected);
    EXPECT_EQ(order_of(f.ramps), expected);
    EXPECT_EQ(order_of(f.follows), expected);
  }
}

TEST(ScheduleInstall, CleansRampKeyframes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<Kf> received;
    std::vector<Kf> installed;
  } cases[] = {
      {{{1, 10}, {0, 0}, {0.5, 5}}, {{0, 0}, {0.5, 5}, {1, 10}}},
      {{{0.5, 1}, {0.5, 2}, {0, 0}, {0.5, 3}}, {{0, 0}, {0.5, 1}, {0.5, 2}, {0.5, 3}}},
      {{{1, 1}, {nan, 0}, {0, inf}, {0.25, -inf}, {-inf, 3}, {0, 0}}, {{0, 0}, {1, 1}}},
      {{{nan, nan}}, {}},
      {{{0.75, 1}}, {{0.75, 1}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Schedule schedule;
    schedule.folders.push_back(SchedFolder{"f"});
    schedule.folders[0].ramps.push_back(SchedRamp{"r", 0, 10, "/p"});
    schedule.folders[0].ramps[0].kf = c.received;
    ScheduleSlot slot;
    ltc_set_schedule(std::move(schedule), slot, kQuiet);
    EXPECT_EQ(slot.current()->folders[0].ramps[0].kf, c.installed);
  }
}

TEST(ScheduleInstall, RepliesTheCountOfClipsHoldsAndRamps) {
  const struct {
    const char* json;
    uint64_t count;
  } cases[] = {
      {"{}", 0},
      {"[]", 0},
      {R"({"folders":[["f1"]]})", 0},
      {R"({"folders":[{"id":"a","clips":[["c1",0],["c2",1]],"holds":[["h",0,1]],)"
       R"("ramps":[["r",0,1,"/p"]],"follows":[["f",0,1,1,1],["g",0,1,1,1],["h",0,1,1,1]]}]})",
       4},
      {R"({"folders":[{"id":"a","clips":[["c1",0],["c2",1]],"holds":[["h",0,1]],)"
       R"("ramps":[["r",0,1,"/p"]]},{"id":"b","clips":[["c1",0]]},{"id":"c","follows":[["f",0,1,1,1]]}]})",
       5},
  };
  for (const auto& c : cases) {
    ScheduleSlot slot;
    EXPECT_EQ(ltc_set_schedule(parse(c.json), slot, kQuiet), c.count) << c.json;
    ASSERT_TRUE(slot.current()) << c.json;
  }
  // An empty schedule is installed like any other.
  ScheduleSlot slot;
  ltc_set_schedule(parse("{}"), slot, kQuiet);
  EXPECT_EQ(*slot.current(), Schedule{});
}

TEST(ScheduleInstall, LatePushesOfTheInstalledStreamAreDropped) {
  const struct {
    const char* installed_gen;
    uint64_t installed_seq;
    const char* gen;
    uint64_t seq;
    bool installs;
  } cases[] = {
      {"g", 5, "g", 5, false}, {"g", 5, "g", 4, false}, {"g", 5, "g", 1, false},
      {"g", 5, "g", 6, true},  {"g", 5, "g", 0, true},  {"g", 5, "h", 1, true},
      {"g", 5, "G", 1, true},  {"g", 5, "", 0, true},   {"g", 5, "", 4, true},
      {"", 5, "", 1, true},    {"", 5, "", 5, true},    {"g", 0, "g", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installed_gen) + "/" + std::to_string(c.installed_seq) + " then " +
                 c.gen + "/" + std::to_string(c.seq));
    ScheduleSlot slot;
    Schedule first;
    first.gen = c.installed_gen;
    first.seq = c.installed_seq;
    ltc_set_schedule(first, slot, kQuiet);
    auto before = slot.current();

    Schedule push = parse(R"({"folders":[{"id":"a","clips":[["c1",0]]}],"prefire":["c1"]})");
    push.gen = c.gen;
    push.seq = c.seq;
    EngineCalls calls;
    const uint64_t reply = ltc_set_schedule(push, slot, calls.hooks());

    auto after = slot.current();
    if (c.installs) {
      EXPECT_EQ(reply, 1u);
      EXPECT_EQ(after->gen, c.gen);
      EXPECT_EQ(after->seq, c.seq);
      EXPECT_TRUE(after->prefire.empty());
      EXPECT_EQ(calls.prefire, (std::vector<std::vector<std::string>>{{"c1"}}));
      ASSERT_EQ(calls.queried.size(), 1u);
      EXPECT_EQ(calls.queried[0], &after->folders);
    } else {
      EXPECT_EQ(reply, 0u);
      EXPECT_EQ(after, before);
      EXPECT_TRUE(calls.prefire.empty());
      EXPECT_TRUE(calls.queried.empty());
    }
  }
}

TEST(ScheduleInstall, RecordsPrefireOnlyWithIdsAndAlwaysQueriesTheNewFolders) {
  ScheduleSlot slot;
  EngineCalls calls;
  ltc_set_schedule(parse(R"({"folders":[["a"]],"gen":"g","seq":1})"), slot, calls.hooks());
  EXPECT_TRUE(calls.prefire.empty());
  ASSERT_EQ(calls.queried.size(), 1u);
  EXPECT_EQ(calls.queried[0], &slot.current()->folders);
}

TEST(ScheduleSlotReaders, KeepTheScheduleTheyTookAcrossSwapsAndClears) {
  ScheduleSlot slot;
  EXPECT_FALSE(slot.current());
  ltc_clear_schedule(slot);  // clearing an empty slot is fine
  EXPECT_FALSE(slot.current());

  ltc_set_schedule(parse(R"({"folders":[{"id":"a","clips":[["c",1]]}],"mode":"ltc"})"), slot,
                   kQuiet);
  auto held = slot.current();
  ltc_set_schedule(parse(R"({"mode":"internal"})"), slot, kQuiet);
  EXPECT_EQ(slot.current()->mode, "internal");
  ltc_clear_schedule(slot);
  EXPECT_FALSE(slot.current());
  // The reader that took the first schedule finishes its tick with it.
  ASSERT_TRUE(held);
  EXPECT_EQ(held->mode, "ltc");
  EXPECT_EQ(held->folders[0].clips[0].id, "c");
}

TEST(ScheduleSlotReaders, InstallOverComparesIdentityNotEquality) {
  ScheduleSlot slot;
  auto installed = std::make_shared<const Schedule>(parse(R"({"gen":"g","seq":3})"));
  auto equal_copy = std::make_shared<const Schedule>(*installed);
  auto next = std::make_shared<const Schedule>(parse(R"({"gen":"g","seq":4})"));
  ASSERT_TRUE(slot.install(installed));

  EXPECT_FALSE(slot.install_over(equal_copy, next));
  EXPECT_EQ(slot.current(), installed);
  EXPECT_TRUE(slot.install_over(installed, next));
  EXPECT_EQ(slot.current(), next);
  EXPECT_FALSE(slot.install_over(installed, equal_copy));
  ltc_clear_schedule(slot);
  EXPECT_FALSE(slot.install_over(next, installed));
  EXPECT_FALSE(slot.current());
}

// The fault: a push swapped the schedule in before its tick index existed, and the replaced
// schedule ended with the last reference to it. The clock thread, which held that reference,
// freed the old show and often built the new index on the first tick after the push: 14 to
// 52 ms at 50k clips, against a steady tick of about 1.5 microseconds.
TEST(ScheduleSlotReaders, APushIsIndexedBeforeItGoesLiveAndNoReaderEndsTheScheduleItReplaced) {
  ScheduleSlot slot;
  ltc_set_schedule(parse(R"({"folders":[{"id":"a","clips":[["c",1,1,[["10.0.0.5",7000,"/x"]]]]}],
                            "gen":"g","seq":1})"),
                   slot, kQuiet);
  std::shared_ptr<const Schedule> first = slot.current();
  ASSERT_TRUE(first);
  const ScheduleIndex* index = first->index.get();
  ASSERT_NE(index, nullptr) << "indexed before it went live";
  ASSERT_EQ(index->folders.size(), 1u);
  EXPECT_EQ(index->folders[0].clips.spans.size(), 1u);
  EXPECT_EQ(index->targets, (std::vector<Target>{{"10.0.0.5", 7000}}));

  // A time source still plays the first schedule when a patch replaces it.
  ASSERT_TRUE(apply_schedule_patch(
      read_sched_patch(Json::parse(R"({"gen":"g","base":1,"seq":2,"folders":[{"id":"a"}]})"))
          .value(),
      slot, kQuiet));
  ASSERT_NE(slot.current(), first);
  EXPECT_NE(slot.current()->index.get(), nullptr) << "a patch is indexed before the swap too";
  EXPECT_EQ(first.use_count(), 2) << "the retirer holds the replaced schedule beside the reader";

  // The reader lets go: its drop is never the last, and the retirer ends the schedule soon.
  std::weak_ptr<const Schedule> gone = first;
  first.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gone.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone.expired());

  // A copy of an installed schedule has no index: it would point into the original's items.
  const Schedule copy = *slot.current();
  EXPECT_EQ(copy.index.get(), nullptr);
  EXPECT_EQ(copy, *slot.current());
}

std::vector<std::string> ids(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(numbered("c", i));
  return out;
}

TEST(ForgetList, KeepsEachIdOnceAtMost256PerCallAndTheNewest512) {
  {
    ForgetList list;
    list.add(ids(0, 300));
    EXPECT_EQ(list.take_all(), ids(0, 256));
    EXPECT_TRUE(list.take_all().empty());
  }
  {
    ForgetList list;
    list.add({"a", "b"});
    list.add({"b", "c", "a", "c"});
    EXPECT_EQ(list.take_all(), (std::vector<std::string>{"a", "b", "c"}));
    list.add({"a"});  // taken ids may be asked for again
    EXPECT_EQ(list.take_all(), (std::vector<std::string>{"a"}));
  }
  {
    // Repeats inside one call count towards its 256.
    ForgetList list;
    std::vector<std::string> call(256, "x");
    call.push_back("y");
    list.add(call);
    EXPECT_EQ(list.take_all(), (std::vector<std::string>{"x"}));
  }
  {
    ForgetList list;
    for (int call = 0; call < 3; ++call) list.add(ids(call * 256, call * 256 + 256));
    EXPECT_EQ(list.take_all(), ids(256, 768));
  }
  {
    // An id pushed out of the list can be listed again.
    ForgetList list;
    list.add(ids(0, 256));
    list.add(ids(256, 512));
    // "c0" is still listed while this call runs, so it is skipped and then pushed out.
    list.add({"c600", "c0"});
    list.add({"c0"});
    auto expected = ids(2, 512);
    expected.insert(expected.end(), {"c600", "c0"});
    EXPECT_EQ(list.take_all(), expected);
  }
  {
    ForgetList list;
    list.add({});
    EXPECT_TRUE(list.take_all().empty());
  }
}

}  // namespace
}  // namespace orv
