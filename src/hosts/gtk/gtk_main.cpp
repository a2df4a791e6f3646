// orvtime: the desktop program. The self test, --help and --version run without a display;
// the window needs one. One window runs per user and data folder: a later start hands its show
// file to it and ends.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console_log.h"
#include "base/os.h"
#include "hosts/gtk/gtk_host.h"
#include "hosts/gtk/single_instance.h"
#include "main/app.h"
#include "midi/midi_ports.h"

namespace {

// The window's X11 class; the desktop entry's StartupWMClass names it (CMake).
constexpr const char* kWindowClass = ORV_WINDOW_CLASS;
// The log file and its older half each stay below this size.
constexpr uint64_t kLogLimitBytes = 1 << 20;

constexpr std::string_view kUsage =
    "Usage: orvtime [SHOW]\n"
    "       orvtime --selftest\n"
    "Orvalis: show control from timecode. Opens the window; with Orvalis already running,\n"
    "brings that window forward instead, and has it open SHOW.\n"
    "\n"
    "  SHOW          a show file to open (its name ends in .orvl or .json)\n"
    "  --selftest    check this machine (no window, no display needed), print the report\n"
    "                and exit: 0 when every check passed, 1 otherwise\n"
    "  --automation  let WebKitWebDriver drive the window (tests)\n"
    "  --help        print this and exit\n"
    "  --version     print the version and exit\n";

// Standard error as it was before the log took it: where a failure to start is still shown.
int g_terminal_stderr = STDERR_FILENO;

// Standard output and error go to the log file, with the web processes' started later; where
// there is no state folder they stay as they are.
void start_log(const std::string& instance) {
  auto dir = orv::os::state_dir();
  if (!dir) return;
  auto log = orv::ConsoleLog::open(*dir / "orvtime.log", kLogLimitBytes);
  if (!log) {
    std::fprintf(stderr, "orvtime: no log file: %s\n", log.error().c_str());
    return;
  }
  // Installed first: a stream once taken must never lose its reader.
  orv::ConsoleLog& installed = **log;
  orv::install_console_log(std::move(*log));
  g_terminal_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g_terminal_stderr < 0) g_terminal_stderr = STDERR_FILENO;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (orv::Status taken = installed.capture(fd); !taken) {
      std::fprintf(stderr, "orvtime: the log cannot take stream %d: %s\n", fd,
                   taken.error().c_str());
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string file = installed.file().string();
  const auto data = orv::os::data_dir();
  std::fprintf(stderr, "%s started (pid %d, instance %s, data folder %s, log %s)\n",
               orv::version_line().c_str(), static_cast<int>(::getpid()), instance.c_str(),
               data ? data->c_str() : "none", file.c_str());
}

// An option this program does not know is passed over, so that a launcher or a script that adds
// one still opens the show it names; the log says which.
void pass_over_unknown(const orv::StartupRequest& request) {
  for (const auto& option : request.unknown_options) {
    std::fprintf(stderr, "orvtime: unknown option %s passed over\n", option.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  orv::StartupRequest request = orv::parse_startup_args(args);
  if (request.selftest) {
    // The OSC sender and the listing probes may still run: end without destructors under them.
    const int code = orv::run_selftest_switch();
    std::fflush(nullptr);
    orv::hold_jack_until_exit(std::chrono::seconds(1));
    std::_Exit(code);
  }
  if (request.help) {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (request.version) {
    std::printf("%s\n", orv::version_line().c_str());
    return 0;
  }

  // The desktop's start-up notification names this start; GTK takes it from the environment at
  // its start, and a later start still has to pass it on to the running window.
  const char* startup = std::getenv("DESKTOP_STARTUP_ID");
  const std::optional<std::string> startup_id =
      startup ? std::optional<std::string>(startup) : std::nullopt;
  g_set_prgname("orvtime");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "orvtime: no display available (DISPLAY/WAYLAND_DISPLAY not set or not "
                 "reachable); the window cannot open\n");
    return 1;
  }
  // After gtk_init, which sets the class from the program's name.
  gdk_set_program_class(kWindowClass);

  // Never destroyed: the name is the running window's until the process ends.
  auto* instance = new orv::gtk::SingleInstance();
  if (!instance->claim()) {
    if (startup_id) setenv("DESKTOP_STARTUP_ID", startup_id->c_str(), 1);
    pass_over_unknown(request);
    instance->hand_over(request.open_path);
    return 0;
  }

  start_log(orv::gtk::instance_id());
  pass_over_unknown(request);
  if (request.open_path) orv::set_pending_open_file(*request.open_path);

  orv::gtk::GtkHostHooks hooks;
  hooks.command = [](orv::CommandCall&& call) { orv::handle_command(std::move(call)); };
  hooks.window_event = [](orv::AppHost& host, std::string_view label, orv::WindowEvent event) {
    return orv::on_window_event(host, label, event);
  };
  hooks.exit_requested = [](orv::AppHost& host, std::optional<int> code) {
    return orv::on_exit_requested(host, code);
  };
  hooks.terminate = [](orv::AppHost& host) { orv::on_terminate(host); };
  static orv::gtk::GtkHost host(std::move(hooks), request.automation);
  if (orv::Status created = host.create_window(orv::gtk::GtkHost::main_window_options());
      !created) {
    const std::string text = "orvtime: could not open the main window: " + created.error() + "\n";
    std::fputs(text.c_str(), stderr);
    if (g_terminal_stderr != STDERR_FILENO)
      (void)!::write(g_terminal_stderr, text.data(), text.size());
    orv::flush_console_log(std::chrono::milliseconds(500));
    return 1;
  }
  orv::setup_app(host);
  instance->on_later_start(
      [](const std::optional<std::string>& open_path) { orv::on_later_start(host, open_path); });
  return host.run();
}
