#include "main/quit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "autosave/autosave.h"
#include "backup/backup.h"
#include "base/atomic_write.h"
#include "base/os.h"
#include "ltc_decode/ltc_reader.h"
#include "main/ui_text.h"
#include "music_play/music_player.h"
#include "pad_link/pad_link.h"
#include "web_server/web_server.h"

namespace orv {
namespace {

std::atomic<uint64_t> g_close_request_count{0};
std::atomic<uint64_t> g_quit_ack_count{0};
std::atomic<bool> g_watchdog_running{false};

std::atomic<bool> g_terminating{false};
std::mutex g_flush_mutex;
std::condition_variable g_flushed;
uint64_t g_session_flushes = 0;  // under g_flush_mutex

std::mutex g_wait_mutex;
std::function<void()>& watchdog_wait() {
  static std::function<void()> wait = [] { std::this_thread::sleep_for(std::chrono::seconds(3)); };
  return wait;
}

void quit_watchdog(AppHost& host, uint64_t target_count) {
  std::function<void()> wait;
  {
    std::lock_guard lock(g_wait_mutex);
    wait = watchdog_wait();
  }
  wait();
  // An acknowledgement of a later close request answers this one too.
  if (g_quit_ack_count.load() >= target_count) {
    g_watchdog_running.exchange(false);
    return;
  }
  MessageDialogSpec spec;
  spec.kind = MessageKind::Warning;
  spec.title = ui_text("native.unresponsiveTitle", "Orvalis");
  spec.message = ui_text("native.unresponsiveMessage",
                         "The interface is not responding.\n\nQuit the application now? (unsaved "
                         "changes will be lost)");
  spec.ok_label = ui_text("native.quitNow", "Quit");
  spec.cancel_label = ui_text("native.cancel", "Cancel");
  bool quit = host.message_dialog(spec);
  g_watchdog_running.exchange(false);
  if (quit) shutdown_sequence(host, std::chrono::seconds(3));
}

}  // namespace

void set_quit_watchdog_wait(std::function<void()> wait) {
  std::lock_guard lock(g_wait_mutex);
  watchdog_wait() = std::move(wait);
}

bool quit_watchdog_running() {
  return g_watchdog_running.load();
}

void request_quit(AppHost& host) {
  uint64_t target = g_close_request_count.fetch_add(1) + 1;
  host.emit_all("quit-requested", "null");
  if (!g_watchdog_running.exchange(true)) {
    // A watchdog that cannot start leaves this request unwatched; the next one may try again.
    if (!os::start_thread("", [&host, target] { quit_watchdog(host, target); })) {
      g_watchdog_running.exchange(false);
    }
  }
}

void quit_ack() {
  g_quit_ack_count.exchange(g_close_request_count.load());
}

void shutdown_sequence(AppHost& host, std::chrono::seconds autosave_wait) {
  backup_leave();
  send_pad_bye();
  const auto deadline = std::chrono::steady_clock::now() + autosave_wait;
  (void)wait_autosave_idle(std::chrono::duration_cast<std::chrono::milliseconds>(autosave_wait));
  // A save still writing its temporary file may finish within the same bound (a blocked one
  // must not hold the quit longer); what is left then is removed, so the end of the program
  // leaves no half-written copy of a show beside it.
  const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                             deadline - std::chrono::steady_clock::now());
  (void)end_temp_files(std::chrono::duration_cast<std::chrono::milliseconds>(left));
  stop_web_server();
  stop_ltc_reader();
  // The songs' stream is closed before the process ends, so that no half buffer is heard.
  stop_music_player();
  host.exit(0);
}

void note_session_flushed() {
  {
    std::lock_guard lock(g_flush_mutex);
    ++g_session_flushes;
  }
  g_flushed.notify_all();
}

bool terminate_running() {
  return g_terminating.load();
}

void request_terminate(AppHost& host, std::chrono::milliseconds page_wait) {
  if (g_terminating.exchange(true)) return;
  uint64_t flushes_before = 0;
  {
    std::lock_guard lock(g_flush_mutex);
    flushes_before = g_session_flushes;
  }
  host.emit_to("main", "session-flush", "null");
  // The page answers on the event loop, which this must not hold.
  const bool started = os::start_thread("terminate", [&host, flushes_before, page_wait] {
    {
      std::unique_lock lock(g_flush_mutex);
      (void)g_flushed.wait_for(lock, page_wait, [&] { return g_session_flushes > flushes_before; });
    }
    shutdown_sequence(host, std::chrono::seconds(5));
    // Reached only where exit returns (the tests' host).
    g_terminating.store(false);
  });
  if (!started) {
    shutdown_sequence(host, std::chrono::seconds(5));
    g_terminating.store(false);
  }
}

void confirm_quit(AppHost& host) {
  shutdown_sequence(host, std::chrono::seconds(5));
}

}  // namespace orv
