// Whose temporary files may go: only those whose writing process is gone, either ended or
// replaced by a new process under the same id. Two running copies of the program share folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/os.h"
#include "test_support.h"
#include "writer_process.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::set_age;
using test::TempDir;
using test::write_file;

// Passes on the whole timespec, seconds and nanoseconds, which is the form file_writer_gone is
// called with below.
timespec modification_time(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mtim;
}

// Both files exist before the living process is constructed, yet the fresh one must still count as
// possibly its own. The file set back by an hour is the one old enough to show that the id was
// reused.
TEST(TempFileWriters, WriterIsGoneOnlyWhenItsProcessEndedOrItsIdWasReused) {
  TempDir dir;
  const fs::path fresh = dir.path() / "fresh";
  const fs::path old = dir.path() / "old";
  write_file(fresh, "x");
  write_file(old, "x");
  set_age(old, 1h);

  test::LivingProcess living;
  ASSERT_GT(living.pid(), 0);
  // A child that has ended but is not yet reaped: a zombie writes nothing any more.
  pid_t zombie = ::fork();
  // _exit ends the child here without flushing output buffers copied by fork or running the
  // parent's exit handlers.
  if (zombie == 0) ::_exit(0);
  ASSERT_GT(zombie, 0);
  // Waits up to about a second (500 rounds of 2 ms) for the child to end, since a child still
  // running would fail its row below.
  for (int i = 0; i < 500; ++i) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so it stays a zombie for the cases. With WNOHANG the call
    // also returns 0 when nothing has ended yet, so si_pid in the freshly zeroed info tells the
    // two apart.
    if (::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
        info.si_pid == zombie) {
      break;
    }
    ::usleep(2000);
  }

  struct Case {
    const char* what;
    int pid;
    fs::path file;
    bool gone;
  };
  const std::vector<Case> cases = {
      {"a living process's fresh file", living.pid(), fresh, false},
      {"this process's fresh file", static_cast<int>(::getpid()), fresh, false},
      {"an ended and reaped process", test::gone_pid(), fresh, true},
      {"an ended process not yet reaped", zombie, fresh, true},
      {"a file older than the process that has its id now", living.pid(), old, true},
      {"no process id", 0, fresh, false},
  };
  // The zombie is reaped after this loop; reaping it earlier would make its row a second case of a
  // process that no longer exists.
  for (const auto& c : cases) {
    EXPECT_EQ(os::file_writer_gone(c.pid, modification_time(c.file)), c.gone) << c.what;
  }
  ::waitpid(zombie, nullptr, 0);
}

TEST(TempFileWriters, TemporaryNamesGiveTheirTargetAndProcess) {
  struct Case {
    std::string name;
    // Whether a counter must follow the process id, as in "4120-17". Each form is refused under
    // the other's flag.
    bool counted;
    std::optional<std::pair<std::string, int>> parts;
  };
  // The target may hold dots itself, so the id is the last field before ".tmp". Refused are an
  // empty target, id 0, stray letters, and 12345678901, which does not fit a 32-bit int.
  const std::vector<Case> cases = {
      {".state.json.4711.tmp", false, {{"state.json", 4711}}},
      {".show.orvl.4120-0.tmp", true, {{"show.orvl", 4120}}},
      {".show.orvl.4120-17.tmp", true, {{"show.orvl", 4120}}},
      {".show.orvl.4120-0.tmp", false, std::nullopt},
      {".state.json.4711.tmp", true, std::nullopt},
      {".show.orvl.4120-.tmp", true, std::nullopt},
      {".show.orvl.-3.tmp", true, std::nullopt},
      {"state.json.4711.tmp", false, std::nullopt},
      {"..4711.tmp", false, std::nullopt},
      {".state.json.0.tmp", false, std::nullopt},
      {".state.json.47a1.tmp", false, std::nullopt},
      {".state.json.4711.tmp.x", false, std::nullopt},
      {".state.json.12345678901.tmp", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parts = os::parse_temp_name(c.name, c.counted);
    // Stops the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.name;
    if (!parts) continue;
    EXPECT_EQ(parts->target, c.parts->first) << c.name;
    EXPECT_EQ(parts->pid, c.parts->second) << c.name;
  }
}

TEST(TempFileWriters, SweepRemovesOnlyRegularFilesOfGoneWriters) {
  TempDir dir;
  test::LivingProcess living;
  const int gone = test::gone_pid();
  const std::string alive = std::to_string(living.pid());
  // Of the five entries this alone meets every condition for removal; each of the others misses
  // one.
  write_file(dir.path() / (".a." + std::to_string(gone) + ".tmp"), "left behind");
  write_file(dir.path() / (".b." + alive + ".tmp"), "being written");
  fs::create_directory(dir.path() / (".c." + std::to_string(gone) + ".tmp"));
  // The link's target does not exist, so the link itself has to be judged, and it must stay.
  fs::create_symlink(dir.path() / "elsewhere",
                     dir.path() / (".d." + std::to_string(gone) + ".tmp"));
  write_file(dir.path() / ("e." + std::to_string(gone) + ".tmp"), "not a temporary name");

  size_t removed = os::remove_temp_files_of_gone_writers(
      dir.path(), [](std::string_view name) -> std::optional<int> {
        // An empty result tells the sweep that the name is not a temporary one; "e.<pid>.tmp" ends
        // here for want of the leading dot.
        auto parts = os::parse_temp_name(name, false);
        return parts ? std::optional<int>(parts->pid) : std::nullopt;
      });
  EXPECT_EQ(removed, 1u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left,
              ::testing::ElementsAre(".b." + alive + ".tmp", ".c." + std::to_string(gone) + ".tmp",
                                     ".d." + std::to_string(gone) + ".tmp",
                                     "e." + std::to_string(gone) + ".tmp"));
}

}  // namespace
}  // namespace orv
