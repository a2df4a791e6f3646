// The start-up restore: the start counter, setting a suspect show aside, and putting the
// newest readable document and its audio back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "autosave/autosave.h"
#include "autosave_test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::lay_out_show;
using test::light_naming;
using test::name_of;
using test::read_file;
using test::stored_bytes;
using test::unique_song;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AutosaveRestore : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir() / "audio"); }
  fs::path dir() const { return temp_.path() / "autosave"; }
  std::string crashed_name(const std::string& suffix = "") const {
    return "crashed-" + std::to_string(::getpid()) + suffix;
  }
  // The ids that the restored light text's songs name, in order (null for none).
  static nlohmann::json songs(const RestoredShow& show) {
    return nlohmann::json::parse(show.light)["project"]["songs"];
  }
  // The id of a placeholder string "@@AUDIO:<id>@@".
  static std::string id_in(const nlohmann::json& placeholder) {
    std::string text = placeholder.is_string() ? placeholder.get<std::string>() : "";
    return text.size() > 10 ? text.substr(8, text.size() - 10) : "";
  }

  test::TempDir temp_;
};

TEST_F(AutosaveRestore, FreshInstallRestoresNothingAndLeavesTheCounterAlone) {
  Autosave autosave(dir());
  EXPECT_FALSE(autosave.load());
  EXPECT_FALSE(fs::exists(dir() / "boot.json"));
  autosave.boot_ok();
  EXPECT_EQ(read_file(dir() / "boot.json"), "0");
}

TEST_F(AutosaveRestore, EachStartRaisesTheCounterAndRestores) {
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {{std::nullopt, "1"}, {"0", "1"},      {" 2\n", "3"},
                        {"+1", "2"},         {"banana", "1"}, {"-2", "1"}};
  for (const Case& c : cases) {
    lay_out_show(dir(), "project.json", light_naming({}, "show"), {});
    fs::remove(dir() / "boot.json");
    if (c.before) write_file(dir() / "boot.json", *c.before);
    Autosave autosave(dir());  // one process start
    auto show = autosave.load();
    EXPECT_TRUE(show) << c.before.value_or("(absent)");
    EXPECT_EQ(read_file(dir() / "boot.json"), c.after) << c.before.value_or("(absent)");
  }
}

TEST_F(AutosaveRestore, SecondLoadOfAProcessRestoresWithoutCountingAgain) {
  lay_out_show(dir(), "project.json", light_naming({}, "show"), {});
  Autosave autosave(dir());
  ASSERT_TRUE(autosave.load());
  write_file(dir() / "boot.json", "2");
  EXPECT_TRUE(autosave.load());
  EXPECT_EQ(read_file(dir() / "boot.json"), "2");
}

TEST_F(AutosaveRestore, FourthStartThatNeverCameUpSetsTheShowAside) {
  const std::string song = unique_song(3000);
  lay_out_show(dir(), "project.prev.json", light_naming({"a1"}, "older"), {{"a1", song}});
  lay_out_show(dir(), "project.json", light_naming({"a1"}, "newer"), {{"a1", song}});
  write_file(dir() / "state.json", R"({"v":1})");
  write_file(dir() / "boot.json", "3");

  Autosave autosave(dir());
  EXPECT_FALSE(autosave.load());
  const fs::path aside = dir() / crashed_name();
  EXPECT_THAT(test::folder_names(aside), ElementsAre("audio", "project.json", "project.prev.json"));
  EXPECT_EQ(read_file(aside / "audio" / name_of(song)), song);
  EXPECT_THAT(test::folder_names(dir() / "audio"), IsEmpty());
  EXPECT_EQ(read_file(dir() / "boot.json"), "0");
  EXPECT_TRUE(fs::exists(dir() / "state.json"));
  EXPECT_EQ(autosave.status().set_aside, aside.string());
}

// Process ids repeat: an earlier show set aside by a process of the same id must survive,
// audio included.
TEST_F(AutosaveRestore, RegressionSetAsideFolderOfAnEarlierProcessIsNeverOverwritten) {
  const fs::path earlier = dir() / crashed_name();
  const std::string earlier_song = unique_song(3100), song = unique_song(3200);
  lay_out_show(earlier, "project.json", light_naming({"a1"}, "earlier"), {{"a1", earlier_song}});
  const std::string earlier_doc = read_file(earlier / "project.json");
  lay_out_show(dir(), "project.json", light_naming({"a1"}, "now"), {{"a1", song}});
  write_file(dir() / "boot.json", "3");

  Autosave autosave(dir());
  EXPECT_FALSE(autosave.load());
  EXPECT_EQ(read_file(earlier / "project.json"), earlier_doc);
  EXPECT_THAT(test::folder_names(earlier / "audio"), ElementsAre(name_of(earlier_song)));
  const fs::path aside = dir() / crashed_name("-2");
  EXPECT_EQ(autosave.status().set_aside, aside.string());
  EXPECT_EQ(read_file(aside / "audio" / name_of(song)), song);
  EXPECT_TRUE(fs::exists(aside / "project.json"));
  EXPECT_FALSE(fs::exists(dir() / "project.json"));
}

TEST_F(AutosaveRestore, RestoresTheSongsUnderFreshIdsAndRenamesThePlaceholders) {
  const std::string song = unique_song(40000), twin = unique_song(41000);
  // a5 and a6 name equal content: the store keeps one payload for both.
  lay_out_show(dir(), "project.json", light_naming({"a6", "a5", "a9"}),
               {{"a5", song}, {"a6", song}, {"a9", twin}});
  ProjectDoc doc = *read_project_doc(dir() / "project.json");
  doc.audio["a9"].mime = "";  // restored as audio/mpeg
  write_file(dir() / "project.json", write_project_doc(doc));

  Autosave autosave(dir());
  auto show = autosave.load();
  ASSERT_TRUE(show);
  EXPECT_FALSE(show->from_prev);
  EXPECT_EQ(show->at, 1765700000000u);
  EXPECT_THAT(show->missing, IsEmpty());
  auto ids = songs(*show);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], ids[1]);
  const std::string song_id = id_in(ids[0]), twin_id = id_in(ids[2]);
  EXPECT_EQ(stored_bytes(song_id), song);
  EXPECT_EQ(stored_bytes(twin_id), twin);
  EXPECT_EQ(test::stored_mime(twin_id), "audio/mpeg");
}

TEST_F(AutosaveRestore, TruncatedDocumentFallsBackToThePreviousOne) {
  lay_out_show(dir(), "project.prev.json", light_naming({}, "previous"), {});
  lay_out_show(dir(), "project.json", light_naming({}, "current"), {});
  const std::string whole = read_file(dir() / "project.json");
  write_file(dir() / "project.json", whole.substr(0, whole.size() / 2));

  Autosave autosave(dir());
  auto show = autosave.load();
  ASSERT_TRUE(show);
  EXPECT_TRUE(show->from_prev);
  EXPECT_EQ(show->light, light_naming({}, "previous"));
}

TEST_F(AutosaveRestore, BothDocumentsUnreadableRestoresNothingButCountsTheStart) {
  write_file(dir() / "project.json", R"({"light":"not json"})");
  write_file(dir() / "project.prev.json", "\xff\xfe");
  Autosave autosave(dir());
  EXPECT_FALSE(autosave.load());
  EXPECT_EQ(read_file(dir() / "boot.json"), "1");
}

// An id whose audio did not come back must not keep its old name: a song restored or uploaded
// later may receive that very id and would silently take the lost song's place.
TEST_F(AutosaveRestore, RegressionPlaceholdersOfAudioNotRestoredBecomeNullAndAreListed) {
  const std::string kept = unique_song(5000), lost = unique_song(5100);
  // a1's file is gone; a3 is named by the show but has no entry in the audio table.
  lay_out_show(dir(), "project.json", light_naming({"a1", "a2", "a3"}),
               {{"a1", lost}, {"a2", kept}});
  fs::remove(dir() / "audio" / name_of(lost));

  Autosave autosave(dir());
  auto show = autosave.load();
  ASSERT_TRUE(show);
  EXPECT_THAT(show->missing, ElementsAre("a1", "a3"));
  auto ids = songs(*show);
  EXPECT_TRUE(ids[0].is_null());
  EXPECT_TRUE(ids[2].is_null());
  ASSERT_TRUE(ids[1].is_string());
  EXPECT_EQ(stored_bytes(id_in(ids[1])), kept);
}

// The document on disk decides which file is read: only names this program writes may be
// joined to the audio folder.
TEST_F(AutosaveRestore, RegressionStoredAudioNameFromADocumentNeverLeavesTheAudioFolder) {
  const std::string secret = unique_song(1000);
  write_file(dir() / "secret.bin", secret);
  write_file(temp_.path() / "outside.bin", secret);
  ProjectDoc doc;
  doc.light = light_naming({"a1", "a2", "a3"});
  doc.audio["a1"] = {"../secret.bin", "audio/wav"};
  doc.audio["a2"] = {(temp_.path() / "outside.bin").string(), "audio/wav"};
  doc.audio["a3"] = {"../../outside.bin", "audio/wav"};
  write_file(dir() / "project.json", write_project_doc(doc));

  Autosave autosave(dir());
  auto show = autosave.load();
  ASSERT_TRUE(show);
  EXPECT_THAT(show->missing, ElementsAre("a1", "a2", "a3"));
  EXPECT_EQ(songs(*show), nlohmann::json({nullptr, nullptr, nullptr}));
}

TEST_F(AutosaveRestore, ShowWrittenByTheWorkerComesBackInTheNextProcess) {
  const std::string song = unique_song(100000);
  const std::string id = test::store_song(song, "audio/flac");
  {
    Autosave before_crash(dir());
    before_crash.hand_over_project(light_naming({id}, "encore"));
    ASSERT_TRUE(before_crash.wait_idle(30s));
  }
  Autosave after_restart(dir());
  auto show = after_restart.load();
  ASSERT_TRUE(show);
  EXPECT_THAT(show->missing, IsEmpty());
  auto ids = songs(*show);
  ASSERT_TRUE(ids[0].is_string());
  // Still stored in this test process, so the store answers with the same id.
  EXPECT_EQ(ids[0], "@@AUDIO:" + id + "@@");
  EXPECT_EQ(stored_bytes(id), song);
}

}  // namespace
}  // namespace orv
