// The desktop host: GTK 3 windows, each showing one page of the embedded front end in a
// WebKitGTK web view. Pages reach the back end through the custom scheme "orv" (commands are
// POSTs to orv://app/__cmd/NAME); events reach the pages through one queue drained on the
// GTK main loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "main/app.h"
#include "main/app_host.h"
#include "main/command.h"

namespace orv::gtk {

struct GtkHostHooks {
  // Every command of a page, on the main thread.
  std::function<void(CommandCall&&)> command;
  // True when the window event's default action must be prevented (a close request).
  std::function<bool(AppHost&, std::string_view label, WindowEvent)> window_event;
  // SIGINT or SIGHUP (code nullopt): true keeps the program running.
  std::function<bool(AppHost&, std::optional<int> code)> exit_requested;
  // SIGTERM; without it the program exits at once.
  std::function<void(AppHost&)> terminate;
  // The embedded files by path ("/index.html"); find_asset unless set.
  std::function<std::optional<std::string_view>(std::string_view path)> find_asset;
};

// Construct, create windows and run on the thread that called gtk_init_check; every AppHost
// member may then be called from any thread.
class GtkHost final : public AppHost {
 public:
  // `automation`: the program was started by WebKitWebDriver ("--automation").
  GtkHost(GtkHostHooks hooks, bool automation);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // The window the program opens at start-up.
  static WindowOptions main_window_options();

  // Runs the main loop; the process ends in exit() (or with 0 should the loop ever stop).
  int run();

  bool emit_all(std::string_view event, std::string payload_json) override;
  bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  bool window_exists(std::string_view label) override;
  Status create_window(const WindowOptions& options) override;
  void show_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  void prepare_window(const WindowOptions& options, std::chrono::milliseconds after) override;
  bool reveal_window(std::string_view label, std::string shown_json) override;
  bool message_dialog(const MessageDialogSpec& spec) override;
  std::optional<std::string> open_file_dialog(const FileDialogSpec& spec) override;
  std::optional<std::string> save_file_dialog(const FileDialogSpec& spec) override;
  void exit(int code) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::gtk
