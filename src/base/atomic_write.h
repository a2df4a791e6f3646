// Every state file of the program is replaced atomically: the bytes go to a temporary file
// beside the target, reach the disk, and a rename puts them in place, so a reader never sees
// a half-written file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace orv {

// With keep_previous the old target survives as its ".prev." copy (state.json keeps
// state.prev.json). A blocked rename is retried 12 times, 10, 25, 40 ... 175 ms apart.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         bool keep_previous);

// stem + ".prev." + extension: "project.json" -> "project.prev.json", "notes" -> "notes.prev.".
std::filesystem::path prev_path(const std::filesystem::path& target);

// Flushes a folder's entries: a rename is durable only once its folder is.
void sync_folder(const std::filesystem::path& folder);

// rename(from, to) under the schedule above; 0 or the last errno. A virus scanner or indexer
// can hold the target for a moment. `rename_fn` (0 or an errno) stands in for rename in tests.
using RenameFunction =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
int rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                      const RenameFunction& rename_fn = {});

// A temporary file that a save writes and then renames into place, known to the process while
// it exists so that a program ending in the middle of the save leaves none behind.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path);
  ~TempFile();  // forgets the file (the writer removes or renames it before)
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Creates (or truncates) the file for writing; a descriptor, or -1 with errno set. Once
  // end_temp_files ran nothing is created any more (errno ECANCELED).
  int create();

 private:
  std::filesystem::path path_;
};

// The program ends: waits up to `wait` for the saves writing temporary files to finish, then
// removes the files still being written (their saves then fail, and the files they replace
// stay as they were) and creates none from then on. Returns how many it removed.
size_t end_temp_files(std::chrono::milliseconds wait);
// Tests: temporary files may be created again.
void reset_temp_files_for_test();

}  // namespace orv
