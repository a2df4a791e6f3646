// A show with two songs saved through the real orvtime-headless, opened again, saved again, and
// opened in a fresh process: the files are identical and every song comes back. A save that
// does not fit on the disk fails and leaves the previous file as it was. A damaged file is
// refused as damaged, a missing one as unreadable: the page tells the two apart.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "headless.h"
#include "project_io/audio_store.h"
#include "tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::read_file;
using orv::test::TempDir;

// A song made by sox for this test run.
std::string sox_song(const TempDir& folder, const std::string& format, const std::string& name,
                     const std::string& synth) {
  std::string command =
      "cd '" + folder.path().string() + "' && sox -n " + format + " " + name + " " + synth;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(folder.path() / name);
}

// Uploads in 1 MiB raw slices, as the page does, and returns the audio id.
std::string upload(Headless& h, int& id, const std::string& mime, const std::string& bytes) {
  Json begun = h.call(id++, "audio_begin", {{"mime", mime}, {"size", bytes.size()}});
  EXPECT_TRUE(begun["ok"].is_string()) << begun;
  constexpr size_t kSlice = 1 << 20;
  for (size_t at = 0; at < bytes.size(); at += kSlice) {
    h.send({{"id", id},
            {"cmd", "audio_chunk"},
            {"body_b64", orv::base64_encode(std::string_view(bytes).substr(at, kSlice))},
            {"headers", {{"x-upload", begun["ok"]}}}});
    EXPECT_EQ(h.reply(id++)["ok"], std::min(bytes.size(), at + kSlice));
  }
  Json ended = h.call(id++, "audio_end", {{"upload", begun["ok"]}, {"size", bytes.size()}});
  EXPECT_TRUE(ended["ok"].is_string()) << ended;
  return ended.value("ok", "");
}

std::string placeholder(const std::string& id) {
  return "\"@@AUDIO:" + id + "@@\"";
}

// Answers the file dialog that the call opens; the dialog as the host saw it.
Json answer_dialog(Headless& h, const Json& answer) {
  Json line = h.next_where([](const Json& l) { return l.contains("dialog"); });
  h.send({{"dialog_answer", answer}});
  return line.value("dialog", Json());
}

TEST(HeadlessProjectFile, SaveOpenSaveRoundTripAcrossProcesses) {
  TempDir folder("orv-project");
  const std::string wav = sox_song(folder, "-r 44100 -c 2 -b 16", "tone.wav", "synth 1.5 sine 440");
  const std::string aiff =
      sox_song(folder, "-r 48000 -c 1 -b 24", "sweep.aiff", "synth 2 sine 100-900");
  ASSERT_GT(wav.size(), 100000u);
  ASSERT_GT(aiff.size(), 100000u);
  const fs::path first = folder.path() / "Show 1.orvl";
  const fs::path second = folder.path() / "again.orvl";

  std::string light;
  {
    Headless h;
    int id = 1;
    std::string wav_id = upload(h, id, "audio/wav", wav);
    std::string aiff_id = upload(h, id, "audio/aiff", aiff);
    light = R"({"__format":"orvalis-project","version":1,"songs":[{"name":"Tone","src":)" +
            placeholder(wav_id) + R"(},{"name":"Sweep \"live\"","src":)" + placeholder(aiff_id) +
            "}]}";

    h.send({{"id", id}, {"cmd", "save_dialog"}, {"args", {{"defaultName", "Show 1.orvl"}}}});
    Json dialog = answer_dialog(h, first.string());
    EXPECT_EQ(dialog["kind"], "save");
    EXPECT_EQ(dialog["title"], "Save Orvalis Project As\u2026");
    EXPECT_EQ(dialog["default_name"], "Show 1.orvl");
    EXPECT_EQ(dialog["filters"],
              Json::parse(R"([{"name":"Orvalis Project","extensions":["orvl","json"]}])"));
    EXPECT_EQ(h.reply(id++)["ok"], first.string());

    Json saved = h.call(id++, "save_project_file", {{"path", first.string()}, {"light", light}});
    ASSERT_TRUE(saved.contains("ok")) << saved;
    EXPECT_EQ(saved["ok"]["bytes"], fs::file_size(first));
    EXPECT_EQ(saved["ok"]["missing"], Json::array());

    // Opened in the same process, the text names the songs the store already holds.
    Json opened = h.call(id++, "read_project_file", {{"path", first.string()}});
    ASSERT_TRUE(opened["ok"].is_string()) << opened.dump().substr(0, 300);
    EXPECT_EQ(opened["ok"], light);
    Json resaved =
        h.call(id++, "save_project_file", {{"path", second.string()}, {"light", opened["ok"]}});
    ASSERT_TRUE(resaved.contains("ok")) << resaved;
    EXPECT_TRUE(read_file(first) == read_file(second));
  }

  // A fresh process started with the file opens it with every song.
  Headless h({first.string()});
  int id = 1;
  EXPECT_EQ(h.call(id++, "pending_open_path")["ok"], first.string());
  EXPECT_EQ(h.call(id++, "pending_open_path")["ok"], nullptr);

  h.send({{"id", id}, {"cmd", "open_dialog"}, {"args", Json::object()}});
  Json dialog = answer_dialog(h, first.string());
  EXPECT_EQ(dialog["kind"], "open");
  EXPECT_EQ(dialog["title"], "Open Orvalis Project");
  EXPECT_EQ(h.reply(id++)["ok"], first.string());

  Json opened = h.call(id++, "read_project_file", {{"path", first.string()}});
  ASSERT_TRUE(opened["ok"].is_string()) << opened.dump().substr(0, 300);
  std::string text = opened["ok"];
  auto ids = orv::collect_audio_refs(text);
  ASSERT_EQ(ids.size(), 2u) << text;
  EXPECT_LT(text.size(), 400u);  // the audio stayed in the store
  for (const auto& [audio_id, song] :
       {std::pair{ids[0], std::cref(wav)}, std::pair{ids[1], std::cref(aiff)}}) {
    Json got = h.call(id++, "audio_get", {{"id", audio_id}});
    ASSERT_TRUE(got["bytes_b64"].is_string()) << got.dump().substr(0, 200);
    auto bytes = orv::base64_decode(got["bytes_b64"].get<std::string>());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(orv::audio_content_hash(*bytes), orv::audio_content_hash(song.get()));
    EXPECT_EQ(bytes->size(), song.get().size());
  }
  Json analysis = h.call(id++, "audio_analyze", {{"id", ids[1]}});
  EXPECT_EQ(analysis["ok"]["sampleRate"], 48000) << analysis;

  const fs::path third = folder.path() / "third.json";
  Json saved = h.call(id++, "save_project_file", {{"path", third.string()}, {"light", text}});
  ASSERT_TRUE(saved.contains("ok")) << saved;
  EXPECT_TRUE(read_file(third) == read_file(first));
}

TEST(HeadlessProjectFile, DialogsUseTheNativeTextsAndReplyEmptyOnCancel) {
  Headless h;
  int id = 1;
  EXPECT_EQ(h.call(id++, "pending_open_path")["ok"], nullptr);

  h.send({{"id", id}, {"cmd", "save_dialog"}, {"args", {{"defaultName", nullptr}}}});
  Json dialog = answer_dialog(h, nullptr);
  EXPECT_EQ(dialog["default_name"], "Untitled Workspace.orvl");
  EXPECT_EQ(h.reply(id++)["ok"], "");

  h.call(id++, "set_ui_strings",
         {{"strings",
           {{"native.saveAsTitle", "Projekt speichern unter\u2026"},
            {"native.projectFilter", "Orvalis-Projekt"},
            {"native.openTitle", "   "}}}});
  h.send({{"id", id}, {"cmd", "save_dialog"}, {"args", Json::object()}});
  dialog = answer_dialog(h, nullptr);
  EXPECT_EQ(dialog["title"], "Projekt speichern unter\u2026");
  EXPECT_EQ(dialog["filters"][0]["name"], "Orvalis-Projekt");
  EXPECT_EQ(dialog["default_name"], "Untitled Workspace.orvl");
  EXPECT_EQ(h.reply(id++)["ok"], "");

  h.send({{"id", id}, {"cmd", "open_dialog"}, {"args", Json::object()}});
  dialog = answer_dialog(h, nullptr);
  EXPECT_EQ(dialog["title"], "Open Orvalis Project");  // a blank text falls back
  EXPECT_EQ(h.reply(id++)["ok"], "");

  Json mistyped = h.call(id++, "save_dialog", {{"defaultName", 7}});
  EXPECT_TRUE(mistyped["err"].is_string()) << mistyped;
}

// Save As opened in the process's working folder: it opens in the folder the page names (the
// show's, else the last one used) while that exists, else in Documents.
TEST(HeadlessProjectFile, SaveAsOpensInTheNamedFolderElseInDocuments) {
  TempDir home("orv-save-as-home");
  const fs::path documents = home.path() / "Documents";
  const fs::path shows = home.path() / "shows";
  fs::create_directories(shows);
  const std::vector<std::string> env = {"HOME=" + home.path().string(),
                                        "XDG_CONFIG_HOME=" + (home.path() / "config").string()};

  struct Case {
    const char* what;
    Json args;
    bool with_documents;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"the show's folder", {{"folder", shows.string()}}, true, shows.string()},
      {"a folder gone since", {{"folder", (shows / "gone").string()}}, true, documents.string()},
      {"a relative folder", {{"folder", "shows"}}, true, documents.string()},
      {"no folder", Json::object(), true, documents.string()},
      {"no folder and no Documents", {{"folder", nullptr}}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.with_documents) {
      fs::create_directories(documents);
    } else {
      fs::remove_all(documents);
    }
    Headless h(std::vector<std::string>{}, env);
    h.send({{"id", 1}, {"cmd", "save_dialog"}, {"args", c.args}});
    Json dialog = answer_dialog(h, nullptr);
    EXPECT_EQ(dialog["kind"], "save");
    EXPECT_EQ(dialog["folder"], c.folder);
    EXPECT_EQ(h.reply(1)["ok"], "");
  }
}

std::string random_song(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// The folder of the project file on a 4 MiB tmpfs that already holds the previous save; the
// new save (two songs, over 7 MB of text) cannot fit.
TEST(HeadlessProjectFile, SaveThatDoesNotFitFailsAndKeepsThePreviousFile) {
  if (auto why = orv::test::enter_private_mount_namespace()) GTEST_SKIP() << *why;
  TempDir folder("orv-project");
  orv::test::TmpfsMount tmpfs(folder.path(), "4m");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.error();
  const fs::path target = folder.path() / "show.orvl";

  Headless h;  // started after the mount, in this process's namespace
  int id = 1;
  const std::string small_id = upload(h, id, "audio/wav", random_song(300 * 1024, 7));
  const std::string fitting = R"({"songs":[)" + placeholder(small_id) + "]}";
  Json saved = h.call(id++, "save_project_file", {{"path", target.string()}, {"light", fitting}});
  ASSERT_TRUE(saved.contains("ok")) << saved;
  const std::string previous = read_file(target);

  const std::string large_id = upload(h, id, "audio/wav", random_song(5 << 20, 8));
  const std::string too_big =
      R"({"songs":[)" + placeholder(small_id) + "," + placeholder(large_id) + "]}";
  Json failed = h.call(id++, "save_project_file", {{"path", target.string()}, {"light", too_big}});
  ASSERT_TRUE(failed["err"].is_string()) << failed;
  const std::string error = failed["err"];
  EXPECT_EQ(error.rfind("write failed: ", 0), 0u) << error;
  EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;

  EXPECT_TRUE(read_file(target) == previous);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{target});

  // Nothing of the failed save holds the space: the previous show saves again and opens.
  Json again = h.call(id++, "save_project_file", {{"path", target.string()}, {"light", fitting}});
  ASSERT_TRUE(again.contains("ok")) << again;
  EXPECT_TRUE(read_file(target) == previous);
  Json opened = h.call(id++, "read_project_file", {{"path", target.string()}});
  EXPECT_EQ(opened["ok"], fitting);

  // Saved where there is room, the larger show opens with both songs (each decoded payload
  // finds its stored twin, so any damaged byte would show as a new id in the text).
  TempDir roomy("orv-project");
  const fs::path elsewhere = roomy.path() / "show.orvl";
  Json moved =
      h.call(id++, "save_project_file", {{"path", elsewhere.string()}, {"light", too_big}});
  ASSERT_TRUE(moved.contains("ok")) << moved;
  Json reopened = h.call(id++, "read_project_file", {{"path", elsewhere.string()}});
  EXPECT_EQ(reopened["ok"], too_big);
}

// A save killed midway left its hidden temporary file, as large as the show, beside it for ever
// (31 of 36 kills left one; a quit during a save did too). The file being saved over is never
// damaged, and the next save into the folder, by a new process, removes what the dead one left.
TEST(HeadlessProjectFile, RegressionKilledSaveLeavesNothingBehindAfterTheNextSave) {
  TempDir folder("orv-project");
  const fs::path target = folder.path() / "show.orvl";
  const std::string song = random_song(12 << 20, 9);
  const std::string data_url = "\"data:audio/wav;base64," + orv::base64_encode(song) + "\"";
  std::mt19937 random(20261216);
  auto left_in_folder = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };

  bool left_one = false;
  int tries = 0;
  for (; tries < 10 && !left_one; ++tries) {
    Headless h;
    int id = 1;
    const std::string song_id = upload(h, id, "audio/wav", song);
    const std::string old_title = "before " + std::to_string(tries);
    const std::string new_title = "after " + std::to_string(tries);
    auto light = [&](const std::string& title, const std::string& src) {
      return R"({"title":")" + title + R"(","songs":[)" + src + "]}";
    };
    const auto start = std::chrono::steady_clock::now();
    Json saved =
        h.call(id++, "save_project_file",
               {{"path", target.string()}, {"light", light(old_title, placeholder(song_id))}});
    ASSERT_TRUE(saved.contains("ok")) << saved;
    const auto save_time = std::chrono::steady_clock::now() - start;

    std::uniform_int_distribution<int64_t> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(save_time).count());
    h.send(
        {{"id", id++},
         {"cmd", "save_project_file"},
         {"args", {{"path", target.string()}, {"light", light(new_title, placeholder(song_id))}}}});
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    h.kill_now();

    const std::string on_disk = read_file(target);
    EXPECT_TRUE(on_disk == light(old_title, data_url) || on_disk == light(new_title, data_url))
        << "damaged: " << on_disk.substr(0, 80) << " (" << on_disk.size() << " bytes)";
    left_one = left_in_folder().size() > 1;
  }
  ASSERT_TRUE(left_one) << "no kill landed inside a save in " << tries << " tries";

  Headless next;
  Json saved = next.call(1, "save_project_file",
                         {{"path", target.string()}, {"light", R"({"title":"next"})"}});
  ASSERT_TRUE(saved.contains("ok")) << saved;
  EXPECT_EQ(left_in_folder(), std::vector<std::string>{"show.orvl"});
  EXPECT_EQ(read_file(target), R"({"title":"next"})");
}

// The page shows "Damaged file" (and keeps the file in Open Recent) for a refusal that names the
// file as no project, "Not a valid project file" for JSON of another shape, and "Could not open
// the file" for anything else; the reader refuses damage in the one pass that reads the file, so
// the three must come back told apart.
TEST(HeadlessProjectFile, ADamagedFileIsRefusedAsNoProjectAndAMissingOneAsUnreadable) {
  TempDir folder("orv-project");
  const std::string kDamaged = "read failed: not a project file: ";
  const struct {
    const char* why;
    std::optional<std::string> content;  // none: no file at the path
    std::string error_begins;
  } cases[] = {
      {"cut short", R"({"__format":"orvalis-project","folders":[{"id":"f1")",
       kDamaged + "it ends inside an object or array at byte 51"},
      {"a string cut short", R"({"__format":"orvalis-pro)",
       kDamaged + "a string that never ends at byte 12"},
      {"a bracket that closes nothing", R"({"folders":[}]})",
       kDamaged + "a bracket that closes nothing at byte 12"},
      {"text after the show", R"({"a":1} x)", kDamaged + "the byte 0x78 at byte 8"},
      {"not JSON", "<html></html>", kDamaged + "it does not begin with \"{\""},
      {"a JSON list", "[1,2]",
       "read failed: not a valid project file: it is an array, not an object"},
      {"a raw control character", "{\"a\":\"\x01\"}", kDamaged + "it holds control characters"},
      {"missing", std::nullopt, "read failed: " + std::string(std::strerror(ENOENT))},
      {"not UTF-8", "{\"a\":\"\xff\"}", "read failed: stream did not contain valid UTF-8"},
  };
  Headless h;
  int id = 1;
  for (const auto& c : cases) {
    const fs::path path = folder.path() / (std::string(c.why) + ".orvl");
    if (c.content) orv::test::write_file(path, *c.content);
    Json opened = h.call(id++, "read_project_file", {{"path", path.string()}});
    ASSERT_TRUE(opened["err"].is_string()) << c.why << ": " << opened.dump().substr(0, 200);
    const std::string error = opened["err"];
    EXPECT_EQ(error.rfind(c.error_begins, 0), 0u) << c.why << ": " << error;
    EXPECT_EQ(error.find("not a project file: ") != std::string::npos,
              c.error_begins.starts_with(kDamaged))
        << c.why << ": " << error;
  }
  // A folder at the path cannot be read either.
  Json folder_read = h.call(id++, "read_project_file", {{"path", folder.path().string()}});
  EXPECT_EQ(folder_read["err"], "read failed: " + std::string(std::strerror(EISDIR)));
}

}  // namespace
