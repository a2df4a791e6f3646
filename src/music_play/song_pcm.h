// A song's decoded samples, kept in a file of their own and read through a mapping of it: a
// show's songs decoded whole would take hundreds of megabytes of memory, while pages of a file
// are the kernel's to drop and read again. One writer (the decoder) appends; any number of
// readers read what it has published, at addresses that never move.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "base/result.h"

namespace orv {

class SongPcm {
 public:
  // A nameless file in `folder` (nothing is left behind when the program ends, however it ends)
  // for up to `max_frames` stereo frames.
  static Result<std::unique_ptr<SongPcm>> create(const std::filesystem::path& folder,
                                                 int64_t max_frames);
  ~SongPcm();
  SongPcm(const SongPcm&) = delete;
  SongPcm& operator=(const SongPcm&) = delete;

  // The writer: appends interleaved stereo samples and publishes them. Fails (publishing
  // nothing of this call) when the song outgrows its room or the disk is full.
  Status append(std::span<const int16_t> samples);

  // Readers: the first frame, and how many frames may be read from it.
  const int16_t* frames() const { return base_; }
  int64_t ready() const { return ready_.load(std::memory_order_acquire); }
  int64_t max_frames() const { return max_frames_; }
  // Asks the kernel to bring these frames in from the disk before they are read.
  void read_ahead(int64_t from, int64_t count) const;

 private:
  SongPcm(int fd, const int16_t* base, int64_t max_frames)
      : fd_(fd), base_(base), max_frames_(max_frames) {}

  int fd_;
  const int16_t* base_;
  int64_t max_frames_;
  std::atomic<int64_t> ready_{0};
};

}  // namespace orv
