#include "main/app.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "audio_probe/scope_state.h"
#include "autosave/autosave.h"
#include "backup/backup.h"
#include "base/env_port.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"
#include "bpm_link/bpm_link.h"
#include "cue_sched/schedule_slot.h"
#include "ltc_decode/ltc_capture.h"
#include "ltc_decode/ltc_reader.h"
#include "main/dispatch.h"
#include "main/mini_window.h"
#include "main/quit.h"
#include "midi/midi_activity.h"
#include "midi/midi_input.h"
#include "midi/midi_watcher.h"
#include "music_play/music_player.h"
#include "osc_engine/osc_record.h"
#include "pad_link/pad_link.h"
#include "selftest/selftest.h"
#include "timecode/clock_snapshot.h"
#include "timecode/engine_hooks.h"

namespace orv {
namespace {

std::atomic<AppHost*> g_app_handle{nullptr};

std::mutex g_pending_mutex;
std::optional<std::string> g_pending_open_file;

bool ends_with_project_extension(const std::string& arg) {
  // The extensions are ASCII, so lower-casing the ASCII letters of the tail decides the test.
  if (arg.size() < 5) return false;
  const std::string tail = ascii_lower(std::string_view(arg).substr(arg.size() - 5));
  return tail == ".orvl" || tail == ".json";
}

// Where a subsystem needs one beside or above it, it calls through what is installed here, so
// that calls between subsystems only go downward: the backup machine's gate over the cue
// engine's messages, the cue engine's hooks on every schedule installation, and the OSC
// recorder's clock and MIDI sources, the input scope's tap in the LTC reader's capture
// callback, the songs' output that the LTC reader never reads in place of its input, and the
// pad-light link's state that MIDI input's gate asks for.
void wire_subsystems() {
  install_send_gate(&backup_send_gate());
  static constexpr LtcSampleTap kScopeTap{scope_is_on, scope_tap};
  install_ltc_sample_tap(&kScopeTap);
  install_ltc_own_output_monitor(music_output_monitor);
  install_engine_hooks(EngineHooks{record_prefire, query_follow_clips});
  install_rec_osc_sources(
      [] {
        ClockSnapshot snapshot = clock_snapshot();
        return RecClockSnapshot{std::move(snapshot.src), snapshot.frame, snapshot.pos,
                                snapshot.running, std::move(snapshot.folder)};
      },
      [] { return midi_recently_active(); });
  install_pad_link_connected(pad_link_connected);
}

}  // namespace

StartupRequest parse_startup_args(const std::vector<std::string>& args) {
  StartupRequest request;
  for (const auto& a : args) {
    if (a == "--selftest") request.selftest = true;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--automation") {
      request.automation = true;
    } else if (a == "--help") {
      request.help = true;
    } else if (a == "--version") {
      request.version = true;
    } else if (a.starts_with("-") && a != "--selftest") {
      request.unknown_options.push_back(a);
    }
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

std::string version_line() {
  return std::string(kAppName) + " " + std::string(kAppVersion);
}

int run_selftest_switch() {
  SelfTestReport report = run_self_test();
  std::filesystem::path path = os::temp_dir() / "Orvalis-selftest.txt";
  // A report that cannot be written is still printed.
  (void)write_self_test_report(path, report.text);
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
  wire_subsystems();
  (void)process_start();
  // MIDI over UDP for tests on machines without MIDI ports.
  if (auto port = port_from_env("ORVA_TEST_MIDI_UDP")) start_midi_udp_test_listener(*port);
  // The BPM program's link: its HTTP server, then its UDP thread.
  start_bpm_link(program_bpm_link_context(&host));
  // The pad-light link's thread runs until the process ends; without it the program runs on.
  (void)start_pad_link(&host);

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

void on_later_start(AppHost& host, const std::optional<std::string>& open_path) {
  if (open_path) {
    set_pending_open_file(*open_path);
    host.emit_to("main", "open-project-file", json_quote(*open_path));
  }
  host.show_window("main");
  host.unminimize_window("main");
  host.focus_window("main");
}

bool on_window_event(AppHost& host, std::string_view label, WindowEvent event) {
  if (label == "mini") {
    // The mini window closes freely; the main window hears of its end however it came, and the
    // next one is prepared.
    if (event == WindowEvent::Destroyed) {
      emit_mini_window(host, false);
      prepare_mini_window(host, kMiniPrepareAfterClose);
    }
    return false;
  }
  if (event == WindowEvent::PageLoaded) {
    // Only once the main page is up, so that the mini window's page never slows the start.
    if (label == "main") prepare_mini_window(host, kMiniPrepareAfterMainLoad);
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

void on_terminate(AppHost& host) {
  request_terminate(host);
}

}  // namespace orv
