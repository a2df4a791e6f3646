// Quitting: a close of the main window (or an exit request without a code) is turned into the
// event "quit-requested"; the page answers quit_ack at once and ends the program with
// confirm_quit. A watchdog asks the user natively when the page does not answer within 3 s.
#pragma once

#include <chrono>
#include <functional>

#include "main/app_host.h"

namespace orv {

void request_quit(AppHost& host);
void quit_ack();
// Runs the quit steps with a 5 s autosave wait, then asks the host to exit with code 0.
void confirm_quit(AppHost& host);
// The ordered quit steps shared by confirm_quit and the watchdog.
void shutdown_sequence(AppHost& host, std::chrono::seconds autosave_wait);

// A termination request (SIGTERM: logout, shutdown, kill): nothing is asked. The main page is
// told with "session-flush" to hand the open show to the autosave; once it has (its
// autosave_flush answered) or after `page_wait`, the quit steps run with a 5 s autosave wait
// and the program exits with 0. An unsaved show is thus offered again at the next start, as
// after a crash. Later requests while one runs change nothing.
void request_terminate(AppHost& host,
                       std::chrono::milliseconds page_wait = std::chrono::seconds(3));
// The page's autosave_flush has answered.
void note_session_flushed();
// True from a termination request until its quit steps have run (for tests: in the program the
// process ends there).
bool terminate_running();

// How the watchdog waits before it looks for the acknowledgement (3 s). Tests replace it.
void set_quit_watchdog_wait(std::function<void()> wait);
bool quit_watchdog_running();

}  // namespace orv
