// Reading whole files, writing whole buffers, and the owner of an open file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace orv {

// Closes the descriptor it holds when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct ReadFileLimits {
  // A file larger than this is refused before it is read, and again if it grows while read.
  uint64_t max_bytes = std::numeric_limits<uint64_t>::max();
  // Refuse anything that is not a regular file (a FIFO, a device, a folder). The file is
  // opened without blocking, so a FIFO with no writer cannot hold the caller.
  bool regular_only = true;
};

// The whole content of `path`, or the reason it cannot be had (the system's text, or "not a
// regular file", or "larger than N bytes").
Result<std::string> read_whole_file(const std::filesystem::path& path, ReadFileLimits limits = {});

// Writes every byte to `fd`, going on after interrupted and partial writes; fails with the
// system's text.
Status write_all(int fd, std::string_view bytes);

}  // namespace orv
