#include "music_play/song_pcm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace orv {
namespace {

constexpr int64_t kFrameBytes = 4;

// A file that has no name: O_TMPFILE where the file system has it, else a name removed at once.
Result<int> nameless_file(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = (folder / "song-XXXXXX").string();
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Error{"cannot make a file in " + folder.string() + ": " + errno_text(errno)};
  ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

Result<std::unique_ptr<SongPcm>> SongPcm::create(const std::filesystem::path& folder,
                                                 int64_t max_frames) {
  auto fd = nameless_file(folder);
  if (!fd) return Error{fd.error()};
  // The whole room is mapped at once, past the file's end: only pages the file has reached are
  // ever read, so the mapping never has to move while readers hold its address.
  const auto bytes = static_cast<size_t>(std::max<int64_t>(max_frames, 1) * kFrameBytes);
  void* base = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_NORESERVE, *fd, 0);
  if (base == MAP_FAILED) {
    const int err = errno;
    ::close(*fd);
    return Error{"cannot map the decoded song: " + errno_text(err)};
  }
  return std::unique_ptr<SongPcm>(
      new SongPcm(*fd, static_cast<const int16_t*>(base), std::max<int64_t>(max_frames, 1)));
}

SongPcm::~SongPcm() {
  ::munmap(const_cast<int16_t*>(base_), static_cast<size_t>(max_frames_ * kFrameBytes));
  ::close(fd_);
}

Status SongPcm::append(std::span<const int16_t> samples) {
  const auto frames = static_cast<int64_t>(samples.size() / 2);
  const int64_t at = ready_.load(std::memory_order_relaxed);
  if (frames > max_frames_ - at) return Error{"the song is longer than the player keeps"};
  // Written through the file, not the mapping: a full disk is then an error here rather than a
  // fault in whoever touches the page.
  const char* from = reinterpret_cast<const char*>(samples.data());
  size_t left = static_cast<size_t>(frames * kFrameBytes);
  off_t offset = static_cast<off_t>(at * kFrameBytes);
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, from, left, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // What this call wrote in part is cut off again, so the file ends where `ready` says.
      (void)::ftruncate(fd_, static_cast<off_t>(at * kFrameBytes));
      return Error{"cannot keep the decoded song: " + errno_text(err)};
    }
    from += n;
    left -= static_cast<size_t>(n);
    offset += n;
  }
  ready_.store(at + frames, std::memory_order_release);
  return {};
}

void SongPcm::read_ahead(int64_t from, int64_t count) const {
  const int64_t begin = std::clamp<int64_t>(from, 0, ready());
  const int64_t end = std::clamp<int64_t>(from + count, begin, ready());
  if (end <= begin) return;
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto start = reinterpret_cast<uintptr_t>(base_) + static_cast<uintptr_t>(begin * kFrameBytes);
  const auto stop = reinterpret_cast<uintptr_t>(base_) + static_cast<uintptr_t>(end * kFrameBytes);
  start -= start % page;
  (void)::madvise(reinterpret_cast<void*>(start), stop - start, MADV_WILLNEED);
}

}  // namespace orv
