/*
 * Reads whole files and writes whole buffers in loops, since one system call may move only part;
 * the checks look at the opened descriptor, so they concern the very file read.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orv {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<std::string> read_whole_file(const std::filesystem::path& path, ReadFileLimits limits) {
  const int flags = O_RDONLY | O_CLOEXEC | (limits.regular_only ? O_NONBLOCK : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) return Error{errno_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{errno_text(errno)};
  if (limits.regular_only && !S_ISREG(st.st_mode)) return Error{"not a regular file"};
  const auto too_large = [&] {
    return Error{"larger than " + std::to_string(limits.max_bytes) + " bytes"};
  };
  // With max_bytes 100, a file of 100 bytes passes and one of 101 is refused; other kinds are
  // bounded only in the loop.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limits.max_bytes) {
    return too_large();
  }

  std::string out;
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{errno_text(errno)};
    if (n == 0) break;
    // The size can change between the examination and the read.
    if (out.size() + static_cast<size_t>(n) > limits.max_bytes) return too_large();
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes written before the failure stay written; a full non-blocking descriptor (EAGAIN)
      // ends here too.
      return Error{errno_text(errno)};
    }
    // After 3 of 10 bytes, the next round offers the remaining 7.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace orv
