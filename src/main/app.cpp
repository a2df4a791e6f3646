#include "main/app.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "autosave/autosave.h"
#include "backup/backup.h"
#include "main/dispatch.h"
#include "main/mini_window.h"
#include "main/quit.h"
#include "base/os.h"
#include "selftest/selftest.h"

namespace orv {
namespace {

std::atomic<AppHost*> g_app_handle{nullptr};

std::mutex g_pending_mutex;
std::optional<std::string> g_pending_open_file;

bool ends_with_project_extension(const std::string& arg) {
  // The extensions are ASCII, so lower-casing the ASCII letters of the tail decides the test.
  auto lower_tail = [&](size_t n) {
    std::string tail = arg.substr(arg.size() - n);
    for (char& c : tail) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return tail;
  };
  return arg.size() >= 5 && (lower_tail(5) == ".orvl" || lower_tail(5) == ".json");
}

}  // namespace

StartupRequest parse_startup_args(const std::vector<std::string>& args) {
  StartupRequest request;
  for (const auto& a : args) {
    if (a == "--selftest") request.selftest = true;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a.empty() || a.front() == '-') continue;
    if (ends_with_project_extension(a)) {
      request.open_path = a;
      break;
    }
  }
  return request;
}

int run_selftest_switch() {
  SelfTestReport report = run_self_test();
  std::filesystem::path path = os::temp_dir() / "Orvalis-selftest.txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << report.text;  // a report that cannot be written is still printed
  }
  std::cout << report.text << '\n' << "(report: " << path.string() << ")" << std::endl;
  return report.failures == 0 ? 0 : 1;
}

void set_pending_open_file(std::string path) {
  std::lock_guard lock(g_pending_mutex);
  g_pending_open_file = std::move(path);
}

std::optional<std::string> take_pending_open_file() {
  std::lock_guard lock(g_pending_mutex);
  return std::exchange(g_pending_open_file, std::nullopt);
}

AppHost* app_handle() {
  return g_app_handle.load();
}

void setup_app(AppHost& host) {
  AppHost* expected = nullptr;
  g_app_handle.compare_exchange_strong(expected, &host);  // the first handle wins
  install_event_sink(host);
  (void)process_start();

  namespace fs = std::filesystem;
  std::error_code ec;
  if (auto data = os::data_dir()) {
    fs::create_directories(*data, ec);
    load_backup_state(*data);
  }
  // Resolved again, as the folder may have appeared meanwhile.
  if (auto data = os::data_dir()) {
    fs::path autosave = *data / "autosave";
    fs::create_directories(autosave / "audio", ec);
    set_autosave_dir(autosave);
  }
}

void handle_command(CommandCall&& call) {
  if (!dispatch_command(call)) call.reply.reject("Command " + call.name + " not found");
}

bool on_window_event(AppHost& host, std::string_view label, WindowEvent event) {
  if (label == "mini") {
    // The mini window closes freely; the main window hears of its end however it came.
    if (event == WindowEvent::Destroyed) emit_mini_window(host, false);
    return false;
  }
  if (event == WindowEvent::CloseRequested) {
    request_quit(host);
    return true;
  }
  return false;
}

bool on_exit_requested(AppHost& host, std::optional<int> code) {
  if (code) return false;
  request_quit(host);
  return true;
}

}  // namespace orv
