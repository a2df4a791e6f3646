// How a tick relates to the one before: skipped, a normal advance, or a jump with or without
// catch-up, and what the engine state forgets on the way.
#include <gtest/gtest.h>

#include <optional>

#include "timecode/engine.h"

namespace orv {
namespace {

// Drives tick_context with a prepared CueEngineState and checks both its answer and what it leaves
// in the state. A frame that needs no work gives nullopt; otherwise the context carries the window
// to evaluate and says whether the tick is an advance, a reset or a jump. The same call moves
// prev_frame on and may clear fired or force_jump, so each row lists the values before and after.
// The second test adds folder_changed, whose clearing of prev_frame turns the next tick into a
// first one.
TEST(EngineTickContext, DecidesSkipAdvanceOrJump) {
  constexpr std::nullopt_t kSkip = std::nullopt;
  const struct {
    const char* name;
    std::optional<int64_t> prev_frame;  // the state's before the tick
    bool force_jump;
    // All three are frame counts. catch_up is how far back the window reaches, and max_late is the
    // largest forward step still taken as an advance: from 100, frame 350 advances and 351 jumps.
    int64_t catch_up, max_late, frame;
    bool force;
    // An advance has gap = frame - last frame; a jump has gap 0. The window starts at frame -
    // catch_up, for example 101 - 75 = 26, but a forward jump never starts it before the last
    // frame played: 351 - 7200 is raised to 100.
    std::optional<TickContext> expect;  // {catch_up, window_start, prev, gap, reset, jump}
    std::optional<int64_t> prev_after;
    // Tells whether an id marked as fired before the tick is still marked. A forward jump keeps
    // it, while going back three frames or more clears it so that the cue can fire again.
    bool fired_kept;
    // A forced jump is used up by the first tick at frame 0 or later; a negative frame leaves it
    // pending.
    bool force_jump_after;
  } cases[] = {
      {"first tick of a new state",
       {},
       false,
       75,
       250,
       100,
       false,
       TickContext{true, 25, 100, 0, true, true},
       100,
       false,
       false},
      {"same frame again", 100, false, 75, 250, 100, false, kSkip, 100, true, false},
      {"one frame back", 100, false, 75, 250, 99, false, kSkip, 100, true, false},
      {"two frames back", 100, false, 75, 250, 98, false, kSkip, 100, true, false},
      {"three frames back is a jump", 100, false, 75, 250, 97, false,
       TickContext{true, 22, 97, 0, true, true}, 97, false, false},
      {"next frame", 100, false, 75, 250, 101, false, TickContext{false, 26, 100, 1, false, false},
       101, true, false},
      {"advance of exactly max_late", 100, false, 75, 250, 350, false,
       TickContext{false, 275, 100, 250, false, false}, 350, true, false},
      {"one past max_late: catch-up starts after the last frame played", 100, false, 7200, 250, 351,
       false, TickContext{true, 100, 100, 0, true, true}, 351, true, false},
      {"one past max_late with a short catch-up", 100, false, 75, 250, 351, false,
       TickContext{true, 276, 100, 0, true, true}, 351, true, false},
      {"the force flag makes a small step a jump", 100, false, 75, 250, 102, true,
       TickContext{true, 100, 100, 0, true, true}, 102, true, false},
      {"force_jump on the same frame is a jump, not a skip", 50, true, 75, 250, 50, false,
       TickContext{true, 50, 50, 0, true, true}, 50, false, false},
      {"force_jump after a negative frame is a plain first jump", -1, true, 75, 250, 200, false,
       TickContext{false, 125, -1, 201, false, false}, 200, true, false},
      {"negative frame after play", 100, false, 75, 250, -5, false,
       TickContext{false, -1, -1, 0, true, false}, -1, false, false},
      {"negative frame on a fresh state",
       {},
       false,
       75,
       250,
       -5,
       false,
       TickContext{false, -1, -1, 0, true, false},
       -1,
       false,
       false},
      {"negative frame keeps a pending force_jump", 100, true, 75, 250, -1, false,
       TickContext{false, -1, -1, 0, true, false}, -1, false, true},
      {"second negative frame is no reset", -1, false, 75, 250, -2, false,
       TickContext{false, -1, -1, 0, false, false}, -1, false, false},
      {"0 after a negative frame is a normal advance", -1, false, 75, 250, 0, false,
       TickContext{false, -1, -1, 1, false, false}, 0, true, false},
      {"catch-up 0 leaves an empty window", 10, false, 0, 250, 12, false,
       TickContext{false, 12, 10, 2, false, false}, 12, true, false},
      {"catch-up 0 on a jump",
       {},
       false,
       0,
       250,
       40,
       false,
       TickContext{true, 40, 40, 0, true, true},
       40,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CueEngineState state = new_engine_state();
    state.prev_frame = c.prev_frame;
    state.force_jump = c.force_jump;
    // Without this entry the fired_kept column could not tell a cleared set from one that was
    // empty all along.
    state.fired.insert("clip");
    // The state is changed in place, so the checks on it have to come after this call.
    std::optional<TickContext> ctx = tick_context(state, c.catch_up, c.max_late, c.frame, c.force);
    EXPECT_EQ(ctx, c.expect);
    EXPECT_EQ(state.prev_frame, c.prev_after);
    EXPECT_EQ(state.fired.count("clip") == 1, c.fired_kept);
    EXPECT_EQ(state.force_jump, c.force_jump_after);
  }
}

TEST(EngineTickContext, FolderChangeForgetsThePlayheadButNotTheRamps) {
  CueEngineState state = new_engine_state();
  // A new state has no folder yet, so even the first id counts as a change.
  EXPECT_TRUE(folder_changed(state, "a"));
  state.prev_frame = 40;
  state.fired.insert("clip");
  state.active_ramps.insert("r");
  // The same id again must leave the playhead alone, or every tick in a folder would become a
  // first tick.
  EXPECT_FALSE(folder_changed(state, "a"));
  EXPECT_EQ(state.prev_frame, 40);
  EXPECT_TRUE(folder_changed(state, "b"));
  EXPECT_EQ(state.folder_id, "b");
  EXPECT_FALSE(state.prev_frame);
  EXPECT_TRUE(state.fired.empty());
  // The ramps are the caller's to reset; after a change the next context is a reset jump.
  EXPECT_EQ(state.active_ramps.size(), 1u);
  // The window start is 40 - 75 = -35, raised to -1, the value that stands for being before frame
  // 0. Had prev_frame still been 40, this tick would have been skipped as the same frame.
  EXPECT_EQ(tick_context(state, 75, 250, 40, false), (TickContext{true, -1, 40, 0, true, true}));
}

}  // namespace
}  // namespace orv
