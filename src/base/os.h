// Operating-system services of the back end on Linux: folders, thread names and priorities,
// detached threads and processes. No GUI here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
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
// $XDG_CACHE_HOME (else ~/.cache) joined with the application identifier: what may be thrown
// away at any time (the web view's cache).
std::optional<std::filesystem::path> cache_dir();
// $XDG_STATE_HOME (else ~/.local/state) joined with the application identifier: what is worth
// keeping but is no data of the user's (the log).
std::optional<std::filesystem::path> state_dir();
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

// A word another thread changes to wake a sleeper early: `wait_for_word_change` sleeps until
// `word` no longer holds `seen` (after `wake_word_waiters`) or until `deadline` on the monotonic
// clock, whichever comes first; spurious returns are possible, as with a condition variable.
// No lock is shared with the waker, so a real-time thread never waits for an ordinary one.
void wait_for_word_change(const std::atomic<uint32_t>& word, uint32_t seen,
                          std::chrono::steady_clock::time_point deadline);
void wake_word_waiters(std::atomic<uint32_t>& word);

// Starts a named detached thread; false when it cannot be created.
bool start_thread(std::string_view name, std::function<void()> body);

// Starts a program with these arguments (argv[0] looked up in PATH) without a shell and without
// waiting; the child is reaped in the background. Its stdin and stdout are /dev/null (the
// headless host's protocol runs on the process's own), its stderr is inherited, and it blocks
// no signal. Fails with the system's error text.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace orv::os

namespace orv::os {

// ------------------------------------------------ temporary files of other processes

// Whether the process that wrote a file can no longer be writing it: no process has the id `pid`
// (or only a zombie does), or the process that has it now started after the file was last
// modified, so the id has been reused since. When that cannot be told (a process of another
// user whose start is hidden), the writer counts as alive.
bool file_writer_gone(int pid, const struct timespec& modified);

// Removes the regular files of `folder` whose name `writer_of` recognises as a temporary file of
// process id it returns, when that writer is gone. A living writer's file is never touched, so
// two running copies of the program can share a folder. Failures are ignored; returns how many
// files were removed.
using TempFileWriter = std::function<std::optional<int>(std::string_view name)>;
size_t remove_temp_files_of_gone_writers(const std::filesystem::path& folder,
                                         const TempFileWriter& writer_of);

// The process id in a name ending in "." + digits + `suffix` (".tmp", or "-" + digits + ".tmp"
// with `counted`), with the part before that dot; nothing for any other name.
struct TempNameParts {
  std::string_view target;  // what comes between the leading "." and the process id
  int pid = 0;
};
std::optional<TempNameParts> parse_temp_name(std::string_view name, bool counted);

// The full path of a program found in PATH, or nullopt.
std::optional<std::string> find_program(std::string_view name);

// Runs a program (no shell) with stdin from /dev/null and its output discarded, and waits for
// it; its exit status, or -1 when it could not start or did not exit normally.
int run_and_wait(const std::vector<std::string>& argv);

}  // namespace orv::os
