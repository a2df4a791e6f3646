// A small tmpfs for tests of a full disk. The test process moves into a mount namespace of its
// own with private mounts first, so the tmpfs is seen by the hosts it starts (they inherit the
// namespace) and by nothing else on the machine.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace orv::test {

// Why this process cannot have private mounts, or nothing once it has them. Call it before
// starting the hosts that must see the tmpfs, from the thread that starts them.
inline std::optional<std::string> enter_private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace here: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  }
  return std::nullopt;
}

// A tmpfs of `size` (as tmpfs's "size=" option takes it, e.g. "1m") over the folder `at`,
// detached again at the end of the scope.
class TmpfsMount {
 public:
  TmpfsMount(std::filesystem::path at, const std::string& size) : at_(std::move(at)) {
    const std::string options = "size=" + size;
    if (::mount("orv-full", at_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace orv::test
