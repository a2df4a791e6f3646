// The autosave of the real orvtime-headless: a show survives SIGKILL and comes back in the next
// process, song included; repeated starts that never come up set it aside; a full disk fails
// the write cleanly and leaves the previous autosave readable.
#include "autosave/autosave.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "base/base64.h"
#include "headless.h"
#include "tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::read_file;
using orv::test::TempDir;
using namespace std::chrono_literals;

std::string song_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// Drives one host the way the page does; ids of calls count up.
class Page {
 public:
  explicit Page(Headless& host) : host_(host) {}

  Json call(const std::string& cmd, Json args = Json::object()) {
    return host_.call(next_id_++, cmd, std::move(args));
  }

  // Uploads in 1 MiB raw slices, as the page does, and returns the audio id.
  std::string upload(const std::string& song, const std::string& mime) {
    Json begun = call("audio_begin", {{"mime", mime}, {"size", song.size()}});
    EXPECT_TRUE(begun["ok"].is_string()) << begun;
    const std::string upload = begun.value("ok", "");
    constexpr size_t kSlice = 1 << 20;
    for (size_t at = 0; at < song.size(); at += kSlice) {
      int id = next_id_++;
      host_.send({{"id", id},
                  {"cmd", "audio_chunk"},
                  {"body_b64", orv::base64_encode(std::string_view(song).substr(at, kSlice))},
                  {"headers", {{"x-upload", upload}}}});
      EXPECT_TRUE(host_.reply(id)["ok"].is_number());
    }
    Json ended = call("audio_end", {{"upload", upload}, {"size", song.size()}});
    EXPECT_TRUE(ended["ok"].is_string()) << ended;
    return ended.value("ok", "");
  }

  // The show as the page's session mirror sends it, then waits for the disk as on quit.
  void autosave_show(const std::string& light, const std::vector<std::string>& keep) {
    EXPECT_EQ(call("session_put_light", {{"light", light}, {"keep", keep}})["ok"], nullptr);
    EXPECT_EQ(call("autosave_flush")["ok"], true);
  }

  Json status() { return call("autosave_status")["ok"]; }

 private:
  Headless& host_;
  int next_id_ = 1;
};

std::string light_with(const std::vector<std::string>& ids, const std::string& title) {
  Json songs = Json::array();
  for (const auto& id : ids) songs.push_back("@@AUDIO:" + id + "@@");
  Json light = {
      {"v", 3},        {"at", 1765700000000}, {"path", nullptr},
      {"dirty", true}, {"discarded", false},  {"project", {{"title", title}, {"songs", songs}}}};
  return light.dump();
}

std::string id_in(const Json& placeholder) {
  std::string text = placeholder.is_string() ? placeholder.get<std::string>() : "";
  return text.size() > 10 ? text.substr(8, text.size() - 10) : "";
}

TEST(HeadlessAutosave, ShowAndSongSurviveSigkill) {
  TempDir home("orv-autosave");  // the data folder of the test's processes
  const std::string song = song_bytes(3 * (1 << 20) + 77, 1);
  const std::string state = R"({"v":1,"at":5,"zoom":3})";
  std::string light;
  {
    Headless first(home.path(), {});
    Page page(first);
    const std::string id = page.upload(song, "audio/wav");
    light = light_with({id}, "encore");
    EXPECT_EQ(page.call("autosave_put_state", {{"state", state}})["ok"], nullptr);
    page.autosave_show(light, {id});
    Json status = page.status();
    EXPECT_EQ(status["error"], nullptr) << status;
    EXPECT_GE(status["writes"].get<uint64_t>(), 1u);
    first.kill_now();
  }

  Headless second(home.path(), {});
  Page page(second);
  EXPECT_EQ(page.status()["setAside"], nullptr);
  Json restored = page.call("autosave_load")["ok"];
  ASSERT_TRUE(restored.is_object()) << restored;
  EXPECT_EQ(restored["fromPrev"], false);
  EXPECT_EQ(restored["missing"], Json::array());
  Json show = Json::parse(restored["light"].get<std::string>());
  EXPECT_EQ(show["project"]["title"], "encore");
  const std::string new_id = id_in(show["project"]["songs"][0]);
  ASSERT_FALSE(new_id.empty()) << show;

  EXPECT_EQ(page.call("audio_info", {{"id", new_id}})["ok"],
            Json({{"mime", "audio/wav"}, {"size", song.size()}}));
  Json got = page.call("audio_get", {{"id", new_id}});
  ASSERT_TRUE(got["bytes_b64"].is_string()) << got.dump().substr(0, 200);
  auto bytes = orv::base64_decode(got["bytes_b64"].get<std::string>());
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(*bytes == song) << "got " << bytes->size() << " bytes of " << song.size();

  EXPECT_EQ(page.call("autosave_load_state")["ok"], state);
  const fs::path dir = page.status()["dir"].get<std::string>();
  EXPECT_EQ(read_file(dir / "boot.json"), "1");
  EXPECT_EQ(page.call("autosave_boot_ok")["ok"], nullptr);
  EXPECT_EQ(read_file(dir / "boot.json"), "0");
}

TEST(HeadlessAutosave, FourthStartInARowThatNeverCameUpSetsTheShowAside) {
  TempDir home("orv-autosave");  // the data folder of the test's processes
  {
    Headless first(home.path(), {});
    Page page(first);
    page.autosave_show(light_with({}, "suspect"), {});
    first.kill_now();
  }
  for (int start = 1; start <= 3; ++start) {
    Headless crashing(home.path(), {});
    Page page(crashing);
    EXPECT_TRUE(page.call("autosave_load")["ok"].is_object()) << "start " << start;
    crashing.kill_now();  // never reaches autosave_boot_ok
  }
  Headless fourth(home.path(), {});
  Page page(fourth);
  EXPECT_EQ(page.call("autosave_load")["ok"], nullptr);
  Json status = page.status();
  ASSERT_TRUE(status["setAside"].is_string()) << status;
  const fs::path aside = status["setAside"].get<std::string>();
  auto doc = orv::read_project_doc(aside / "project.json");
  ASSERT_TRUE(doc);
  EXPECT_EQ(Json::parse(doc->light)["project"]["title"], "suspect");
  EXPECT_EQ(read_file(fs::path(status["dir"].get<std::string>()) / "boot.json"), "0");
}

// The autosave folder on a 1 MiB tmpfs, mounted in a mount namespace of this test process
// (the host started from it shares it).
TEST(HeadlessAutosave, FullDiskFailsCleanlyAndKeepsThePreviousAutosave) {
  if (auto why = orv::test::enter_private_mount_namespace()) GTEST_SKIP() << *why;
  TempDir home("orv-autosave");  // the data folder of the test's processes
  Headless host(home.path(), {});
  Page page(host);
  const fs::path dir = page.status()["dir"].get<std::string>();
  orv::test::TmpfsMount tmpfs(dir, "1m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.error();

  const std::string small = song_bytes(100 * 1024, 2);
  const std::string small_id = page.upload(small, "audio/wav");
  const std::string fitting = light_with({small_id}, "fits");
  page.autosave_show(fitting, {small_id});
  ASSERT_EQ(page.status()["error"], nullptr);
  const std::string saved = read_file(dir / "project.json");

  const std::string large = song_bytes(3 * (1 << 20), 3);
  const std::string large_id = page.upload(large, "audio/wav");
  page.autosave_show(light_with({small_id, large_id}, "too big"), {small_id, large_id});
  Json status = page.status();
  ASSERT_TRUE(status["error"].is_string()) << status;
  EXPECT_EQ(status["error"].get<std::string>().rfind("project: audio ", 0), 0u) << status;
  EXPECT_NE(status["error"].get<std::string>().find(std::strerror(ENOSPC)), std::string::npos)
      << status;
  EXPECT_EQ(status["busy"], false);

  // The previous autosave is untouched and readable, and the failed write left nothing behind
  // that keeps the disk full.
  EXPECT_EQ(read_file(dir / "project.json"), saved);
  auto doc = orv::read_project_doc(dir / "project.json");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->light, fitting);
  EXPECT_EQ(read_file(dir / "audio" / doc->audio.at(small_id).f), small);
  for (const auto& entry : fs::directory_iterator(dir / "audio")) {
    EXPECT_EQ(entry.path().extension(), ".bin") << entry.path();
  }

  // The host runs on, and a show that fits is written again.
  const std::string smaller_show = light_with({small_id}, "fits again");
  page.autosave_show(smaller_show, {small_id});
  EXPECT_EQ(orv::read_project_doc(dir / "project.json")->light, smaller_show);
  EXPECT_GE(page.status()["writes"].get<uint64_t>(), 3u);
}

}  // namespace
