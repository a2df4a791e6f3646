// Project files: placeholders expanded to base64 data URLs on the way out, large data URLs moved
// back into the audio store on the way in, and the commands around them.
#include "project_io/project_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "audio_analyze/audio_analysis.h"
#include "audio_test_files.h"
#include "base/base64.h"
#include "base/files.h"
#include "main/dispatch.h"
#include "test_support.h"
#include "writer_process.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using Kind = CapturedReply::Kind;
using test::call_command;
using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

AudioBytes share(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

std::string placeholder(const std::string& id) {
  return "\"@@AUDIO:" + id + "@@\"";
}

std::string data_url(const std::string& mime, const std::string& bytes) {
  return "\"data:" + mime + ";base64," + base64_encode(bytes) + "\"";
}

std::string random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

class StringSink : public ProjectSink {
 public:
  Status write(std::string_view bytes) override {
    out.append(bytes);
    return {};
  }
  std::string out;
};

// Accepts `limit` bytes, then fails like a full disk.
class FullSink : public ProjectSink {
 public:
  explicit FullSink(size_t limit) : limit_(limit) {}
  Status write(std::string_view bytes) override {
    if (taken + bytes.size() > limit_) return Error{"No space left on device"};
    taken += bytes.size();
    return {};
  }
  size_t taken = 0;

 private:
  size_t limit_;
};

// ------------------------------------------------ expanding placeholders

TEST(ProjectExpand, PlaceholdersBecomeDataUrlsOrNull) {
  AudioSnapshot snapshot{{"a2", {"audio/wav", share("abc")}},
                         {"a3", {"audio/aiff", share("a")}},
                         {"a4", {"audio/wav", share("ab")}},
                         {"a007", {"audio/wav", share("zero-padded")}},
                         {"a5", {"audio/x\"quoted", share("abc")}},
                         {"a6", {"audio/wav\x01", share("abc")}},
                         {"a8", {"", share("abc")}},
                         {"a10", {"audio/wav; codecs=1", share("abc")}}};
  struct Case {
    std::string text;
    std::string expected;
    std::vector<std::string> missing;
  };
  const std::string tail = "@@AUDIO:a2";  // an opening marker without its quote
  const std::vector<Case> cases = {
      {R"({"__format":"orvalis-project","version":1,"songs":[]})",
       R"({"__format":"orvalis-project","version":1,"songs":[]})",
       {}},
      {"[" + placeholder("a2") + "]", R"(["data:audio/wav;base64,YWJj"])", {}},
      {placeholder("a3") + "," + placeholder("a4"),
       R"("data:audio/aiff;base64,YQ==","data:audio/wav;base64,YWI=")",
       {}},
      {"[" + placeholder("a9") + "," + placeholder("a9") + "]", "[null,null]", {"a9", "a9"}},
      // Leading zeros name another id.
      {placeholder("a007") + placeholder("a7"),
       data_url("audio/wav", "zero-padded") + "null",
       {"a7"}},
      // Not placeholders: no closing marker, no quotes, a bad id.
      {R"(["@@AUDIO:a2)", R"(["@@AUDIO:a2)", {}},
      {"[" + tail + "@@]", "[" + tail + "@@]", {}},
      {R"(["@@AUDIO:A1@@","@@AUDIO:a@@","@@AUDIO:a1b@@","@@AUDIO:@@"])",
       R"(["@@AUDIO:A1@@","@@AUDIO:a@@","@@AUDIO:a1b@@","@@AUDIO:@@"])",
       {}},
      // After a marker that is no placeholder the scan resumes inside that string.
      {R"(["@@AUDIO:bad",)" + placeholder("a2") + "]",
       R"(["@@AUDIO:bad","data:audio/wav;base64,YWJj"])",
       {}},
      // A MIME text that would break the file's JSON or its data URL is written as octet-stream.
      {placeholder("a5") + placeholder("a6") + placeholder("a8"),
       data_url("application/octet-stream", "abc") + data_url("application/octet-stream", "abc") +
           data_url("application/octet-stream", "abc"),
       {}},
      {placeholder("a10"), data_url("audio/wav; codecs=1", "abc"), {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    StringSink sink;
    auto result = expand_placeholders(c.text, snapshot, sink);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(sink.out, c.expected) << c.text;
    EXPECT_EQ(result->bytes, sink.out.size()) << c.text;
    EXPECT_EQ(result->missing, c.missing) << c.text;
  }
}

TEST(ProjectExpand, SlicedEncodingEqualsOneShotEncoding) {
  for (size_t n :
       {size_t{0}, size_t{3071}, size_t{3072}, size_t{3073}, size_t{3 * 1024 * 1024 + 2}}) {
    std::string payload = random_bytes(n, n);
    AudioSnapshot snapshot{{"a1", {"audio/wav", share(payload)}}};
    StringSink sink;
    auto result = expand_placeholders(placeholder("a1"), snapshot, sink);
    ASSERT_TRUE(result);
    EXPECT_TRUE(sink.out == data_url("audio/wav", payload)) << n << " bytes";
  }
}

TEST(ProjectExpand, StopsAtTheSinksFirstError) {
  AudioSnapshot snapshot{{"a1", {"audio/wav", share(random_bytes(100000, 1))}}};
  FullSink sink(5000);
  auto result = expand_placeholders("[" + placeholder("a1") + "]", snapshot, sink);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No space left on device");
  EXPECT_LE(sink.taken, 5000u);
}

TEST(ProjectExpand, SnapshotSeesThePlaceholdersTheWriterExpands) {
  std::string payload = random_bytes(64, 7);
  std::string id;
  {
    auto locked = lock_audio_store();
    id = store_decoded_audio(locked.store, "audio/wav", payload);
  }
  // collect_audio_refs passes over this placeholder; the writer's scan does not.
  std::string text = R"(["@@AUDIO:not an id",)" + placeholder(id) + "]";
  AudioSnapshot snapshot = snapshot_audio_refs(text);
  ASSERT_TRUE(snapshot.contains(id));
  StringSink sink;
  auto result = expand_placeholders(text, snapshot, sink);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->missing.empty());
  EXPECT_EQ(sink.out, R"(["@@AUDIO:not an id",)" + data_url("audio/wav", payload) + "]");
}

// ------------------------------------------------ writing files

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProjectWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir.path() / "show.orvl";
  write_file(target, "the old show, much longer than the new one");
  AudioSnapshot snapshot{{"a1", {"audio/wav", share("abc")}}};
  auto written = write_project_file(target, "[" + placeholder("a1") + "]", snapshot);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(target), R"(["data:audio/wav;base64,YWJj"])");
  EXPECT_EQ(written->bytes, read_file(target).size());
  EXPECT_THAT(folder_names(dir.path()), ElementsAre("show.orvl"));
}

TEST(ProjectWrite, TemporaryNamesCarryTheProcessAndACounter) {
  TempDir dir;
  std::vector<std::string> temps;
  RenameFunction recording = [&](const fs::path& from, const fs::path& to) {
    temps.push_back(from.filename());
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(write_project_file(dir.path() / "show.orvl", "{}", {}, recording));
  }
  ASSERT_EQ(temps.size(), 2u);
  std::string prefix = ".show.orvl." + std::to_string(::getpid()) + "-";
  ASSERT_THAT(temps[0], StartsWith(prefix));
  ASSERT_THAT(temps[1], StartsWith(prefix));
  uint64_t first = std::stoull(temps[0].substr(prefix.size()));
  EXPECT_EQ(temps[1], prefix + std::to_string(first + 1) + ".tmp");
}

TEST(ProjectWriteRace, SavesOfOneTargetAtOnceNeverMixTheirFiles) {
  TempDir dir;
  fs::path target = dir.path() / "show.orvl";
  // Equal lengths: the final length check reads whichever file the later rename put there.
  const std::string texts[2] = {std::string(300000, 'x'), std::string(300000, 'y')};
  std::vector<std::thread> savers;
  for (const auto& text : texts) {
    savers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(write_project_file(target, text, {}));
    });
  }
  for (auto& t : savers) t.join();
  std::string final_text = read_file(target);
  EXPECT_TRUE(final_text == texts[0] || final_text == texts[1]);
  EXPECT_THAT(folder_names(dir.path()), ElementsAre("show.orvl"));
}

TEST(ProjectWrite, FailuresBeforeTheRenameLeaveTheFolderAsItWas) {
  TempDir dir;
  write_file(dir.path() / "keep.orvl", "old");
  struct Case {
    fs::path path;
    std::string error;  // prefix
  };
  const std::vector<Case> cases = {
      {"", "empty path"},
      {" \t ", "empty path"},
      {dir.path() / "missing" / "show.orvl",
       "folder does not exist: " + (dir.path() / "missing").string()},
      {dir.path() / "keep.orvl" / "show.orvl",
       "folder does not exist: " + (dir.path() / "keep.orvl").string()},
      // The name fits, the temporary name beside it does not.
      {dir.path() / std::string(250, 'n'), "write failed: File name too long"},
  };
  for (const auto& c : cases) {
    auto written = write_project_file(c.path, "{}", {});
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.error) << c.path;
    EXPECT_THAT(folder_names(dir.path()), ElementsAre("keep.orvl")) << c.path;
  }
  EXPECT_EQ(read_file(dir.path() / "keep.orvl"), "old");
}

TEST(ProjectWrite, BareFileNameGoesToTheCurrentFolder) {
  TempDir dir;
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto written = write_project_file("show.orvl", "{}", {});
  fs::current_path(before);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(dir.path() / "show.orvl"), "{}");
}

// The old fallback wrote the target in place after a failed rename, truncating the user's only
// good copy; a failure during that write lost both.
TEST(ProjectWriteRenameFailure, KeepsTheExistingFileAndRemovesTheTemporary) {
  TempDir dir;
  fs::path target = dir.path() / "show.orvl";
  write_file(target, "the old show");
  std::atomic<int> attempts{0};
  RenameFunction busy = [&](const fs::path&, const fs::path&) {
    ++attempts;
    return EBUSY;
  };
  auto written = write_project_file(target, "the new show", {}, busy);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "write failed: the existing file was left unchanged (rename: Device or resource busy)");
  EXPECT_EQ(attempts.load(), 12);
  EXPECT_EQ(read_file(target), "the old show");
  EXPECT_THAT(folder_names(dir.path()), ElementsAre("show.orvl"));
}

// With nothing at the path, the message spoke of an existing file that was left unchanged.
TEST(ProjectWriteRenameFailure, RegressionWithNoFileThereSaysNoFileWasWritten) {
  TempDir dir;
  RenameFunction busy = [](const fs::path&, const fs::path&) { return EBUSY; };
  auto written = write_project_file(dir.path() / "show.orvl", "the new show", {}, busy);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "write failed: no file was written there (rename: Device or resource busy)");
  EXPECT_THAT(folder_names(dir.path()), ::testing::IsEmpty());
}

TEST(ProjectWriteRenameFailure, ADirectoryInTheWayStaysIntact) {
  TempDir dir;
  fs::path target = dir.path() / "show.orvl";
  fs::create_directory(target);
  write_file(target / "inside.txt", "kept");
  auto written = write_project_file(target, "the new show", {});
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(),
              StartsWith("write failed: the folder of that name was left unchanged (rename: "));
  EXPECT_EQ(read_file(target / "inside.txt"), "kept");
  EXPECT_THAT(folder_names(dir.path()), ElementsAre("show.orvl"));
}

TEST(ProjectWriteRenameFailure, ABriefBlockIsRetried) {
  TempDir dir;
  fs::path target = dir.path() / "show.orvl";
  write_file(target, "the old show");
  int attempts = 0;
  RenameFunction blocked_twice = [&](const fs::path& from, const fs::path& to) {
    if (++attempts <= 2) return EACCES;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  auto written = write_project_file(target, "the new show", {}, blocked_twice);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(read_file(target), "the new show");
}

// A save killed mid-write, or cut short by a quit, left its temporary file (as large as the show)
// beside it for ever. The next save into the folder removes those whose process is gone and
// leaves those of a running copy of the program, and files of any other name.
TEST(ProjectWrite, RegressionTemporaryFilesOfKilledSavesGoAtTheNextSave) {
  TempDir dir;
  test::LivingProcess living;
  ASSERT_GT(living.pid(), 0);
  const std::string gone = std::to_string(test::gone_pid());
  const std::string alive = std::to_string(living.pid());
  write_file(dir.path() / "show.orvl", "the show");
  const std::vector<std::string> abandoned = {".show.orvl." + gone + "-0.tmp",
                                              ".Other Show.ORVL." + gone + "-12.tmp",
                                              ".backup.json." + gone + "-3.tmp"};
  const std::vector<std::string> kept = {
      ".show.orvl." + alive + "-4.tmp",  // a running copy's save in progress
      ".notes.txt." + gone + "-0.tmp",   // not a project file's name
      ".show.orvl." + gone + ".tmp",     // not this writer's naming
      "show.orvl." + gone + "-0.tmp"};
  for (const auto& name : abandoned) write_file(dir.path() / name, "half a show");
  for (const auto& name : kept) write_file(dir.path() / name, "other");
  // Older than the living process: left by an earlier process under the same id.
  const std::string earlier_life = ".show.orvl." + alive + "-9.tmp";
  write_file(dir.path() / earlier_life, "half a show");
  test::set_age(dir.path() / earlier_life, std::chrono::hours(1));

  auto written = write_project_file(dir.path() / "show.orvl", "the new show", {});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(dir.path() / "show.orvl"), "the new show");
  std::vector<std::string> expected = kept;
  expected.push_back("show.orvl");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(dir.path()), expected);
}

// ------------------------------------------------ reading files

TEST(ProjectBase64, LenientDecoding) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"YWJj", "abc"},
      {" Y W\tJ\nj\r", "abc"},
      {"YQ", "a"},  // leftover bits are dropped
      {"YWI", "ab"},
      {"YQ==", "a"},
      {"YQ==*not base64", "a"},  // everything after the first "=" is ignored
      {"=YWJj", ""},
      {"", ""},
      {"YW*j", std::nullopt},
      {"YW-_", std::nullopt},  // the URL alphabet is not accepted
      {std::string(4000, 'A') + "=more", std::string(3000, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_base64_lenient(c.text), c.bytes) << c.text.substr(0, 40);
  }
}

// A data-URL string whose content is exactly `length` bytes long.
std::string data_url_of_length(const std::string& mime, size_t length, char fill = 'A') {
  std::string head = "data:" + mime + ";base64,";
  return "\"" + head + std::string(length - head.size(), fill) + "\"";
}

struct ReadOutcome {
  std::string text;
  std::vector<std::pair<std::string, std::string>> stored;  // (mime, bytes) by temporary id
};

ReadOutcome read_text(const std::string& content) {
  TempDir dir;
  write_file(dir.path() / "show.orvl", content);
  auto read = read_project_text(dir.path() / "show.orvl");
  EXPECT_TRUE(read) << read.error();
  if (!read) return {};
  ReadOutcome out{read->text, {}};
  for (uint64_t i = 1; i <= read->temp.counter; ++i) {
    const AudioEntry* entry = audio_store_get(read->temp, "t" + std::to_string(i));
    if (entry) out.stored.emplace_back(entry->mime, *entry->bytes);
  }
  return out;
}

TEST(ProjectRead, WhichStringsAreSwapped) {
  const std::string big = random_bytes(3000, 3);
  const std::string payload = base64_encode(big);
  struct Case {
    std::string name;
    std::string content;
    std::string text;
    std::vector<std::pair<std::string, std::string>> stored;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "", {}},
      {"2047 bytes stay",
       "[" + data_url_of_length("audio/wav", 2047) + "]",
       "[" + data_url_of_length("audio/wav", 2047) + "]",
       {}},
      {"2048 bytes are swapped",
       "[" + data_url_of_length("audio/wav", 2048) + "]",
       "[" + placeholder("t1") + "]",
       {{"audio/wav", *decode_base64_lenient(std::string(2026, 'A'))}}},
      {"keys are strings too",
       "{" + data_url("audio/wav", big) + ":1}",
       "{" + placeholder("t1") + ":1}",
       {{"audio/wav", big}}},
      {"blanks inside the payload",
       "[\"data:audio/wav;base64," + payload.substr(0, 100) + " \n\t" + payload.substr(100) + "\"]",
       "[" + placeholder("t1") + "]",
       {{"audio/wav", big}}},
      {"header of ;base64 alone",
       "[\"data:;base64," + payload + "\"]",
       "[" + placeholder("t1") + "]",
       {{"application/octet-stream", big}}},
      {"repeated ;base64",
       "[\"data:audio/wav;base64;base64," + payload + "\"]",
       "[" + placeholder("t1") + "]",
       {{"audio/wav", big}}},
      {"a bad byte before =",
       "[\"data:audio/wav;base64,*" + payload + "\"]",
       "[\"data:audio/wav;base64,*" + payload + "\"]",
       {}},
      {"a bad byte after =",
       "[\"data:audio/wav;base64,YQ==*" + payload + "\"]",
       "[" + placeholder("t1") + "]",
       {{"audio/wav", "a"}}},
      {"zeros then more text",
       "[\"data:audio/wav;base64," + std::string(4000, 'A') + "=more\"]",
       "[" + placeholder("t1") + "]",
       {{"audio/wav", std::string(3000, '\0')}}},
      {"an escape anywhere",
       "[\"data:audio/wav;base64," + payload + "\\/\"]",
       "[\"data:audio/wav;base64," + payload + "\\/\"]",
       {}},
      {"no ;base64 before the comma",
       "[\"data:audio/wav," + payload + "\"]",
       "[\"data:audio/wav," + payload + "\"]",
       {}},
      {"not a data URL", "[\"" + payload + "\"]", "[\"" + payload + "\"]", {}},
      {"the same payload twice",
       "[" + data_url("audio/wav", big) + "," + data_url("audio/mpeg", big) + "]",
       "[" + placeholder("t1") + "," + placeholder("t1") + "]",
       {{"audio/wav", big}}},
      {"an escaped quote does not end the string",
       "[\"a \\\" b\"," + data_url("audio/wav", big) + "]",
       "[\"a \\\" b\"," + placeholder("t1") + "]",
       {{"audio/wav", big}}},
      {"placeholders already there pass",
       "[" + placeholder("a4") + "]",
       "[" + placeholder("a4") + "]",
       {}},
      {"multi-byte text around it",
       "{\"n\u00e4me\":\"\u266b\"," + data_url("audio/wav", big) + "}",
       "{\"n\u00e4me\":\"\u266b\"," + placeholder("t1") + "}",
       {{"audio/wav", big}}},
  };
  for (const auto& c : cases) {
    // A project is a JSON object: each case sits inside one, which the scan passes unchanged.
    const bool bare = !c.content.empty() && c.content.front() != '{';
    auto in_object = [&](const std::string& text) {
      return bare ? R"({"case":)" + text + "}" : text;
    };
    ReadOutcome read = read_text(in_object(c.content));
    EXPECT_EQ(read.text, in_object(c.text)) << c.name;
    EXPECT_EQ(read.stored, c.stored) << c.name;
  }
}

TEST(ProjectRead, FilesThatCannotBeRead) {
  TempDir dir;
  write_file(dir.path() / "latin1.orvl", "{\"n\xe4me\":1}");
  write_file(dir.path() / "overlong.orvl", "{\"\xc0\xaf\":1}");
  write_file(dir.path() / "cut.orvl", "{\"\xe2\x99");
  struct Case {
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir.path() / "missing.orvl", "read failed: No such file or directory"},
      {dir.path(), "read failed: Is a directory"},
      {dir.path() / "latin1.orvl", "read failed: stream did not contain valid UTF-8"},
      {dir.path() / "overlong.orvl", "read failed: stream did not contain valid UTF-8"},
      {dir.path() / "cut.orvl", "read failed: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto read = read_project_text(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error(), c.error) << c.path;
  }
}

// A named pipe "x.orvl" handed over by a second start or chosen in File > Open was opened for
// reading and never answered: each call parked a task thread for good, and every later open of a
// show waited behind it. A path that is not a regular file is refused without waiting on it.
TEST(ProjectRead, RegressionNamedPipeOrDeviceIsRefusedWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.path() / "x.orvl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = dir.path() / "link.orvl";
  fs::create_symlink(fifo, link);
  struct Case {
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {fifo, "read failed: not a regular file (the path names a named pipe)"},
      {link, "read failed: not a regular file (the path names a named pipe)"},
      {"/dev/zero", "read failed: not a regular file (the path names a device)"},
  };
  for (const auto& c : cases) {
    auto answer =
        std::async(std::launch::async, [&] { return read_project_file(c.path.string()); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // Let the blocked open go before failing, so the test ends.
      UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      FAIL() << c.path << " still waits";
    }
    auto read = answer.get();
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error(), c.error) << c.path;
  }
}

// A file of another kind was read whole and quoted byte for byte into the reply: 100 MB of NUL
// bytes peaked at 1.8 GB, a file of 8 GB ended in the out-of-memory killer. Only a JSON object
// can be a project, and anything else is refused from its first bytes.
TEST(ProjectRead, RegressionFileThatCannotBeAProjectIsRefusedUnread) {
  TempDir dir;
  const std::string refused = "read failed: not a project file: it does not begin with \"{\"";
  {
    // 100 MB of NUL bytes that take no disk space.
    UniqueFd fd(::open((dir.path() / "zeros.orvl").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_EQ(::ftruncate(fd.get(), off_t{100} << 20), 0);
  }
  struct Case {
    std::string name;
    std::string content;  // written unless the file exists already
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"zeros.orvl", "", std::nullopt},
      {"list cut short.orvl", "[1,2", std::nullopt},
      {"text.orvl", "show notes {\"a\":1}", std::nullopt},
      {"blanks.orvl", " \n\t\r ", std::nullopt},
      {"marked.orvl", "\xef\xbb\xbf{}", std::nullopt},
      {"empty.orvl", "", ""},
      {"object.orvl", "{\"a\":1}", "{\"a\":1}"},
      {"indented.orvl", "\r\n\t  {\"a\":1}\n", "\r\n\t  {\"a\":1}\n"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.path() / c.name;
    if (!fs::exists(path)) write_file(path, c.content);
    auto read = read_project_text(path);
    if (c.text) {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      EXPECT_EQ(read->text, *c.text) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), refused) << c.name;
    }
  }
  // The text the page puts under "Could not open the file" and the path.
  auto reply = call_command("read_project_file", {{"path", (dir.path() / "zeros.orvl").string()}});
  EXPECT_EQ(reply.kind, Kind::Error);
  EXPECT_EQ(reply.data, refused);
}

// "{" followed by 100 MB of NUL bytes was read whole and quoted into the reply (1.8 GB at its
// peak), and files of brackets were taken for projects: a project file is refused at its first
// byte that stands nowhere in JSON text, at nesting past 128 levels, at a bracket that closes
// nothing or the wrong thing, and at anything after the object, with where it was found.
TEST(ProjectRead, RegressionDamagedProjectIsRefusedAtItsFirstDamage) {
  TempDir dir;
  {
    // "{" and then 100 MB of NUL bytes that take no disk space.
    UniqueFd fd(
        ::open((dir.path() / "nul.orvl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_EQ(::ftruncate(fd.get(), off_t{100} << 20), 0);
    ASSERT_EQ(::pwrite(fd.get(), "{", 1, 0), 1);
  }
  const std::string prefix = "read failed: not a project file: ";
  struct Case {
    std::string name;
    std::string content;  // written unless the file exists already
    std::string error;    // empty: read
  };
  const std::vector<Case> cases = {
      {"nul.orvl", "", "it holds control characters"},
      {"deep enough.orvl", "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", ""},
      {"closes nothing.orvl", "{\"a\":1}}", "a bracket that closes nothing at byte 7"},
      {"wrong bracket.orvl", "{\"a\":[1}", "a bracket that closes nothing at byte 7"},
      {"second value.orvl", "{\"a\":1} {}", "a second value at byte 8"},
      {"text after it.orvl", "{\"a\":1}\n\"b\"", "a second value at byte 8"},
      {"never closed.orvl", "{\"a\":1", "it ends inside an object or array at byte 6"},
      {"open string.orvl", "{\"a\":\"x", "a string that never ends at byte 5"},
      {"stray byte.orvl", "{\"a\":@}", "the byte 0x40 at byte 5"},
      {"control in a string.orvl", "{\"a\":\"x\x01\"}", "it holds control characters"},
      {"every kind of value.orvl",
       "{\"a\": [1, -2.5e-3, true, false, null, {\"b\": \"c\\\"]\"}]}\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    if (!fs::exists(path)) write_file(path, c.content);
    auto read = read_project_text(path);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->text, c.content);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), prefix + c.error);
    }
  }
}

// JSON text of another shape than one object, or nested past the reader's limit, was refused in
// the words of a damaged file, and the page said "Damaged file" for a file that was never a show.
// Such a file is refused as no valid project, its content still unread into the reply; a file
// that is no JSON at all, or is cut short, stays damaged.
TEST(ProjectRead, RegressionJsonOfAnotherShapeIsRefusedAsNoValidProjectNotAsDamaged) {
  TempDir dir;
  {
    // A list of 8 MB, read in slices of the file's windows.
    UniqueFd fd(::open((dir.path() / "long list.orvl").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_EQ(::write(fd.get(), "[", 1), 1);
    std::string middle;
    for (int i = 0; i < (1 << 20); ++i) middle += "1,";
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(::write(fd.get(), middle.data(), middle.size()),
                static_cast<ssize_t>(middle.size()));
    }
    ASSERT_EQ(::write(fd.get(), "1]", 2), 2);
  }
  const std::string invalid = "read failed: not a valid project file: ";
  const std::string damaged = "read failed: not a project file: it does not begin with \"{\"";
  struct Case {
    std::string name;
    std::string content;  // written unless the file exists already
    std::string error;
  };
  const std::vector<Case> cases = {
      {"list.orvl", "[1,2]", invalid + "it is an array, not an object"},
      {"long list.orvl", "", invalid + "it is an array, not an object"},
      {"text.orvl", "\n \"a show\" ", invalid + "it is a string, not an object"},
      {"number.orvl", "-12.5e3", invalid + "it is a number, not an object"},
      {"flag.orvl", "true", invalid + "it is true or false, not an object"},
      {"null.orvl", "null", invalid + "it is null, not an object"},
      {"deep list.orvl", std::string(129, '[') + std::string(129, ']'),
       invalid + "nested deeper than 128 levels"},
      {"deep object.orvl", "{" + std::string(10 << 20, '['),
       invalid + "nested deeper than 128 levels at byte 128"},
      {"one too deep.orvl", "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}",
       invalid + "nested deeper than 128 levels at byte 132"},
      {"list cut short.orvl", "[1,2", damaged},
      {"list and more.orvl", "[1,2] x", damaged},
      {"bad literal.orvl", "[tru]", damaged},
      {"marked list.orvl", "\xef\xbb\xbf[1]", damaged},
      {"markup.orvl", "<html></html>", damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    if (!fs::exists(path)) write_file(path, c.content);
    auto read = read_project_text(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
  auto reply = call_command("read_project_file", {{"path", (dir.path() / "list.orvl").string()}});
  EXPECT_EQ(reply.kind, Kind::Error);
  EXPECT_EQ(reply.data, invalid + "it is an array, not an object");
}

// The shape checks on their own, fed in pieces as the windows of a file come.
TEST(ProjectStructureCheck, HoldsAcrossPiecesAndStrings) {
  ProjectStructure structure;
  EXPECT_TRUE(structure.outside("{", 0));
  EXPECT_TRUE(structure.string(1));  // "a"
  EXPECT_TRUE(structure.outside(":[", 4));
  EXPECT_TRUE(structure.outside("1,", 6));
  EXPECT_TRUE(structure.outside("2]", 8));
  EXPECT_FALSE(structure.end(10));  // the object is still open
  EXPECT_TRUE(structure.outside("}", 10));
  EXPECT_TRUE(structure.end(11));
  EXPECT_FALSE(structure.string(11));  // a string after the object
}

// The same scan over a text held whole: what the windowed reader must reproduce whatever falls
// on a window's edge.
std::string swap_in_memory(std::string_view in, std::vector<std::string>& payloads) {
  std::string out;
  size_t c = 0, s = 0;
  for (;;) {
    size_t open = in.find('"', s);
    if (open == std::string_view::npos) break;
    size_t i = open + 1;
    bool escaped = false;
    while (i < in.size() && in[i] != '"') {
      if (in[i] == '\\') {
        escaped = true;
        ++i;
      }
      ++i;
    }
    if (i >= in.size()) break;
    std::string_view content = in.substr(open + 1, i - open - 1);
    s = i + 1;
    if (content.size() < 2048 || escaped || !content.starts_with("data:")) continue;
    size_t comma = content.find(',', 5);
    if (comma == std::string_view::npos || comma - 5 < 7 ||
        !content.substr(5, comma - 5).ends_with(";base64")) {
      continue;
    }
    auto bytes = decode_base64_lenient(content.substr(comma + 1));
    if (!bytes) continue;
    auto known = std::find(payloads.begin(), payloads.end(), *bytes);
    size_t index = static_cast<size_t>(known - payloads.begin());
    if (known == payloads.end()) payloads.push_back(*bytes);
    out.append(in.substr(c, open - c)).append(placeholder("t" + std::to_string(index + 1)));
    c = s;
  }
  out.append(in.substr(c));
  return out;
}

TEST(ProjectRead, WindowEdgesChangeNothing) {
  // Strings of every kind, sized so that quotes, escapes, multi-byte characters and payloads
  // land on and across the 1 MiB read windows.
  std::mt19937_64 random(20261214);
  std::string content = "{";
  while (content.size() < 5 * 1024 * 1024) {
    switch (random() % 5) {
      case 0:
        content += data_url("audio/wav", random_bytes(1500 + random() % 700000, random()));
        break;
      case 1:
        content += "\"esc \\\" \\\\ \\u00e4" + std::string(random() % 300000, 'x') + "\\\"\"";
        break;
      case 2:
        content += "\"\u266b\u00e4" + std::string(random() % 5000, 'y') + "\u266b\"";
        break;
      case 3:
        content += "\"data:audio/wav;base64,*" + std::string(2100 + random() % 400000, 'Q') + "\"";
        break;
      default:
        content += std::string(random() % 1000, ' ') + "12";
        break;
    }
    content += ',';
  }
  content += "\"end\"}";

  std::vector<std::string> payloads;
  std::string expected = swap_in_memory(content, payloads);
  ASSERT_GT(payloads.size(), 1u);
  TempDir dir;
  write_file(dir.path() / "big.orvl", content);
  auto read = read_project_text(dir.path() / "big.orvl");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->text == expected);
  ASSERT_EQ(read->temp.entries.size(), payloads.size());
  for (size_t i = 0; i < payloads.size(); ++i) {
    const AudioEntry* entry = audio_store_get(read->temp, "t" + std::to_string(i + 1));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(*entry->bytes == payloads[i]) << i;
  }
}

TEST(ProjectRead, MergeCollapsesOntoStoredPayloads) {
  AudioStore store = new_audio_store('a');
  std::string known = store_decoded_audio(store, "audio/wav", "known song");
  AudioStore temp = new_audio_store('t');
  std::string t1 = store_decoded_audio(temp, "audio/mpeg", "known song");
  std::string t2 = store_decoded_audio(temp, "audio/aiff", "new song");
  auto ids = merge_temp_store(store, std::move(temp));
  EXPECT_EQ(ids.at(t1), known);
  EXPECT_EQ(ids.at(t2), "a2");
  EXPECT_EQ(audio_store_get(store, known)->mime, "audio/wav");
  EXPECT_EQ(audio_store_get(store, "a2")->mime, "audio/aiff");
}

// ------------------------------------------------ the commands

TEST(ProjectFileCommands, SaveThenReadRestoresThePlaceholders) {
  TempDir dir;
  const std::string song = random_bytes(200000, 11);
  const std::string jingle = "tiny";  // its data URL stays under 2,048 bytes
  std::string song_id, jingle_id;
  {
    auto locked = lock_audio_store();
    song_id = store_decoded_audio(locked.store, "audio/wav", song);
    jingle_id = store_decoded_audio(locked.store, "audio/wav", jingle);
  }
  const std::string light = R"({"__format":"orvalis-project","version":1,"songs":[)" +
                            placeholder(song_id) + "," + placeholder(jingle_id) + "," +
                            placeholder("a999999") + "]}";
  const std::string path = (dir.path() / "show.orvl").string();

  auto saved = call_command("save_project_file", {{"path", path}, {"light", light}});
  ASSERT_EQ(saved.kind, Kind::Json) << saved.data;
  uint64_t size = fs::file_size(path);
  EXPECT_EQ(saved.data, R"({"bytes":)" + std::to_string(size) + R"(,"missing":["a999999"]})");
  EXPECT_THAT(read_file(path), HasSubstr(data_url("audio/wav", song)));

  auto read = call_command("read_project_file", {{"path", path}});
  ASSERT_EQ(read.kind, Kind::Json) << read.data.substr(0, 200);
  EXPECT_EQ(nlohmann::json::parse(read.data).get<std::string>(),
            R"({"__format":"orvalis-project","version":1,"songs":[)" + placeholder(song_id) + "," +
                data_url("audio/wav", jingle) + ",null]}");

  auto unreadable = call_command("read_project_file", {{"path", path + ".missing"}});
  EXPECT_EQ(unreadable.kind, Kind::Error);
  EXPECT_EQ(unreadable.data, "read failed: No such file or directory");
  auto blank = call_command("save_project_file", {{"path", "  "}, {"light", "{}"}});
  EXPECT_EQ(blank.data, "empty path");
  auto mistyped = call_command("save_project_file", {{"path", path}, {"light", 3}});
  EXPECT_EQ(mistyped.kind, Kind::Error);
  EXPECT_THAT(mistyped.data, StartsWith("invalid args `light` for command `save_project_file`"));
}

TEST(AudioAnalysisCommands, AnalyzeAndWaveReadTheStoredSong) {
  TempDir dir;
  auto wav = test::sox_file(dir, "-n -r 8000 -c 1 -b 16 tone.wav synth 0.5 square 100", "tone.wav");
  ASSERT_FALSE(wav.empty());
  std::string wav_id, mp3_id;
  {
    auto locked = lock_audio_store();
    wav_id = store_decoded_audio(locked.store, "audio/wav", std::string(wav.begin(), wav.end()));
    mp3_id = store_decoded_audio(locked.store, "audio/mpeg", "\xff\xfb not a wave file");
  }
  auto analysis = call_command("audio_analyze", {{"id", wav_id}, {"peaks", 16}});
  ASSERT_EQ(analysis.kind, Kind::Json) << analysis.data;
  auto json = nlohmann::json::parse(analysis.data);
  EXPECT_EQ(json["duration"], 0.5);
  EXPECT_EQ(json["peaks"].size(), 16u);
  EXPECT_EQ(json["sampleRate"], 8000);
  EXPECT_EQ(json["channels"], 1);
  auto default_peaks = call_command("audio_analyze", {{"id", wav_id}, {"peaks", nullptr}});
  EXPECT_EQ(nlohmann::json::parse(default_peaks.data)["peaks"].size(), 1600u);

  // The rows hand the stored bytes to the analysis functions unchanged.
  auto wave = call_command("audio_wave", {{"id", wav_id}, {"t0", 0}, {"t1", 0.5}, {"cols", 100}});
  ASSERT_EQ(wave.kind, Kind::Bytes) << wave.data;
  auto columns = wave_columns(wav, 0, 0.5, 100);
  EXPECT_EQ(wave.data, std::string(columns.begin(), columns.end()));
  EXPECT_EQ(analysis.data, audio_analysis_json(analyze_audio(wav, 16)));

  EXPECT_EQ(call_command("audio_analyze", {{"id", mp3_id}}).data, "null");
  auto mp3_wave = call_command("audio_wave", {{"id", mp3_id}, {"t0", 0}, {"t1", 1}, {"cols", 5}});
  EXPECT_EQ(mp3_wave.kind, Kind::Bytes);
  EXPECT_EQ(mp3_wave.data, "");
  for (const char* command : {"audio_analyze", "audio_wave"}) {
    auto absent = call_command(command, {{"id", "a424242"}, {"t0", 0}, {"t1", 1}, {"cols", 5}});
    EXPECT_EQ(absent.kind, Kind::Error) << command;
    EXPECT_EQ(absent.data, "no audio payload a424242") << command;
  }
  auto fractional = call_command("audio_analyze", {{"id", wav_id}, {"peaks", 1.5}});
  EXPECT_EQ(fractional.kind, Kind::Error);
  EXPECT_THAT(fractional.data, StartsWith("invalid args `peaks` for command `audio_analyze`"));
}

TEST(ProjectFileCommands, PendingOpenPathIsHandedOutOnce) {
  set_pending_open_file("/shows/opening night.orvl");
  EXPECT_EQ(call_command("pending_open_path").data, R"("/shows/opening night.orvl")");
  EXPECT_EQ(call_command("pending_open_path").data, "null");
}

}  // namespace
}  // namespace orv
