// Files the program writes and reads for itself: the atomic writer, setup's
// folders, and revealing a file in the file manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "backup/config.h"
#include "base/app_identity.h"
#include "base/atomic_write.h"
#include "main/reveal.h"
#include "test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Looks at the folder itself, not at its subfolders, and goes by the last extension only.
bool no_temp_files(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".tmp") return false;
  }
  return true;
}

TEST(AtomicWrite, KeepsThePreviousVersionOnRequest) {
  TempDir dir;
  fs::path target = dir.path() / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "one", true).ok());
  EXPECT_FALSE(fs::exists(dir.path() / "state.prev.json"));  // nothing to keep yet
  ASSERT_TRUE(write_file_atomic(target, "two", true).ok());
  EXPECT_EQ(read_file(target), "two");
  EXPECT_EQ(read_file(dir.path() / "state.prev.json"), "one");
  // Just one earlier version is kept: "two" replaces "one" in the prev file.
  ASSERT_TRUE(write_file_atomic(target, "three", true).ok());
  EXPECT_EQ(read_file(dir.path() / "state.prev.json"), "two");
  // Without the flag the previous version is neither read nor changed.
  ASSERT_TRUE(write_file_atomic(target, "", false).ok());
  // Empty content is a valid write and leaves an empty file, not a missing one.
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(read_file(dir.path() / "state.prev.json"), "two");
  EXPECT_TRUE(no_temp_files(dir.path()));
}

TEST(AtomicWrite, PrevPathFollowsStemAndExtension) {
  // The name is split at its last dot: "project" and "json" become project.prev.json. Without an
  // extension the final dot remains, and a leading dot belongs to the stem, so ".hidden" has no
  // extension.
  EXPECT_EQ(prev_path("/a/project.json"), fs::path("/a/project.prev.json"));
  EXPECT_EQ(prev_path("/a/notes"), fs::path("/a/notes.prev."));
  EXPECT_EQ(prev_path("/a/.hidden"), fs::path("/a/.hidden.prev."));
  EXPECT_EQ(prev_path("/a/b.tar.gz"), fs::path("/a/b.tar.prev.gz"));
}

TEST(AtomicWrite, FailuresLeaveTheTargetAlone) {
  EXPECT_EQ(write_file_atomic("", "x", false).error(), "no folder");
  TempDir dir;
  // The writer does not create a missing parent folder; it reports the failure.
  EXPECT_FALSE(write_file_atomic(dir.path() / "missing" / "f.json", "x", false).ok());
}

TEST(AtomicWrite, RetriesABlockedRenameAndGivesUpAfterTwelveAttempts) {
  TempDir dir;
  // A non-empty folder in the target's place makes every rename over it fail.
  fs::path target = dir.path() / "boot.json";
  fs::create_directories(target / "inside");
  // Clears the way after 100 ms, while the writer is already trying, so the write succeeds only if
  // it tries again after a failed rename.
  std::thread unblock([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fs::remove_all(target);
  });
  auto late = write_file_atomic(target, "late", false);
  // Joined before the ASSERT, which returns from the test on failure: destroying a thread that is
  // still joinable ends the whole program.
  unblock.join();
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(read_file(target), "late");

  fs::path blocked = dir.path() / "blocked.json";
  fs::create_directories(blocked / "inside");
  auto r = write_file_atomic(blocked, "never", false);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(blocked));
  // Covers the write that gave up as well: its temporary file has to be gone, while the folder in
  // the way stays.
  EXPECT_TRUE(no_temp_files(dir.path()));
}

TEST(Setup, MakesTheDataFolderTheMachineIdAndTheAutosaveFolders) {
  test::shared_host();
  fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / kAppIdentifier;
  EXPECT_TRUE(fs::is_directory(data / "autosave" / "audio"));
  EXPECT_EQ(parse_machine_id(read_file(data / "backup-id")), machine_id());
  EXPECT_NE(machine_id(), 0u);
}

// A fake program in PATH that writes each argument on its own line.
class FakeProgramDir {
 public:
  // The script keeps arguments apart by printing one per line and appends, so repeated calls add
  // up. It names /bin/sh in full because the tests reduce PATH to this folder. The log path stands
  // in single quotes and must not contain one itself.
  void add(const std::string& name, const fs::path& log) {
    fs::path p = dir_.path() / name;
    write_file(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log.string() +
                      "'\n");
    ::chmod(p.c_str(), 0755);
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus_ = bus;
    // Without a bus address the tests start on the way that leads to xdg-open; the test of the bus
    // sets its own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    if (old_bus_) setenv("DBUS_SESSION_BUS_ADDRESS", old_bus_->c_str(), 1);
  }
  // The started program may still be writing when reveal_in_finder returns. This waits up to 300 ×
  // 10 ms = 3 s for the first output, then 50 ms more for the remaining lines. If nothing comes,
  // the result is empty and the caller's check fails.
  static std::string wait_for_log(const fs::path& log) {
    for (int i = 0; i < 300 && read_file(log).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(log);
  }
  std::string old_path_;
  std::optional<std::string> old_bus_;
};

TEST_F(RevealTest, OpensTheFolderWithThePathAsOneArgument) {
  TempDir logs;
  FakeProgramDir programs;
  programs.add("xdg-open", logs.path() / "xdg-open.log");
  setenv("PATH", programs.path().c_str(), 1);
  auto r = reveal_in_finder("/shows/My Show; rm -rf $(evil) 'q'/set list.orvl");
  ASSERT_TRUE(r.ok()) << r.error();
  // A single line means a single argument, with spaces, quotes and $( ) passed on literally and no
  // shell in between. The file name is dropped, since it is the containing folder that is opened.
  EXPECT_EQ(wait_for_log(logs.path() / "xdg-open.log"), "/shows/My Show; rm -rf $(evil) 'q'\n");
}

TEST_F(RevealTest, AsksTheFileManagerOnTheBusFirst) {
  TempDir logs;
  FakeProgramDir programs;
  programs.add("dbus-send", logs.path() / "dbus-send.log");
  programs.add("xdg-open", logs.path() / "xdg-open.log");
  setenv("PATH", programs.path().c_str(), 1);
  // Nothing connects to this address, as dbus-send is the fake script; the variable only has to be
  // set.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  ASSERT_TRUE(reveal_in_finder("/shows/a b,c.orvl").ok());
  std::string sent = wait_for_log(logs.path() / "dbus-send.log");
  EXPECT_NE(sent.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos);
  // The comma must be escaped as %2C because dbus-send separates array items by commas and would
  // split this path into two.
  EXPECT_NE(sent.find("array:string:file:///shows/a%20b%2Cc.orvl\n"), std::string::npos);
  EXPECT_TRUE(read_file(logs.path() / "xdg-open.log").empty());  // ShowItems succeeded
}

TEST_F(RevealTest, AMissingProgramIsReported) {
  TempDir empty;
  // PATH holds just an empty folder, so no program can be found to start.
  setenv("PATH", empty.path().c_str(), 1);
  auto r = reveal_in_finder("/nonexistent/file.orvl");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("explorer failed: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace orv
