#include "base/console_log.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/integer_text.h"
#include "base/os.h"
#include "base/text.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

// A line longer than this is cut into pieces of this size: the log is for reading.
constexpr size_t kMaxLine = 8192;
// The pipe may hold this much while the writer is held up (the kernel's default is 64 KiB).
constexpr int kPipeBytes = 1 << 20;
// What flush() writes into the pipe: a line no program writes, followed by the flush's number
// and a line break. A line break goes before it, so that it begins a line even after a line
// another process has not finished yet; that makes an empty line, and empty lines are left out.
constexpr std::string_view kFlushMarker = "\x01orv-log-flush ";

bool is_power_of_ten(uint64_t n) {
  while (n >= 10 && n % 10 == 0) n /= 10;
  return n == 1;
}

void write_log_bytes(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses the line; the program goes on
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// The escape that stands for the `n` bytes at text[i] in a log line (n is 0 for a byte that
// begins no well-formed UTF-8 character), empty when they stand for themselves.
std::string_view escape_at(std::string_view text, size_t i, size_t n, char (&buffer)[8]) {
  const auto byte = static_cast<uint8_t>(text[i]);
  if (n == 1) {
    switch (byte) {
      case '\\':
        return "\\\\";
      case '\n':
        return "\\n";
      case '\r':
        return "\\r";
      case '\t':
        return "\\t";
      default:
        if (byte >= 0x20 && byte < 0x7F) return {};
    }
  }
  if (n <= 1) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
    return buffer;
  }
  const auto second = static_cast<uint8_t>(text[i + 1]);
  if (n == 2 && byte == 0xC2 && second < 0xA0) {  // U+0080..U+009F
    std::snprintf(buffer, sizeof buffer, "\\u%04x", second);
    return buffer;
  }
  if (n == 3 && byte == 0xE2 && second == 0x80) {
    if (text[i + 2] == '\xA8') return "\\u2028";
    if (text[i + 2] == '\xA9') return "\\u2029";
  }
  return {};
}

}  // namespace

std::string escape_log_text(std::string_view text, size_t max_bytes) {
  max_bytes = std::max<size_t>(max_bytes, 64);
  // Room kept for the note of a cut: " ... (" + up to 20 digits + " more bytes)".
  constexpr size_t kNoteRoom = 6 + 20 + 12;
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  size_t fits = 0;  // out's size and text's bytes taken when out last had room for the note
  size_t taken = 0;
  char buffer[8];
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_sequence_length(text, i);
    const size_t n = length == 0 ? 1 : length;
    const std::string_view escape = escape_at(text, i, length, buffer);
    const std::string_view piece = escape.empty() ? text.substr(i, n) : escape;
    if (out.size() + piece.size() > max_bytes) {
      out.resize(fits);
      out += " ... (" + std::to_string(text.size() - taken) + " more bytes)";
      return out;
    }
    out += piece;
    i += n;
    if (out.size() + kNoteRoom <= max_bytes) {
      fits = out.size();
      taken = i;
    }
  }
  return out;
}

std::vector<std::string> RepeatSummary::feed(std::string_view line) {
  auto it = seen_.find(std::string(line));
  if (it == seen_.end()) {
    if (seen_.size() < kMaxDistinct) seen_.emplace(std::string(line), Seen{1, 1});
    return {std::string(line)};
  }
  Seen& seen = it->second;
  ++seen.count;
  if (!is_power_of_ten(seen.count)) return {};
  seen.noted = seen.count;
  return {repeat_note(line, seen.count, false)};
}

std::vector<std::string> RepeatSummary::finish() {
  std::vector<std::string> notes;
  for (auto& [line, seen] : seen_) {
    if (seen.count == seen.noted) continue;
    seen.noted = seen.count;
    notes.push_back(repeat_note(line, seen.count, true));
  }
  return notes;
}

std::string repeat_note(std::string_view line, uint64_t count, bool final) {
  return "[log] the line below came " + std::to_string(count) +
         (final ? " times in all: " : " times so far: ") + std::string(line);
}

std::string log_time_stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      when - std::chrono::system_clock::from_time_t(seconds))
                      .count();
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, ".%03d ", static_cast<int>(ms < 0 ? 0 : ms));
  return text;
}

struct ConsoleLog::Writer {
  fs::path file;
  uint64_t limit = 0;
  Clock clock;
  int read_fd = -1;
  int wake_fd = -1;
  int file_fd = -1;
  uint64_t file_size = 0;
  std::string partial;
  RepeatSummary summary;
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::condition_variable flushed_cv;
  uint64_t flushes_asked = 0;  // under mutex
  uint64_t flushed = 0;        // under mutex
  std::thread thread;

  ~Writer() {
    for (int fd : {read_fd, wake_fd, file_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool open_file() {
    file_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file_fd < 0) return false;
    struct stat st {};
    file_size = ::fstat(file_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
  }

  void rotate() {
    ::close(file_fd);
    file_fd = -1;
    std::error_code ec;
    fs::rename(file, fs::path(file.string() + ".1"), ec);
    open_file();
  }

  void write_line(std::string_view text) {
    std::string line = log_time_stamp(clock());
    line += text;
    line += '\n';
    if (file_size > 0 && file_size + line.size() > limit) rotate();
    if (file_fd < 0) return;
    write_log_bytes(file_fd, line);
    file_size += line.size();
  }

  void take_line(std::string_view line) {
    if (line.starts_with(kFlushMarker)) {
      for (const std::string& note : summary.finish()) write_line(note);
      const uint64_t number =
          parse_integer<uint64_t>(line.substr(kFlushMarker.size()), {.sign = false}).value_or(0);
      {
        std::lock_guard lock(mutex);
        if (number > flushed) flushed = number;
      }
      flushed_cv.notify_all();
      return;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    for (const std::string& out : summary.feed(line)) write_line(out);
  }

  void take_bytes(std::string_view bytes) {
    partial.append(bytes);
    size_t start = 0;
    for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
      take_line(std::string_view(partial).substr(start, end - start));
    }
    partial.erase(0, start);
    while (partial.size() >= kMaxLine) {
      take_line(std::string_view(partial).substr(0, kMaxLine));
      partial.erase(0, kMaxLine);
    }
  }

  // Reads what the pipe holds now; false when every writing end is closed.
  bool drain() {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::read(read_fd, chunk, sizeof chunk);
      if (n > 0) {
        take_bytes(std::string_view(chunk, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n != 0;
    }
  }

  void run() {
    os::set_current_thread_name("console-log");
    for (;;) {
      pollfd fds[2] = {{read_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      const bool open = drain();
      if (stopping.load() || !open) break;
    }
    if (!partial.empty()) take_line(std::exchange(partial, std::string()));
    for (const std::string& note : summary.finish()) write_line(note);
  }
};

Result<std::unique_ptr<ConsoleLog>> ConsoleLog::open(const fs::path& file, uint64_t limit_bytes,
                                                     Clock clock) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  auto writer = std::make_unique<Writer>();
  writer->file = file;
  writer->limit = limit_bytes;
  writer->clock = std::move(clock);
  if (!writer->open_file()) return Error{"cannot open " + file.string() + ": " + errno_text(errno)};
  if (writer->file_size > limit_bytes) writer->rotate();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"cannot make a pipe: " + errno_text(errno)};
  writer->read_fd = fds[0];
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  (void)::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // the default size serves too
  writer->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (writer->wake_fd < 0) {
    ::close(fds[1]);
    return Error{"cannot make an eventfd: " + errno_text(errno)};
  }
  std::unique_ptr<ConsoleLog> log(new ConsoleLog());
  log->file_ = file;
  log->write_fd_ = fds[1];
  Writer* w = writer.get();
  // A std::thread rather than os::start_thread: the destructor joins it.
  w->thread = std::thread([w] { w->run(); });
  log->writer_ = std::move(writer);
  return log;
}

ConsoleLog::~ConsoleLog() {
  writer_->stopping.store(true);
  const uint64_t one = 1;
  (void)::write(writer_->wake_fd, &one, sizeof one);
  writer_->thread.join();
  ::close(write_fd_);
}

Status ConsoleLog::capture(int fd) const {
  if (::dup2(write_fd_, fd) < 0) return Error{"dup2: " + errno_text(errno)};
  return {};
}

static_assert(ConsoleLog::kWholeLineBytes <= PIPE_BUF, "a line must reach the pipe in one piece");

bool ConsoleLog::write_line(std::string_view head, std::string_view text) const {
  std::string line(head.substr(0, kWholeLineBytes / 2));
  line += escape_log_text(text, kWholeLineBytes - 1 - line.size());
  line += '\n';
  // Written whole or not at all, as the flush's marker.
  return ::write(write_fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

bool ConsoleLog::flush(std::chrono::milliseconds limit) {
  uint64_t number = 0;
  {
    std::lock_guard lock(writer_->mutex);
    number = ++writer_->flushes_asked;
  }
  const std::string marker = "\n" + std::string(kFlushMarker) + std::to_string(number) + "\n";
  // Written whole or not at all: the pipe takes writes of up to PIPE_BUF bytes in one piece.
  if (::write(write_fd_, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size()))
    return false;
  std::unique_lock lock(writer_->mutex);
  return writer_->flushed_cv.wait_for(lock, limit, [&] { return writer_->flushed >= number; });
}

namespace {
std::atomic<ConsoleLog*> g_console_log{nullptr};
}  // namespace

void install_console_log(std::unique_ptr<ConsoleLog> log) {
  ConsoleLog* expected = nullptr;
  // The process's log lives until the process ends.
  if (g_console_log.compare_exchange_strong(expected, log.get())) (void)log.release();
}

ConsoleLog* console_log() {
  return g_console_log.load();
}

void write_log_line(std::string_view head, std::string_view text) {
  if (ConsoleLog* log = g_console_log.load()) (void)log->write_line(head, text);
}

void flush_console_log(std::chrono::milliseconds limit) {
  if (ConsoleLog* log = g_console_log.load()) (void)log->flush(limit);
}

}  // namespace orv
