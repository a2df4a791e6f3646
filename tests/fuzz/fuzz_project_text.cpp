// libFuzzer target: arbitrary bytes as a project file, read through the windowed scan that swaps
// data URLs and checks the file's shape. A read text never holds a byte the file did not hold in
// that place, except for placeholders; a refusal always says what it refused.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "project_io/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("project", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto read = orv::read_project_text(path);
  if (!read.ok()) {
    if (!read.error().starts_with("read failed: ")) __builtin_trap();
    return 0;
  }
  if (read->temp.entries.empty() &&
      read->text != std::string(reinterpret_cast<const char*>(data), size)) {
    __builtin_trap();
  }
  return 0;
}
