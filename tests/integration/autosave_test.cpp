// The autosave of the real orvtime-headless: a show survives SIGKILL and comes back in the next
// process, song included; repeated starts that never come up set it aside; a full disk fails
// the write cleanly and leaves the previous autosave readable.
#include "autosave/autosave.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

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

// The temporary files of write_file_atomic ("." + name + "." + pid + ".tmp") that process `pid`
// has beside the autosave files and in their audio folder.
std::vector<fs::path> temp_files_of(const fs::path& dir, pid_t pid) {
  const std::string suffix = "." + std::to_string(pid) + ".tmp";
  std::vector<fs::path> found;
  for (const fs::path& folder : {dir, dir / "audio"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
    }
  }
  return found;
}

// Two copies of the program on one data folder: the second one's first autosave removed every
// temporary file of another process id, so a write of the first one lost its file midway and
// its pass failed with "No such file or directory". A running copy's files stay; those of a
// copy that is gone are removed by the next process's first autosave.
TEST(HeadlessAutosave, RegressionTwoCopiesOnOneDataFolderKeepEachOthersWritesInProgress) {
  TempDir home("orv-autosave");
  Headless first(home.path(), {});
  Page first_page(first);
  first_page.autosave_show(light_with({}, "first"), {});
  const fs::path dir = first_page.status()["dir"].get<std::string>();
  // What a write of the first copy has on disk at that moment.
  const fs::path in_progress = dir / (".project.json." + std::to_string(first.pid()) + ".tmp");
  std::ofstream(in_progress) << R"({"at":1,"audio":{},"li)";

  {
    Headless second(home.path(), {});
    Page second_page(second);
    second_page.autosave_show(light_with({}, "second"), {});
    EXPECT_EQ(second_page.status()["error"], nullptr);
  }
  EXPECT_TRUE(fs::exists(in_progress));
  first_page.autosave_show(light_with({}, "first again"), {});
  EXPECT_EQ(first_page.status()["error"], nullptr) << first_page.status();
  EXPECT_EQ(Json::parse(orv::read_project_doc(dir / "project.json")->light)["project"]["title"],
            "first again");

  // Killed in the middle of a write, the first copy leaves its file behind.
  const fs::path left_behind = dir / (".state.json." + std::to_string(first.pid()) + ".tmp");
  std::ofstream(left_behind) << R"({"v":1,)";
  first.kill_now();
  Headless third(home.path(), {});
  Page third_page(third);
  third_page.autosave_show(light_with({}, "third"), {});
  EXPECT_FALSE(fs::exists(left_behind));
  EXPECT_EQ(third_page.status()["error"], nullptr);
}

// SIGKILL at random moments while the worker writes a show of several megabytes (a new song each
// time, then "project.json"), as a crash or a forced exit meets it. Every restart restores either
// the show that was on disk before the write or the one being written, byte for byte with its
// song; nothing in between, nothing damaged.
TEST(HeadlessAutosave, KillsDuringAutosaveWritesRestoreTheOldOrTheNewShowExactly) {
#if defined(ORV_UNDER_ADDRESS_SANITIZER)
  // Each restart of a sanitized program takes seconds: fewer kills, the same checks.
  constexpr int kKills = 8;
#else
  constexpr int kKills = 25;
#endif
  constexpr size_t kSongBytes = 4 << 20;
  TempDir home("orv-autosave");
  std::mt19937 random(20261215);

  struct Show {
    std::string title;
    std::string song;
  };
  // The restart after each write: what it restores must be one of `candidates`.
  auto restore = [&](Page& page, const std::vector<const Show*>& candidates) -> const Show* {
    Json restored = page.call("autosave_load")["ok"];
    EXPECT_EQ(page.call("autosave_boot_ok")["ok"], nullptr);
    if (!restored.is_object()) {
      ADD_FAILURE() << "nothing restored: " << restored;
      return nullptr;
    }
    EXPECT_EQ(restored["fromPrev"], false);
    EXPECT_EQ(restored["missing"], Json::array());
    const std::string light = restored["light"];
    const std::string id = id_in(Json::parse(light)["project"]["songs"][0]);
    for (const Show* show : candidates) {
      if (light != light_with({id}, show->title)) continue;
      Json got = page.call("audio_get", {{"id", id}});
      auto bytes = orv::base64_decode(got.value("bytes_b64", ""));
      EXPECT_TRUE(bytes && *bytes == show->song) << show->title << ": the song differs";
      return show;
    }
    ADD_FAILURE() << "restored a show that was never handed over: " << light.substr(0, 200);
    return nullptr;
  };

  std::vector<Show> shows;
  shows.reserve(kKills + 1);
  shows.push_back({"show 0", song_bytes(kSongBytes, 100)});
  std::chrono::microseconds write_time{};
  {
    Headless host(home.path(), {});
    Page page(host);
    const std::string id = page.upload(shows[0].song, "audio/wav");
    auto start = std::chrono::steady_clock::now();
    page.autosave_show(light_with({id}, shows[0].title), {id});
    write_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    host.kill_now();
  }

  const Show* on_disk = &shows[0];
  const Show* being_written = nullptr;
  int mid_write = 0;
  for (int kill = 1; kill <= kKills + 1; ++kill) {
    Headless host(home.path(), {});
    Page page(host);
    std::vector<const Show*> candidates = {on_disk};
    if (being_written) candidates.push_back(being_written);
    on_disk = restore(page, candidates);
    ASSERT_NE(on_disk, nullptr) << "after kill " << kill - 1;
    if (kill > kKills) break;

    shows.push_back({"show " + std::to_string(kill), song_bytes(kSongBytes, 100 + kill)});
    being_written = &shows.back();
    const std::string id = page.upload(being_written->song, "audio/wav");
    const fs::path dir = page.status()["dir"].get<std::string>();
    const std::string light = light_with({id}, being_written->title);
    host.send({{"id", 100000 + kill},
               {"cmd", "session_put_light"},
               {"args", {{"light", light}, {"keep", {id}}}}});
    // From the moment the write's first file appears, anywhere up to the time a whole pass took:
    // into the song, between the files, into "project.json", or just after. A loaded machine
    // may take seconds to begin the write; a kill before it is no kill inside a write.
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (temp_files_of(dir, host.pid()).empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(50us);
    }
    std::uniform_int_distribution<int64_t> delay(0, write_time.count());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    host.kill_now();
    if (!temp_files_of(dir, host.pid()).empty()) ++mid_write;
  }
  // The kills are meant to land inside writes; a run where none did tested nothing.
  EXPECT_GT(mid_write, 0) << "no kill landed inside a write (" << write_time.count() << " us each)";
  std::cout << mid_write << " of " << kKills << " kills landed inside a write\n";
}

// The quit steps wait for the autosave worker to finish what it was handed, at most 5 s from
// confirm_quit. A FIFO where the worker's temporary file goes holds its write open until
// something reads it.
TEST(HeadlessAutosave, QuitWaitsForASlowAutosaveThenExits) {
  using Clock = std::chrono::steady_clock;
  Headless host;
  Page page(host);
  const fs::path dir = page.status()["dir"].get<std::string>();
  const fs::path temp = dir / (".state.json." + std::to_string(host.pid()) + ".tmp");
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0) << std::strerror(errno);
  EXPECT_EQ(page.call("autosave_put_state", {{"state", R"({"v":1,"at":1})"}})["ok"], nullptr);

  // The write ends when the FIFO is read; the pass then fails (a FIFO cannot be flushed to disk).
  std::atomic<int64_t> released_at{0};
  std::thread reader([&] {
    std::this_thread::sleep_for(1500ms);
    released_at = Clock::now().time_since_epoch().count();
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    char sink[4096];
    while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
    }
    if (fd >= 0) ::close(fd);
  });
  host.send({{"id", 900}, {"cmd", "confirm_quit"}, {"args", Json::object()}});
  auto code = host.wait_exit(15s);
  const auto exited = Clock::now();
  reader.join();
  ASSERT_EQ(code, 0);
  EXPECT_GE(exited.time_since_epoch().count(), released_at.load()) << "quit did not wait";
  EXPECT_LT(exited - Clock::time_point(Clock::duration(released_at.load())), 3s);
}

TEST(HeadlessAutosave, QuitGivesUpOnABlockedAutosaveAfterFiveSeconds) {
  using Clock = std::chrono::steady_clock;
  Headless host;
  Page page(host);
  const fs::path dir = page.status()["dir"].get<std::string>();
  const fs::path temp = dir / (".state.json." + std::to_string(host.pid()) + ".tmp");
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0) << std::strerror(errno);
  EXPECT_EQ(page.call("autosave_put_state", {{"state", R"({"v":1,"at":1})"}})["ok"], nullptr);
  EXPECT_EQ(page.status()["busy"], true);

  const auto asked = Clock::now();
  host.send({{"id", 900}, {"cmd", "confirm_quit"}, {"args", Json::object()}});
  auto code = host.wait_exit(15s);
  const auto waited = Clock::now() - asked;
  ASSERT_EQ(code, 0);
  EXPECT_GE(waited, 4900ms) << "quit did not wait for the autosave";
  EXPECT_LT(waited, 8s) << "quit waited past its bound";
}

}  // namespace
