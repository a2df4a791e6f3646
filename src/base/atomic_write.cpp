#include "base/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/files.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

// Writes and flushes the whole buffer.
Status write_and_sync(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return Error{errno_text(errno)};
  if (Status written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return Error{errno_text(errno)};
  // The close is checked: some file systems report a failed write only here.
  if (::close(fd.release()) != 0) return Error{errno_text(errno)};
  return {};
}

}  // namespace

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
  fs::path temp = folder / temp_name;

  std::error_code ec;
  if (Status written = write_and_sync(temp, bytes); !written) {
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
