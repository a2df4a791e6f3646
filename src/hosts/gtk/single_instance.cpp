/*
 * Keeps one running process per data folder, through a GtkApplication registered on the session
 * bus. The process that claims the name gets later starts through the activate and open signals,
 * which call the stored callback. A process whose claim returns false passes its file on with
 * hand_over instead.
 */
#include "hosts/gtk/single_instance.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/app_identity.h"
#include "base/os.h"

namespace orv::gtk {

std::string instance_id() {
  std::string id(kAppIdentifier);
  const auto data = os::data_dir();
  const char* home = std::getenv("HOME");
  // Reads the home folder unchecked, so it is called only after the null test.
  const auto usual = [&] {
    return (std::filesystem::path(home) / ".local" / "share" / id).lexically_normal();
  };
  // With HOME at /home/u, a data folder of /home/u/.local/share/ID, or none at all, keeps the
  // plain identifier.
  if (!data || (home != nullptr && data->lexically_normal() == usual())) return id;
  // FNV-1a: only a name that differs for different folders is needed, nothing secret.
  uint64_t hash = 0xcbf29ce484222325ULL;
  // Hashes the normalised path, so "/x/a/../b" and "/x/b" give the same name.
  for (unsigned char c : data->lexically_normal().string()) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char digest[20];
  // The "d" keeps this part from starting with a digit, which bus names forbid. Two characters, 16
  // hex digits and the terminator take 19 of the 20 bytes.
  std::snprintf(digest, sizeof digest, ".d%016llx", static_cast<unsigned long long>(hash));
  return id + digest;
}

SingleInstance::SingleInstance()
    : app_(gtk_application_new(instance_id().c_str(), G_APPLICATION_HANDLES_OPEN)) {
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* instance = static_cast<SingleInstance*>(self);
                     if (instance->later_) instance->later_(std::nullopt);
                   }),
                   this);
  g_signal_connect(app_, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                     auto* instance = static_cast<SingleInstance*>(self);
                     if (!instance->later_) return;
                     // Only a file on this machine can be opened; anything else just raises.
                     char* path = count > 0 ? g_file_get_path(files[0]) : nullptr;
                     if (path == nullptr) return instance->later_(std::nullopt);
                     std::string chosen(path);
                     g_free(path);
                     instance->later_(chosen);
                   }),
                   this);
}

// True means this process should carry on as the running one, which includes a failed
// registration.
bool SingleInstance::claim() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    std::fprintf(stderr, "orvtime: runs on its own, as the session bus refused its name: %s\n",
                 error->message);
    g_error_free(error);
    return true;
  }
  return !g_application_get_is_remote(G_APPLICATION(app_));
}

void SingleInstance::hand_over(const std::optional<std::string>& open_path) {
  if (open_path) {
    // Resolves a relative path against this process's working folder, which the receiving process
    // need not share.
    GFile* file = g_file_new_for_commandline_arg(open_path->c_str());
    g_application_open(G_APPLICATION(app_), &file, 1, "");
    g_object_unref(file);
  } else {
    g_application_activate(G_APPLICATION(app_));
  }
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  // The call above may only have queued its message; flushing sends it before this process can
  // exit.
  if (bus != nullptr) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void SingleInstance::on_later_start(
    std::function<void(const std::optional<std::string>& open_path)> later) {
  later_ = std::move(later);
}

}  // namespace orv::gtk
