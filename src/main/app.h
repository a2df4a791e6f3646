// The back end as every host sees it: start-up, the setup hook, the command entry and the
// window and exit hooks. Hosts call these; the back end calls the host through AppHost.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_identity.h"
#include "base/event_sink.h"
#include "main/app_host.h"
#include "main/command.h"

namespace orv {

// What the command line asks for. `args` includes the program's own path first. The options
// are "--selftest", "--automation" (the program is driven by WebKitWebDriver), "--help" and
// "--version", matched byte for byte; any other argument beginning with "-" is passed over (the
// program starts all the same and names it in its log), as is any other argument that is not
// the project file to open.
struct StartupRequest {
  bool selftest = false;
  bool automation = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> unknown_options;  // in the order given
  std::optional<std::string> open_path;
};
StartupRequest parse_startup_args(const std::vector<std::string>& args);

// "Orvalis 3.1.1"
std::string version_line();

// The self-test switch: runs the checks, prints and writes the report, and returns the exit
// code (0 all passed, 1 otherwise). Needs no display.
int run_selftest_switch();

// Remembers the project file named on the command line (taken by pending_open_path).
void set_pending_open_file(std::string path);
std::optional<std::string> take_pending_open_file();

// The setup hook: run once on the event-loop thread after the main window exists.
void setup_app(AppHost& host);

// A later start of the program handed its command line to this one (a second launch, a show
// file opened from the desktop). A project file becomes the pending open file and the main
// page hears "open-project-file" with its path, so that it opens it as File > Open does; with
// or without one, the main window comes to the front. On the event-loop thread.
void on_later_start(AppHost& host, const std::optional<std::string>& open_path);

// The command entry: dispatches the call or, for an unknown name, rejects it with
// "Command NAME not found". Called on the event-loop thread.
void handle_command(CommandCall&& call);

// PageLoaded: the window's page has finished loading (every load, reloads too).
enum class WindowEvent { CloseRequested, Destroyed, PageLoaded };

// Returns true when the host must prevent the event's default action (the close of "main").
bool on_window_event(AppHost& host, std::string_view label, WindowEvent event);

// An exit request: without a code (a signal, end of session) it is prevented (returns true)
// and the quit handshake decides; with a code it goes through (returns false).
bool on_exit_requested(AppHost& host, std::optional<int> code);

// A termination signal (SIGTERM: logout, shutdown, kill): the program ends without a question,
// after the open show has gone to the autosave.
void on_terminate(AppHost& host);

// The application handle kept by setup_app; null before setup. Threads emit through it.
AppHost* app_handle();

}  // namespace orv
