#include "base/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

// The temporary files that exist now, each registered before it is created; one created while
// the end removes the others is removed by its own maker.
struct TempFiles {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<const TempFile*> open;
  bool ended = false;
};
TempFiles& temp_files() {
  static auto* files = new TempFiles;  // never destroyed: savers may outlive static teardown
  return *files;
}

// Writes and flushes the whole buffer.
Status write_and_sync(TempFile& temp, std::string_view bytes) {
  UniqueFd fd(temp.create());
  if (!fd.valid()) return Error{errno_text(errno)};
  if (Status written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return Error{errno_text(errno)};
  // The close is checked: some file systems report a failed write only here.
  if (::close(fd.release()) != 0) return Error{errno_text(errno)};
  return {};
}

}  // namespace

TempFile::TempFile(fs::path path) : path_(std::move(path)) {}

TempFile::~TempFile() {
  TempFiles& files = temp_files();
  {
    std::lock_guard lock(files.mutex);
    std::erase(files.open, this);
  }
  files.changed.notify_all();
}

int TempFile::create() {
  TempFiles& files = temp_files();
  {
    std::lock_guard lock(files.mutex);
    if (files.ended) {
      errno = ECANCELED;
      return -1;
    }
    if (std::find(files.open.begin(), files.open.end(), this) == files.open.end()) {
      files.open.push_back(this);
    }
  }
  // Opened outside the lock: an open that blocks (a named pipe left at the temporary name)
  // must not hold up the end of the program, which takes the same lock.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int open_error = errno;
  std::lock_guard lock(files.mutex);
  if (fd >= 0 && files.ended) {
    // The end came while the file was being made, perhaps before it existed to be removed.
    ::close(fd);
    ::unlink(path_.c_str());
    errno = ECANCELED;
    return -1;
  }
  errno = open_error;
  return fd;
}

size_t end_temp_files(std::chrono::milliseconds wait) {
  TempFiles& files = temp_files();
  std::unique_lock lock(files.mutex);
  (void)files.changed.wait_for(lock, wait, [&] { return files.open.empty(); });
  files.ended = true;
  size_t removed = 0;
  for (const TempFile* file : files.open) {
    // The save goes on writing into a file without a name, and its rename then fails.
    if (::unlink(file->path().c_str()) == 0) ++removed;
  }
  return removed;
}

void reset_temp_files_for_test() {
  TempFiles& files = temp_files();
  std::lock_guard lock(files.mutex);
  files.ended = false;
}

// The rename lives in the folder's entries: without flushing the folder too, a power cut right
// after a completed save can bring the old file back.
void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) (void)::fsync(fd.get());
}

int rename_with_retry(const fs::path& from, const fs::path& to, const RenameFunction& rename_fn) {
  int last_error = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    int err =
        rename_fn ? rename_fn(from, to) : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
    if (err == 0) return 0;
    last_error = err;
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + 15 * attempt));
  }
  return last_error;
}

fs::path prev_path(const fs::path& target) {
  std::string name = target.filename().string();
  auto dot = name.rfind('.');
  std::string stem = name;
  std::string extension;
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  return target.parent_path() / (stem + ".prev." + extension);
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, bool keep_previous) {
  fs::path folder = target.parent_path();
  if (folder.empty() || !target.has_filename()) return Error{"no folder"};
  // has_filename() above means the name is never empty. Appended piece by piece: GCC 12 at
  // -O3 reports a false -Wrestrict for "." + name.
  std::string temp_name = ".";
  temp_name += target.filename().string();
  temp_name += '.';
  temp_name += std::to_string(::getpid());
  temp_name += ".tmp";
  TempFile temp_file(folder / temp_name);
  const fs::path& temp = temp_file.path();

  std::error_code ec;
  if (Status written = write_and_sync(temp_file, bytes); !written) {
    // A partial temporary file would keep the space of a full disk taken.
    fs::remove(temp, ec);
    return written;
  }

  if (keep_previous && fs::exists(fs::symlink_status(target, ec))) {
    // A hard link keeps the old content under the .prev name while the rename below replaces
    // only the target's directory entry. Where links are impossible, a copy does the same.
    fs::path prev = prev_path(target);
    fs::remove(prev, ec);
    fs::create_hard_link(target, prev, ec);
    if (ec) fs::copy_file(target, prev, fs::copy_options::overwrite_existing, ec);
  }

  if (int err = rename_with_retry(temp, target); err != 0) {
    fs::remove(temp, ec);
    return Error{errno_text(err)};
  }
  sync_folder(folder);
  return {};
}

}  // namespace orv
