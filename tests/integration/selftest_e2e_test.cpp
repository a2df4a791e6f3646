// "orvtime --selftest" as a user runs it: no display, the report printed and written to the
// temporary folder, the exit code telling whether every check passed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_files.h"

extern char** environ;

namespace orv {
namespace {

namespace fs = std::filesystem;

#ifdef ORV_ORVTIME_PATH
constexpr const char* kSelfTestProgram = ORV_ORVTIME_PATH;  // the window program: no display needed
#else
constexpr const char* kSelfTestProgram = ORV_HEADLESS_PATH;  // builds without the window program
#endif

struct Finished {
  int exit_code = -1;
  std::string out;
  std::vector<std::string> lines;
};

// Runs `argv` with a clean environment (no display; TMPDIR, HOME and the data folder in
// `temp`) and collects its standard output.
Finished spawn_and_collect(const std::vector<std::string>& argv_text, const fs::path& temp) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"TMPDIR=" + temp.string(), "HOME=" + temp.string(),
                                       "XDG_DATA_HOME=" + temp.string(),
                                       "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  if (const char* pulse = std::getenv("PULSE_SERVER")) {
    env_text.push_back(std::string("PULSE_SERVER=") + pulse);
  }
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Finished done;
  char chunk[4096];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    done.out.append(chunk, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  done.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(done.out);
  for (std::string line; std::getline(lines, line);) done.lines.push_back(line);
  return done;
}

Finished run_orvtime_selftest(const fs::path& temp) {
  return spawn_and_collect({kSelfTestProgram, "--selftest"}, temp);
}

std::string selftest_line_of(const Finished& done, std::string_view start) {
  for (const auto& line : done.lines) {
    if (line.starts_with(start)) return line;
  }
  return "(no line starting \"" + std::string(start) + "\")";
}

const std::string kArrow = "\xE2\x86\x92";
const std::string kDash = "\xE2\x80\x94";

TEST(SelfTestProgram, RunsWithoutADisplayAndPrintsTheReportItWrote) {
  test::TempDir temp("orv-selftest");
  const Finished done = run_orvtime_selftest(temp.path());
  const fs::path report = temp.path() / "Orvalis-selftest.txt";
  EXPECT_EQ(done.out, test::read_file(report) + "\n(report: " + report.string() + ")\n");

  ASSERT_EQ(done.lines.size(), 12U) << done.out;
  EXPECT_TRUE(done.lines[0].starts_with("Orvalis 3.1.1 selftest " + kDash + " linux "))
      << done.lines[0];
  EXPECT_TRUE(done.lines[1].starts_with("OK    ltc decode  ")) << done.lines[1];
  EXPECT_EQ(done.lines[2], "OK    cue engine  1 clip " + kArrow + " 1 send");
  EXPECT_EQ(done.lines[3], "OK    autosave write  " + temp.path().string());
  EXPECT_EQ(done.lines[4], "OK    osc send  24 bytes");
  EXPECT_TRUE(done.lines[5].starts_with("OK    backup socket  ok, UDP 40404 ")) << done.lines[5];
  EXPECT_TRUE(done.lines[7].starts_with("INFO  audio inputs (")) << done.lines[7];
  EXPECT_TRUE(done.lines[8].starts_with("INFO  midi inputs: ")) << done.lines[8];
  EXPECT_EQ(done.lines[10], "");
  EXPECT_EQ(done.lines[11], "(report: " + report.string() + ")");
  // Only the network depends on where this runs; it alone decides the result here.
  if (done.lines[6].starts_with("OK    network  ")) {
    EXPECT_EQ(done.lines[9], "RESULT: ALL OK");
    EXPECT_EQ(done.exit_code, 0);
  } else {
    EXPECT_EQ(done.lines[6], "FAIL  network  no network (cable?)");
    EXPECT_EQ(done.lines[9], "RESULT: FAILURES");
    EXPECT_EQ(done.exit_code, 1);
  }
  // Nothing is left of the write check's folder, and no temporary file of the report.
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("orvl-selftest-") || name.ends_with(".tmp")) << name;
  }
}

// The report was a plain write to a fixed name in the shared temporary folder: a link planted
// there made the self test overwrite the link's target. The link is now replaced.
TEST(SelfTestProgram, ALinkAtTheReportPathIsReplacedAndItsTargetLeftAlone) {
  test::TempDir temp("orv-selftest");
  const fs::path victim = temp.path() / "victim";
  test::write_file(victim, "precious");
  const fs::path report = temp.path() / "Orvalis-selftest.txt";
  fs::create_symlink(victim, report);

  const Finished done = run_orvtime_selftest(temp.path());
  EXPECT_EQ(test::read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(report));
  EXPECT_EQ(done.out, test::read_file(report) + "\n(report: " + report.string() + ")\n");
}

TEST(SelfTestProgram, TheBackupPortHeldByAnotherProgramStillPasses) {
  test::TempDir temp("orv-selftest");
  const int held = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(40404);
  const int one = 1;
  // Held as the backup machine holds it; a bind that fails means someone else already does.
  (void)::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  (void)::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address);

  const Finished done = run_orvtime_selftest(temp.path());
  ::close(held);
  EXPECT_EQ(selftest_line_of(done, "OK    backup socket"),
            "OK    backup socket  ok, UDP 40404 in use (another Orvalis running?)");
}

// A machine with nothing but loopback: a network namespace of its own, where one can be made.
TEST(SelfTestProgram, LoopbackAloneFailsTheNetworkCheckAndTheRun) {
  test::TempDir temp("orv-selftest");
  if (spawn_and_collect({"unshare", "-n", "true"}, temp.path()).exit_code != 0) {
    GTEST_SKIP() << "no network namespace can be made here (needs root or user namespaces)";
  }
  const Finished done =
      spawn_and_collect({"unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$0\" --selftest",
                         kSelfTestProgram},
                        temp.path());
  EXPECT_EQ(selftest_line_of(done, "FAIL  network"), "FAIL  network  no network (cable?)");
  EXPECT_EQ(selftest_line_of(done, "RESULT"), "RESULT: FAILURES");
  EXPECT_EQ(selftest_line_of(done, "OK    osc send"), "OK    osc send  24 bytes");
  EXPECT_EQ(done.exit_code, 1);
}

}  // namespace
}  // namespace orv
