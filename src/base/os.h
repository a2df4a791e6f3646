// Operating-system services of the back end on Linux: folders, thread names and priorities,
// detached threads and processes. No GUI here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orv::os {

// $XDG_DATA_HOME (else ~/.local/share) joined with the application identifier; nullopt when
// neither $XDG_DATA_HOME nor $HOME gives an absolute folder.
std::optional<std::filesystem::path> data_dir();
// $TMPDIR when absolute, else /tmp.
std::filesystem::path temp_dir();
// The XDG "DOCUMENTS" user folder (user-dirs.dirs), else ~/Documents; nullopt without $HOME.
std::optional<std::filesystem::path> documents_dir();

// Linux keeps at most 15 bytes of a thread name. A longer name loses its last hyphen first
// ("osc-listen-65535" becomes "osc-listen65535", "web-remote-65535" "web-remote65535"), then
// is cut to 15 bytes.
std::string thread_name_for_kernel(std::string_view name);
void set_current_thread_name(std::string_view name);

// Real-time (SCHED_FIFO) priority where the process may have it, else the highest nice value it
// may take; never fails for lack of rights.
void set_current_thread_time_critical();

// Back to the ordinary scheduling class, for a thread started from a time-critical one (a new
// thread inherits its creator's policy).
void set_current_thread_normal_priority();

// Starts a named detached thread; false when it cannot be created.
bool start_thread(std::string_view name, std::function<void()> body);

// Starts a program with these arguments (argv[0] looked up in PATH), standard streams
// inherited, without a shell and without waiting; the child is reaped in the background.
// Fails with the system's error text.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace orv::os

namespace orv::os {

// The full path of a program found in PATH, or nullopt.
std::optional<std::string> find_program(std::string_view name);

// Runs a program (no shell) with its output discarded and waits for it; its exit status, or
// -1 when it could not start or did not exit normally.
int run_and_wait(const std::vector<std::string>& argv);

}  // namespace orv::os
