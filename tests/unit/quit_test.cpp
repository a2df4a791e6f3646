/*
 * Checks how the program quits, with a fake host recording the events, dialogs and exit code. A
 * close request sends an event to the page and arms a watchdog, which shows a dialog unless an ack
 * arrives first. A gate replaces the watchdog's timed wait, so a test acts while the watchdog is
 * held and then lets it go on. Watchdog and terminate state belong to the process, so the fixture
 * waits for both to be idle before and after a test. The later tests cover termination and a save
 * that is still running during shutdown.
 */
#include "main/quit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/atomic_write.h"
#include "hosts/fake/fake_host.h"
#include "main/app.h"
#include "main/ui_text.h"
#include "project_io/project_file.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Stands in for the watchdog's 3 s: each watchdog waits until the test lets one through.
class WatchdogGate {
 public:
  // The installed function holds `this`, so the gate must outlive any watchdog that waits in it;
  // TearDown's idle wait sees to that.
  WatchdogGate() {
    set_quit_watchdog_wait([this] {
      std::unique_lock lock(mutex_);
      ++waiting_;
      cv_.notify_all();
      // One token lets one watchdog through. Tokens are counted, so a release that comes before
      // the wait is not lost.
      cv_.wait(lock, [this] { return tokens_ > 0; });
      --tokens_;
      --waiting_;
    });
  }
  ~WatchdogGate() {
    set_quit_watchdog_wait([] { std::this_thread::sleep_for(3s); });
  }
  // Gives up after 5 s and returns false, so a watchdog that was not armed fails the test instead
  // of hanging it.
  bool wait_until_waiting(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return waiting_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++tokens_;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int tokens_ = 0;
  int waiting_ = 0;
};

// Polls up to 500 times at 10 ms, about 5 s, then asks once more so that work ending during the
// last sleep still counts.
bool wait_until_idle() {
  const auto busy = [] { return quit_watchdog_running() || terminate_running(); };
  for (int i = 0; i < 500 && busy(); ++i) std::this_thread::sleep_for(10ms);
  return !busy();
}

class QuitHandshake : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_until_idle());
    // Drops the texts an earlier test has set, so that the dialog shows the English ones compared
    // below.
    set_ui_strings({});
  }
  void TearDown() override {
    // Must come before the fixture's members are destroyed: a watchdog still running would use the
    // gate and the host.
    ASSERT_TRUE(wait_until_idle());
    // The quit steps stop every later save of this process; the other tests save on.
    reset_temp_files_for_test();
  }
  WatchdogGate gate;
  FakeHost host;
};

TEST_F(QuitHandshake, ClosingMainIsPreventedAndAnAnsweredRequestShowsNoDialog) {
  // True means the close is prevented and the window stays open.
  EXPECT_TRUE(on_window_event(host, "main", WindowEvent::CloseRequested));
  auto asked = host.events_named("quit-requested");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].payload, "null");
  EXPECT_EQ(asked[0].window, "");  // every window
  ASSERT_TRUE(gate.wait_until_waiting(1));
  quit_ack();
  gate.release();
  ASSERT_TRUE(wait_until_idle());
  EXPECT_TRUE(host.dialogs().empty());
  // The ack only stands the watchdog down; it does not end the program.
  EXPECT_FALSE(host.exit_code());
}

TEST_F(QuitHandshake, TwoUnansweredRequestsRunOneWatchdogAndOneDialog) {
  on_window_event(host, "main", WindowEvent::CloseRequested);
  ASSERT_TRUE(gate.wait_until_waiting(1));
  // The first watchdog is still held at the gate. The page is asked again, but one release below
  // is enough to reach idle, so no second watchdog was armed.
  on_window_event(host, "main", WindowEvent::CloseRequested);
  EXPECT_EQ(host.events_named("quit-requested").size(), 2u);
  gate.release();
  ASSERT_TRUE(host.wait_for_dialogs(1, 5s));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(host.dialogs().size(), 1u);
  EXPECT_FALSE(host.exit_code());  // the fake answers "Cancel": the program goes on

  const auto dialogs = host.dialogs();
  const auto& d = dialogs[0];
  EXPECT_EQ(d.kind, MessageKind::Warning);
  EXPECT_EQ(d.title, "Orvalis");
  EXPECT_EQ(d.message,
            "The interface is not responding.\n\nQuit the application now? (unsaved changes will "
            "be lost)");
  EXPECT_EQ(d.ok_label, "Quit");
  EXPECT_EQ(d.cancel_label, "Cancel");

  // After "Cancel" the next close arms a new watchdog.
  on_window_event(host, "main", WindowEvent::CloseRequested);
  // The first watchdog has left the gate and lowered the count to 0, so a count of 1 can only be a
  // new one.
  ASSERT_TRUE(gate.wait_until_waiting(1));
  gate.release();
  // The host keeps counting from the first dialog, hence 2.
  ASSERT_TRUE(host.wait_for_dialogs(2, 5s));
}

TEST_F(QuitHandshake, AnAckOfTheLaterRequestStandsTheFirstWatchdogDown) {
  on_window_event(host, "main", WindowEvent::CloseRequested);
  ASSERT_TRUE(gate.wait_until_waiting(1));
  on_window_event(host, "main", WindowEvent::CloseRequested);
  // One ack answers both requests, although the watchdog was armed by the first.
  quit_ack();
  gate.release();
  ASSERT_TRUE(wait_until_idle());
  EXPECT_TRUE(host.dialogs().empty());
}

TEST_F(QuitHandshake, QuitInTheDialogRunsTheQuitStepsAndExitsWithZero) {
  // Only one text is replaced; the cancel label checked below falls back to English.
  set_ui_strings({{"native.quitNow", "Beenden"}});
  host.set_message_answer(true);
  on_window_event(host, "main", WindowEvent::CloseRequested);
  ASSERT_TRUE(gate.wait_until_waiting(1));
  gate.release();
  ASSERT_TRUE(host.wait_for_exit(5s));
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_EQ(host.dialogs().at(0).ok_label, "Beenden");
  EXPECT_EQ(host.dialogs().at(0).cancel_label, "Cancel");
}

TEST_F(QuitHandshake, ExitRequestsWithoutACodeAreTurnedIntoTheHandshake) {
  // A request that already carries a code, even 0, is let through without asking the page.
  EXPECT_FALSE(on_exit_requested(host, 0));
  EXPECT_TRUE(host.events_named("quit-requested").empty());
  EXPECT_TRUE(on_exit_requested(host, std::nullopt));
  EXPECT_EQ(host.events_named("quit-requested").size(), 1u);
  quit_ack();
  // The watchdog must be let through even after the ack, or TearDown would find it still running
  // and fail.
  ASSERT_TRUE(gate.wait_until_waiting(1));
  gate.release();
}

TEST_F(QuitHandshake, ConfirmQuitWithoutACloseRequestExitsWithZero) {
  confirm_quit(host);
  EXPECT_EQ(host.exit_code(), 0);
}

// SIGTERM: no question, no handshake; the page's flush is waited for, but not for ever.
TEST_F(QuitHandshake, TerminateWaitsForThePagesFlushThenExitsWithoutAsking) {
  host.add_window("main");
  const auto asked = std::chrono::steady_clock::now();
  // The 60 s wait is far above the 30 s bound checked below, so an exit within that bound comes
  // from the flush note and not from the wait running out.
  request_terminate(host, 60s);
  ASSERT_EQ(host.events_named("session-flush").size(), 1u);
  EXPECT_EQ(host.events_named("session-flush")[0].window, "main");
  request_terminate(host, 60s);  // a second signal while the first is handled
  EXPECT_FALSE(host.wait_for_exit(200ms));
  note_session_flushed();  // the page's autosave_flush answered
  ASSERT_TRUE(host.wait_for_exit(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_EQ(host.events_named("session-flush").size(), 1u);
  EXPECT_TRUE(host.events_named("quit-requested").empty());
  EXPECT_TRUE(host.dialogs().empty());
}

TEST_F(QuitHandshake, TerminateWithASilentPageExitsAfterItsWait) {
  host.add_window("main");
  // Nothing reports a flush here, so the exit can only follow the 300 ms wait.
  request_terminate(host, 300ms);
  ASSERT_TRUE(host.wait_for_exit(10s));
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_TRUE(host.dialogs().empty());
}

// A save interrupted by SIGTERM left its temporary file (as large as the show) beside the
// show once the program had exited. The quit steps give a save in flight time to finish and
// then remove its file; the save fails and the show file it would replace stays as it was.
TEST_F(QuitHandshake, RegressionSaveInFlightLeavesNoTemporaryFileAfterTheQuitSteps) {
  // The process id keeps test processes that run side by side out of each other's folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("orv-quit-save-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto show = folder / "show.orvl";
  { std::ofstream(show) << "{\"old\":1}"; }
  std::promise<void> renaming;
  std::promise<void> go_on;
  std::shared_future<void> released = go_on.get_future().share();
  bool first = true;
  std::thread save([&] {
    const auto written =
        write_project_file(show, R"({"new":1})", AudioSnapshot{},
                           [&](const std::filesystem::path& from, const std::filesystem::path& to) {
                             if (first) {  // the save is held with its temporary file written
                               first = false;
                               renaming.set_value();
                               released.wait();
                             }
                             return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
                           });
    EXPECT_FALSE(written);
  });
  // Once this returns, the temporary file exists and the save stands just before its rename.
  renaming.get_future().wait();
  // The save is released only after this call, so the 1 s for saves in flight runs out and the
  // file is removed under it. The rename then finds no source and the save fails.
  shutdown_sequence(host, 1s);
  EXPECT_EQ(host.exit_code(), 0);
  go_on.set_value();
  save.join();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"show.orvl"});
  std::ifstream in(show);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"old\":1}");
  std::filesystem::remove_all(folder);
}

TEST_F(QuitHandshake, MiniWindowClosesFreely) {
  host.add_window("mini");
  // False lets the window close; only the main window's close is turned into a question.
  EXPECT_FALSE(on_window_event(host, "mini", WindowEvent::CloseRequested));
  EXPECT_TRUE(host.events_named("quit-requested").empty());
}

}  // namespace
}  // namespace orv
