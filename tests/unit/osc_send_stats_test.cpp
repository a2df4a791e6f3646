// Per-target send statistics: counts, last error and kind, the failing flag, eviction of the
// least recently active target, and the osc_targets_status rows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "osc_engine/osc_stats.h"

namespace orv {
namespace {

using std::chrono::milliseconds;

// A fixed instant one hour past the clock's epoch. The TargetStats tests add their own offsets to
// it, so no age or order depends on when they run.
const SteadyTime t0 = SteadyTime() + std::chrono::hours(1);
// The text comes back as last_error and "lastError", the second member as kind.
const SendFailure kUnreachable{"No route to host (os error 113)", "host_unreachable"};

TEST(TargetStats, FailureThenSuccessKeepsTheErrorButStopsFailing) {
  TargetStatsMap map;
  map.record("10.0.0.5:7000", kUnreachable, t0);
  TargetSummary s = map.summary("10.0.0.5:7000");
  EXPECT_EQ(s.errors, 1u);
  EXPECT_TRUE(s.failing);
  EXPECT_EQ(s.kind, "host_unreachable");

  // No failure given means a success. Being 5 ms later it ends the failing state, while the error
  // count, text and kind stay for display.
  map.record("10.0.0.5:7000", std::nullopt, t0 + milliseconds(5));
  s = map.summary("10.0.0.5:7000");
  EXPECT_EQ(s.errors, 1u);
  EXPECT_FALSE(s.failing);
  EXPECT_EQ(s.last_error, kUnreachable.text);
  EXPECT_EQ(s.kind, "host_unreachable");

  const auto rows = map.rows();
  ASSERT_EQ(rows.size(), 1u);
  // Seen from t0 + 25 ms, the success at t0 + 5 ms is 20 ms old and the failure at t0 is 25 ms
  // old.
  EXPECT_EQ(targets_status_json(rows, t0 + milliseconds(25)),
            R"j([{"target":"10.0.0.5:7000","sent":1,"errors":1,)j"
            R"j("lastError":"No route to host (os error 113)","kind":"host_unreachable",)j"
            R"j("lastOkAgoMs":20,"lastErrAgoMs":25}])j");
}

TEST(TargetStats, FailureAndSuccessAtTheSameInstantIsNotFailing) {
  // Failing needs the success to be strictly earlier than the failure.
  TargetStatsMap map;
  map.record("a:1", std::nullopt, t0);
  // Recorded second but with the same instant: the flag comes from comparing times, not from the
  // order of the calls.
  map.record("a:1", kUnreachable, t0);
  EXPECT_FALSE(map.summary("a:1").failing);
  map.record("a:1", kUnreachable, t0 + milliseconds(1));
  EXPECT_TRUE(map.summary("a:1").failing);
}

TEST(TargetStats, UnknownTargetSummarisesAsEmpty) {
  TargetStatsMap map;
  // Asking about an unknown key must not create a row, which the empty array below confirms.
  const TargetSummary s = map.summary("nobody:1");
  EXPECT_EQ(s.errors, 0u);
  EXPECT_FALSE(s.failing);
  EXPECT_FALSE(s.last_error);
  EXPECT_FALSE(s.kind);
  EXPECT_EQ(targets_status_json(map.rows(), t0), "[]");
}

TEST(TargetStats, RowsAreInByteOrderOfTheKey) {
  TargetStatsMap map;
  // Upper case sorts before lower case, and "a:1" before "a:10" because it is a prefix of it.
  for (const char* key : {"b:1", "a:10", "a:1", "B:1"}) map.record(key, std::nullopt, t0);
  std::string order;
  for (const auto& row : map.rows()) order += row.target + " ";
  EXPECT_EQ(order, "B:1 a:1 a:10 b:1 ");
}

TEST(TargetStats, SixtySixthTargetEvictsTheLeastRecentlyActive) {
  TargetStatsMap map;
  // Fills the map to 65 targets, target i last active at t0 + i ms.
  for (int i = 0; i < 65; ++i) {
    map.record("10.0.0." + std::to_string(i) + ":1", std::nullopt, t0 + milliseconds(i));
  }
  // Target 0 was the first but is now the most recent; target 1 is the least recent.
  map.record("10.0.0.0:1", std::nullopt, t0 + milliseconds(100));
  EXPECT_EQ(map.size(), 65u);

  map.record("10.0.0.200:1", kUnreachable, t0 + milliseconds(101));
  EXPECT_EQ(map.size(), 65u);
  // An absent target and one that never failed both count zero errors, so the scan of the rows
  // settles who is left.
  EXPECT_EQ(map.summary("10.0.0.1:1").errors, 0u);
  bool has_1 = false, has_0 = false, has_200 = false;
  for (const auto& row : map.rows()) {
    has_0 |= row.target == "10.0.0.0:1";
    has_1 |= row.target == "10.0.0.1:1";
    has_200 |= row.target == "10.0.0.200:1";
  }
  EXPECT_TRUE(has_0);
  EXPECT_FALSE(has_1);
  EXPECT_TRUE(has_200);

  // A known target never evicts anyone.
  map.record("10.0.0.2:1", std::nullopt, t0 + milliseconds(102));
  EXPECT_EQ(map.size(), 65u);
  EXPECT_EQ(map.summary("10.0.0.3:1").errors, 0u);
}

TEST(TargetStats, AgesAreWholeMillisecondsAndNeverNegative) {
  const struct {
    std::chrono::nanoseconds from_then;
    uint64_t ms;
  } cases[] = {
      {std::chrono::nanoseconds(0), 0},          {std::chrono::nanoseconds(999'999), 0},
      {std::chrono::nanoseconds(1'000'000), 1},  {std::chrono::nanoseconds(2'500'999'999), 2500},
      {std::chrono::nanoseconds(-5'000'000), 0},  // an instant in the future
  };
  // Fractions are cut off, so 2'500'999'999 ns gives 2500. A negative age becomes 0, as the
  // unsigned result could not hold it.
  for (const auto& c : cases) EXPECT_EQ(age_ms(t0, t0 + c.from_then), c.ms) << c.from_then.count();
}

// These calls share one record across targets: a success to another target clears the last error,
// but the failed target keeps its own kind.
TEST(LastSendError, NamesTheTargetOfAFailureAndClearsOnAnySuccess) {
  record_send_outcome("10.0.0.5:7000", SendFailure{"E", "other"});
  EXPECT_EQ(last_send_error(), "send to 10.0.0.5:7000: E");
  EXPECT_EQ(target_stats_for("10.0.0.5:7000").kind, "other");
  record_send_outcome("other.test:1", std::nullopt);
  EXPECT_FALSE(last_send_error());
}

}  // namespace
}  // namespace orv
