// orvtime: the desktop program. The self test runs without a display; everything else needs
// one.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/gtk/gtk_host.h"
#include "main/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  orv::StartupRequest request = orv::parse_startup_args(args);
  if (request.selftest) {
    // The OSC sender and the listing probes may still run: end without destructors under them.
    const int code = orv::run_selftest_switch();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  if (request.open_path) orv::set_pending_open_file(*request.open_path);

  bool automation = false;
  for (const std::string& arg : args) automation = automation || arg == "--automation";

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "orvtime: no display available (DISPLAY/WAYLAND_DISPLAY not set or not "
                 "reachable); the window cannot open\n");
    return 1;
  }

  orv::gtk::GtkHostHooks hooks;
  hooks.command = [](orv::CommandCall&& call) { orv::handle_command(std::move(call)); };
  hooks.window_event = [](orv::AppHost& host, std::string_view label, orv::WindowEvent event) {
    return orv::on_window_event(host, label, event);
  };
  hooks.exit_requested = [](orv::AppHost& host, std::optional<int> code) {
    return orv::on_exit_requested(host, code);
  };
  orv::gtk::GtkHost host(std::move(hooks), automation);
  if (orv::Status created = host.create_window(orv::gtk::GtkHost::main_window_options());
      !created) {
    std::fprintf(stderr, "orvtime: could not open the main window: %s\n", created.error().c_str());
    return 1;
  }
  orv::setup_app(host);
  return host.run();
}
