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

// How the watchdog waits before it looks for the acknowledgement (3 s). Tests replace it.
void set_quit_watchdog_wait(std::function<void()> wait);
bool quit_watchdog_running();

}  // namespace orv
