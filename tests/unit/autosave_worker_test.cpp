// The autosave worker on real files: what each pass writes, which stored audio survives, how
// failures surface, and how waiting for it behaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "autosave/autosave.h"
#include "autosave_test_support.h"
#include "main/dispatch.h"
#include "writer_process.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::light_naming;
using test::name_of;
using test::read_file;
using test::store_song;
using test::unique_song;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class AutosaveWorker : public ::testing::Test {
 protected:
  fs::path dir() const { return temp_.path() / "autosave"; }
  fs::path audio(const std::string& name) const { return dir() / "audio" / name; }
  // One light text through the worker, waited for.
  void flush_light(Autosave& autosave, const std::string& light) {
    autosave.hand_over_project(light);
    ASSERT_TRUE(autosave.wait_idle(30s));
  }
  nlohmann::json project() const {
    return nlohmann::json::parse(read_file(dir() / "project.json"));
  }

  test::TempDir temp_;
};

TEST_F(AutosaveWorker, StatePassWritesOnlyTheStateAndKeepsItsPreviousVersion) {
  Autosave autosave(dir());
  fs::create_directories(dir());
  autosave.hand_over_state(R"({"v":1,"at":1,"zoom":2})");
  ASSERT_TRUE(autosave.wait_idle(30s));
  EXPECT_EQ(read_file(dir() / "state.json"), R"({"v":1,"at":1,"zoom":2})");
  EXPECT_THAT(test::folder_names(dir()), ElementsAre("state.json"));
  EXPECT_EQ(autosave.status().writes, 1u);

  autosave.hand_over_state(R"({"v":1,"at":2})");
  ASSERT_TRUE(autosave.wait_idle(30s));
  EXPECT_EQ(read_file(dir() / "state.prev.json"), R"({"v":1,"at":1,"zoom":2})");
  EXPECT_EQ(autosave.load_state(), R"({"v":1,"at":2})");
  EXPECT_EQ(autosave.status().writes, 2u);
  EXPECT_FALSE(autosave.status().error);
}

TEST_F(AutosaveWorker, LoadStateFallsBackToThePreviousVersionWhenTheCurrentIsNoObject) {
  Autosave autosave(dir());
  fs::create_directories(dir());
  EXPECT_FALSE(autosave.load_state());
  write_file(dir() / "state.json", "[1,2]");
  write_file(dir() / "state.prev.json", R"({"v":1})");
  EXPECT_EQ(autosave.load_state(), R"({"v":1})");
  write_file(dir() / "state.prev.json", R"({"v":1)");
  EXPECT_FALSE(autosave.load_state());
}

TEST_F(AutosaveWorker, ProjectPassStoresTheNamedAudioAndTheLightByteForByte) {
  const std::string song = unique_song(70000);
  const std::string id = store_song(song, "audio/aiff");
  // "a999999" is named but not in the store: it is left out, and not an error.
  const std::string light = light_naming({id, "a999999", id}, "caf\xc3\xa9 \"live\"");
  Autosave autosave(dir());
  flush_light(autosave, light);

  auto doc = project();
  EXPECT_EQ(doc["light"], light);
  EXPECT_EQ(doc["v"], 1);
  EXPECT_EQ(doc["audio"], nlohmann::json({{id, {{"f", name_of(song)}, {"mime", "audio/aiff"}}}}));
  EXPECT_EQ(read_file(audio(name_of(song))), song);
  EXPECT_FALSE(autosave.status().error);
  EXPECT_EQ(autosave.status().writes, 1u);
}

TEST_F(AutosaveWorker, StoredAudioLivesWhileEitherDocumentNamesIt) {
  const std::string first = unique_song(5000), second = unique_song(6000);
  const std::string first_id = store_song(first), second_id = store_song(second);
  Autosave autosave(dir());
  flush_light(autosave, light_naming({first_id}));
  write_file(audio("notes.txt"), "not ours");

  flush_light(autosave, light_naming({second_id}));
  EXPECT_TRUE(fs::exists(audio(name_of(first)))) << "project.prev.json still names it";
  EXPECT_TRUE(fs::exists(audio(name_of(second))));

  flush_light(autosave, light_naming({second_id}, "renamed"));
  EXPECT_FALSE(fs::exists(audio(name_of(first))));
  EXPECT_THAT(test::folder_names(dir() / "audio"), ElementsAre(name_of(second), "notes.txt"));
}

TEST_F(AutosaveWorker, StoredFileOfTheWrongSizeIsRewrittenOfTheRightSizeKept) {
  const std::string short_song = unique_song(3000), kept_song = unique_song(4000);
  const std::string short_id = store_song(short_song), kept_id = store_song(kept_song);
  fs::create_directories(dir() / "audio");
  write_file(audio(name_of(short_song)), short_song.substr(0, 1000));  // a cut-off copy
  const std::string same_size(kept_song.size(), 'k');                  // content is not compared
  write_file(audio(name_of(kept_song)), same_size);

  Autosave autosave(dir());
  flush_light(autosave, light_naming({short_id, kept_id}));
  EXPECT_EQ(read_file(audio(name_of(short_song))), short_song);
  EXPECT_EQ(read_file(audio(name_of(kept_song))), same_size);
}

TEST_F(AutosaveWorker, FirstFlushOfAProcessKeepsWhatThePreviousDocumentOnDiskNames) {
  const std::string old_song = unique_song(2000), stray = unique_song(2100),
                    song = unique_song(2200);
  test::lay_out_show(dir(), "project.json", light_naming({"a1"}), {{"a1", old_song}});
  write_file(audio(name_of(stray)), stray);  // named by no document

  Autosave autosave(dir());  // a new process: no memory of earlier writes
  flush_light(autosave, light_naming({store_song(song)}));
  EXPECT_TRUE(fs::exists(audio(name_of(old_song))));
  EXPECT_FALSE(fs::exists(audio(name_of(stray))));
}

TEST_F(AutosaveWorker, FirstFlushAfterAnUnreadablePreviousDocumentKeepsOnlyTheNewAudio) {
  const std::string old_song = unique_song(2300), song = unique_song(2400);
  test::lay_out_show(dir(), "project.json", light_naming({"a1"}), {{"a1", old_song}});
  write_file(dir() / "project.json", R"({"light":"{"})");

  Autosave autosave(dir());
  flush_light(autosave, light_naming({store_song(song)}));
  EXPECT_THAT(test::folder_names(dir() / "audio"), ElementsAre(name_of(song)));
}

// A process killed while writing a song leaves "."+name+"."+pid+".tmp" behind; nothing else
// ever removes it, and songs are large.
TEST_F(AutosaveWorker, RegressionStaleTempFilesOfDeadProcessesAreRemovedOnFirstFlush) {
  const std::string song = unique_song(2500);
  const std::string dead = std::to_string(test::gone_pid());
  const std::string mine = std::to_string(::getpid());
  const std::string stored = name_of(unique_song(2600));
  fs::create_directories(dir() / "audio");
  const std::vector<std::string> stale_audio = {"." + stored + "." + dead + ".tmp"};
  const std::vector<std::string> kept_audio = {"." + stored + "." + mine + ".tmp",
                                               ".notes.txt." + dead + ".tmp", "x." + dead + ".tmp"};
  for (const auto& name : stale_audio) write_file(audio(name), "partial");
  for (const auto& name : kept_audio) write_file(audio(name), "other");
  write_file(dir() / (".project.json." + dead + ".tmp"), "{");
  write_file(dir() / (".state.json." + dead + ".tmp"), "{");
  write_file(dir() / (".other.json." + dead + ".tmp"), "{");

  Autosave autosave(dir());
  flush_light(autosave, light_naming({store_song(song)}));
  for (const auto& name : stale_audio) EXPECT_FALSE(fs::exists(audio(name))) << name;
  for (const auto& name : kept_audio) EXPECT_TRUE(fs::exists(audio(name))) << name;
  EXPECT_FALSE(fs::exists(dir() / (".project.json." + dead + ".tmp")));
  EXPECT_FALSE(fs::exists(dir() / (".state.json." + dead + ".tmp")));
  EXPECT_TRUE(fs::exists(dir() / (".other.json." + dead + ".tmp")));
}

// Two copies of the program on one data folder: the second one's first flush removed the first
// one's temporary file while it was being written, and the first one's pass failed with "No
// such file or directory". Only a gone writer's files may go; a file older than the process that
// now has its id was left by an earlier process under that id.
TEST_F(AutosaveWorker, RegressionTempFilesOfAnotherRunningCopySurviveTheFirstFlush) {
  test::LivingProcess other;
  ASSERT_GT(other.pid(), 0);
  const std::string pid = std::to_string(other.pid());
  const std::string stored = name_of(unique_song(2700));
  fs::create_directories(dir() / "audio");
  const fs::path being_written[] = {audio("." + stored + "." + pid + ".tmp"),
                                    dir() / (".project.json." + pid + ".tmp"),
                                    dir() / (".state.json." + pid + ".tmp")};
  for (const auto& file : being_written) write_file(file, "half a write");
  const fs::path earlier_life = dir() / (".boot.json." + pid + ".tmp");
  write_file(earlier_life, "1");
  test::set_age(earlier_life, 1h);

  Autosave autosave(dir());
  flush_light(autosave, light_naming({store_song(unique_song(2800))}));
  for (const auto& file : being_written) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_FALSE(fs::exists(earlier_life));
  EXPECT_FALSE(autosave.status().error);
}

TEST_F(AutosaveWorker, FailedPassIsReportedAndStaysReportedAfterASuccessfulOne) {
  write_file(dir(), "a file where the folder belongs");
  Autosave autosave(dir());
  autosave.hand_over_state(R"({"v":1})");
  autosave.hand_over_project(light_naming({}));
  ASSERT_TRUE(autosave.wait_idle(30s));
  auto failed = autosave.status();
  // Both writes failed, in one pass or two; either way the project's error comes last.
  ASSERT_TRUE(failed.error);
  EXPECT_THAT(*failed.error, StartsWith("project: "));
  EXPECT_GE(failed.writes, 1u);

  fs::remove(dir());
  fs::create_directories(dir());
  autosave.hand_over_state(R"({"v":1})");
  ASSERT_TRUE(autosave.wait_idle(30s));
  EXPECT_EQ(read_file(dir() / "state.json"), R"({"v":1})");
  EXPECT_EQ(autosave.status().error, failed.error);
  EXPECT_EQ(autosave.status().writes, failed.writes + 1);
}

TEST_F(AutosaveWorker, FailedAudioWriteLeavesTheDocumentAsItWas) {
  Autosave autosave(dir());
  flush_light(autosave, light_naming({}, "before"));
  const std::string before = read_file(dir() / "project.json");
  fs::remove_all(dir() / "audio");
  write_file(dir() / "audio", "a file where the folder belongs");

  const std::string song = unique_song(2700);
  flush_light(autosave, light_naming({store_song(song)}, "after"));
  ASSERT_TRUE(autosave.status().error);
  EXPECT_THAT(*autosave.status().error, StartsWith("project: audio " + name_of(song) + ": "));
  EXPECT_EQ(read_file(dir() / "project.json"), before);
}

TEST_F(AutosaveWorker, HandOversDuringAPassCollapseIntoTheNewest) {
  const std::string song_id = store_song(unique_song(1 << 20));
  Autosave autosave(dir());
  {
    // The worker needs the audio store for every light text: holding it keeps the first pass
    // from finishing while the other nine arrive.
    auto locked = lock_audio_store();
    for (int i = 1; i <= 10; ++i)
      autosave.hand_over_project(light_naming({song_id}, std::to_string(i)));
    EXPECT_FALSE(autosave.wait_idle(20ms));
    EXPECT_TRUE(autosave.status().busy);
  }
  ASSERT_TRUE(autosave.wait_idle(30s));
  EXPECT_EQ(project()["light"], light_naming({song_id}, "10"));
  EXPECT_LE(autosave.status().writes, 2u);
  EXPECT_FALSE(autosave.status().busy);
}

TEST_F(AutosaveWorker, WaitIdleWithNothingEverHandedOverIsTrueAtOnce) {
  Autosave autosave(dir());
  EXPECT_TRUE(autosave.wait_idle(0ms));
}

// Hand-overs, status reads and waits from several threads while the worker writes: the last
// text of each kind is the one on disk, and the worker ends idle.
TEST_F(AutosaveWorker, HandOverRaceEndsWithTheNewestTextOfEachKind) {
  const std::string song_id = store_song(unique_song(8000));
  fs::create_directories(dir());  // as set-up leaves it; only a light text makes it
  Autosave autosave(dir());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const std::string tag = std::to_string(t) + "." + std::to_string(i);
        autosave.hand_over_project(light_naming({song_id}, tag));
        autosave.hand_over_state(R"({"v":1,"tag":")" + tag + R"("})");
        (void)autosave.status();
        (void)autosave.wait_idle(1ms);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  autosave.hand_over_state(R"({"v":1,"tag":"last"})");
  autosave.hand_over_project(light_naming({song_id}, "last"));
  ASSERT_TRUE(autosave.wait_idle(30s));
  EXPECT_EQ(project()["light"], light_naming({song_id}, "last"));
  EXPECT_EQ(read_file(dir() / "state.json"), R"({"v":1,"tag":"last"})");
  auto status = autosave.status();
  EXPECT_FALSE(status.busy);
  EXPECT_FALSE(status.error) << *status.error;
  EXPECT_GE(status.writes, 1u);
  EXPECT_LE(status.writes, 4u * 40u * 2u + 2u);
}

// The commands, on the process's own autosave folder in the test host's data folder.
TEST(AutosaveCommands, StateRoundTripsThroughTheCommands) {
  using Kind = CapturedReply::Kind;
  auto put = test::call_command("autosave_put_state", {{"state", R"({"v":1,"at":9})"}});
  ASSERT_EQ(put.kind, Kind::Json) << put.data;
  EXPECT_EQ(put.data, "null");
  auto flushed = test::call_command("autosave_flush");
  EXPECT_EQ(flushed.data, "true");
  EXPECT_EQ(test::call_command("autosave_load_state").data, R"("{\"v\":1,\"at\":9}")");
  auto status = nlohmann::json::parse(test::call_command("autosave_status").data);
  EXPECT_EQ(status["busy"], false);
  EXPECT_EQ(status["dir"], autosave_dir()->string());
  EXPECT_GE(status["writes"].get<uint64_t>(), 1u);
  auto wrong = test::call_command("autosave_put_state", {{"state", 5}});
  EXPECT_EQ(wrong.kind, Kind::Error);
}

}  // namespace
}  // namespace orv
