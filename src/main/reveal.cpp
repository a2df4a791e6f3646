#include "main/reveal.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "base/os.h"

namespace orv {
namespace {

// file:// URI with everything but unreserved characters and "/" percent-encoded; commas too,
// because dbus-send splits array arguments at commas.
std::string file_uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

std::string folder_of(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

Status reveal_in_finder(const std::string& path) {
  std::vector<std::string> open_folder = {"xdg-open", folder_of(path)};
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") && os::find_program("dbus-send")) {
    // The file manager's ShowItems selects the file; without a file manager on the bus the
    // folder is opened instead. Neither is waited for by the caller.
    std::vector<std::string> show_items = {"dbus-send",
                                           "--session",
                                           "--print-reply",
                                           "--reply-timeout=3000",
                                           "--dest=org.freedesktop.FileManager1",
                                           "--type=method_call",
                                           "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1.ShowItems",
                                           "array:string:" + file_uri(path),
                                           "string:"};
    bool started = os::start_thread("reveal", [show_items, open_folder] {
      if (os::run_and_wait(show_items) != 0) (void)os::spawn_detached(open_folder);
    });
    if (started) return {};
  }
  if (Status spawned = os::spawn_detached(open_folder); !spawned) {
    return Error{"explorer failed: " + spawned.error()};
  }
  return {};
}

}  // namespace orv
