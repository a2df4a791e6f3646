// Other processes for the tests of temporary files that a writer leaves behind: one that stays
// alive for the length of a test, and the id of one that is gone.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace orv::test {

// A child that lives until the object goes (it waits on a pipe that only this side holds open).
class LivingProcess {
 public:
  LivingProcess() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char byte;
      while (::read(fds[0], &byte, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    hold_ = fds[1];
  }
  ~LivingProcess() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LivingProcess(const LivingProcess&) = delete;
  LivingProcess& operator=(const LivingProcess&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
};

// The id of a process that has exited and been reaped. Ids are handed out in rising order and
// wrap only after the whole range, so it stays free for the length of a test.
inline pid_t gone_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return pid;
}

// Gives a file the modification time `age` ago, as if it had been written then.
inline void set_age(const std::filesystem::path& file, std::chrono::seconds age) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= static_cast<time_t>(age.count());
  times[1] = times[0];
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

}  // namespace orv::test
