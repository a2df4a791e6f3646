// The session light-state mirror: stored text, show hash reset and the stale-audio sweep.
#include "main/session_light.h"

#include <gtest/gtest.h>

#include "backup/show_hash.h"
#include "test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Kind = CapturedReply::Kind;
using test::call_command;

// Pushes light states and checks what a push stores and what it clears on the way: the text, the
// cached show hash and audio the page no longer names. The text, the hash and the audio store
// belong to the whole process, so each test sets up what it compares, and the empty state is
// looked at only if no push came before.
TEST(SessionLight, GetRepliesTheLastPushedTextAsAString) {
  // Before the first push in this process there is nothing to answer.
  if (!read_current_light()) {
    EXPECT_EQ(call_command("session_get_light").data, "null");
  }

  struct Case {
    std::string light;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"v":1,"project":"@@AUDIO:a1@@"})", R"("{\"v\":1,\"project\":\"@@AUDIO:a1@@\"}")"},
      {"", R"("")"},
      {"not json at all \n", R"("not json at all \n")"},
  };
  for (const Case& c : cases) {
    auto put = call_command("session_put_light", {{"light", c.light}, {"keep", {"a1"}}});
    EXPECT_EQ(put.kind, Kind::Json);
    EXPECT_EQ(put.data, "null");
    EXPECT_EQ(call_command("session_get_light").data, c.reply);
  }
}

TEST(SessionLight, BadArgumentsChangeNothing) {
  call_command("session_put_light", {{"light", "kept"}, {"keep", nlohmann::json::array()}});
  // In turn: no keep list, no light text, a number as the text, and a string where the list
  // belongs. The earlier "kept" must survive all four.
  for (const nlohmann::json& args :
       {nlohmann::json{{"light", "x"}}, nlohmann::json{{"keep", {"a1"}}},
        nlohmann::json{{"light", 5}, {"keep", {"a1"}}},
        nlohmann::json{{"light", "x"}, {"keep", "a1"}}}) {
    EXPECT_EQ(call_command("session_put_light", args).kind, Kind::Error) << args;
  }
  EXPECT_EQ(read_current_light(), "kept");
}

TEST(SessionLight, PushResetsTheShowHashWhileBackupIsOff) {
  // A value other than zero, so that the reset to zero can be seen.
  show_hash_cache.store(0x1234);
  session_put_light("{}", {});
  EXPECT_EQ(show_hash_cache.load(), 0u);
}

TEST(SessionLight, PushSweepsUnnamedAudioOfThirtySeconds) {
  const auto now = AudioClock::now();
  std::string old_named, old_unnamed, young;
  {
    // The lock is held for this block only, because the push below works on the same store.
    auto locked = lock_audio_store();
    auto add = [&](std::string bytes, AudioClock::time_point at) {
      uint64_t hash = audio_content_hash(bytes);
      return audio_store_insert(locked.store, "audio/wav",
                                std::make_shared<const std::string>(std::move(bytes)), hash, at);
    };
    // Ages count from the same now that is passed to the push, so the result does not hang on the
    // test's speed. Unnamed audio goes at exactly 30 s and stays at 29.9 s; named audio stays even
    // after an hour.
    old_named = add("light-test old named", now - 1h);
    old_unnamed = add("light-test old unnamed", now - 30s);
    young = add("light-test young", now - 29900ms);
  }
  session_put_light("{}", {old_named}, now);
  auto locked = lock_audio_store();
  EXPECT_NE(audio_store_get(locked.store, old_named), nullptr);
  EXPECT_EQ(audio_store_get(locked.store, old_unnamed), nullptr);
  EXPECT_NE(audio_store_get(locked.store, young), nullptr);
}

}  // namespace
}  // namespace orv
