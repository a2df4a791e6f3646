// The program's log: what the program, its libraries and the processes it starts write to
// standard output and standard error goes, line by line with a time stamp, into a file that is
// kept after the program ends. Lines that come again and again (a sound library's complaint on
// every look for devices) are written once, with a note of how often they came.
//
// The writers never wait for the disk: standard output and error become the writing end of a
// pipe that does not block (a line that finds the pipe full is lost), and one writer thread of
// normal priority empties it into the file. The file is bounded: past its size limit it is
// renamed with the suffix ".1" (replacing the previous one) and a new one begun.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace orv {

// Decides which lines reach the log. The first time a line comes it is written; its repeats
// are counted, and a note is written when the count reaches 10, 100, 1000, ... and, from
// finish(), for every line that came again since its last note.
class RepeatSummary {
 public:
  // At most this many distinct lines are remembered; beyond them every line is written.
  static constexpr size_t kMaxDistinct = 2048;

  // The lines to write for `line`: the line itself, a note, or nothing.
  std::vector<std::string> feed(std::string_view line);
  // Notes for the lines that came again since their last note.
  std::vector<std::string> finish();

 private:
  struct Seen {
    uint64_t count = 0;  // how often the line came in all
    uint64_t noted = 1;  // the count the last note (or the line itself) told of
  };
  std::unordered_map<std::string, Seen> seen_;
};

// "[log] the line below came 10 times so far: " + line, or "in all" for the last note.
std::string repeat_note(std::string_view line, uint64_t count, bool final);

// `text` made fit to stand inside one log line, so that no text handed in from outside (a page's
// console, a peer) can begin a line of its own: the backslash doubled; line feed, carriage return
// and tab as \n, \r and \t; every other control character (C0, DEL) and a byte that is not part
// of well-formed UTF-8 as \xNN; the C1 controls and the line and paragraph separators as \uNNNN;
// every other character kept. A result longer than `max_bytes` (at least 64) is cut after a
// whole character and ends with " ... (N more bytes)", N counted in `text`.
std::string escape_log_text(std::string_view text, size_t max_bytes = SIZE_MAX);

// "YYYY-MM-DD HH:MM:SS.mmm " in local time.
std::string log_time_stamp(std::chrono::system_clock::time_point when);

class ConsoleLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Opens `file` for appending (creating its folder), rotating it first when it is already
  // over `limit_bytes`, and starts the writer thread.
  static Result<std::unique_ptr<ConsoleLog>> open(
      const std::filesystem::path& file, uint64_t limit_bytes,
      Clock clock = [] { return std::chrono::system_clock::now(); });
  // Stops the writer after it has written what the pipe holds.
  ~ConsoleLog();
  ConsoleLog(const ConsoleLog&) = delete;
  ConsoleLog& operator=(const ConsoleLog&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // The pipe's writing end (non-blocking). Whatever is written to it becomes lines of the log.
  int write_fd() const { return write_fd_; }
  // The longest line write_line() writes, its line feed included: the pipe takes a write of up
  // to PIPE_BUF bytes in one piece, so no other writer's bytes land inside it, and the writer
  // cuts no line this short.
  static constexpr size_t kWholeLineBytes = 4096;
  // Writes `head` and then `text`, escaped by escape_log_text and cut to fit, as one line in one
  // write. `head` is the caller's own text, without control characters. False when the pipe was
  // full: the line is lost, as any writer's would be.
  bool write_line(std::string_view head, std::string_view text) const;
  // Makes `fd` (1, 2) a duplicate of the writing end; processes started later inherit it.
  Status capture(int fd) const;

  // Waits, at most `limit`, until everything written to the pipe before this call is in the
  // file, with the notes of the lines repeated since their last note. False at the limit.
  bool flush(std::chrono::milliseconds limit);

 private:
  ConsoleLog() = default;
  struct Writer;
  std::filesystem::path file_;
  int write_fd_ = -1;
  std::unique_ptr<Writer> writer_;
};

// The process's log: started once by the window program; while none runs the calls below do
// nothing.
void install_console_log(std::unique_ptr<ConsoleLog> log);
ConsoleLog* console_log();
// ConsoleLog::write_line on the process's log.
void write_log_line(std::string_view head, std::string_view text);
// Before the process ends (it ends without destructors): the lines written so far reach the
// file, at most `limit` later.
void flush_console_log(std::chrono::milliseconds limit);

}  // namespace orv
