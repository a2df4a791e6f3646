// The host's windows: each a GTK top-level window holding one web view that shows a page of
// ours. Creation, the registry by label (for the main thread, and the labels alone for the
// others), closing through the close hook and the end of a window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "hosts/gtk/key_order.h"
#include "main/app_host.h"

namespace orv::gtk {

class Windows;
struct HostWindow;

// A page's full-screen request, answered once the window manager has switched the window (or
// refused to within a short wait).
struct FullscreenWait {
  HostWindow* window = nullptr;
  WebKitURISchemeRequest* request = nullptr;  // one reference
  bool on = false;
  guint timeout = 0;
};

struct HostWindow {
  Windows* windows = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::unique_ptr<FullscreenWait>> fullscreen_waits;  // main thread only
  // The page listens for moves and resizes; the last geometry it heard (physical pixels).
  bool geometry_watched = false;
  std::optional<std::array<int, 4>> geometry_sent;
  std::unique_ptr<KeyOrder> key_order;
};

struct WindowHooks {
  // True when the close must be prevented (the quit handshake keeps "main" open).
  std::function<bool(std::string_view label)> close_requested;
  // After the window is gone from the registry.
  std::function<void(std::string_view label)> destroyed;
  // One event to the page of the window `label`.
  std::function<void(std::string label, std::string_view event, std::string payload)> emit;
};

// Main thread only, but for exists().
class Windows {
 public:
  // `automation`: every window is created controlled by the driver (WebKitWebDriver).
  Windows(WebKitWebContext* context, bool automation, WindowHooks hooks)
      : context_(context), automation_(automation), hooks_(std::move(hooks)) {}
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  Status create(const WindowOptions& options);
  HostWindow* find(std::string_view label);
  HostWindow* find(WebKitWebView* view);
  const std::map<std::string, HostWindow*, std::less<>>& all() const { return windows_; }
  // Any thread.
  bool exists(std::string_view label);
  // Closing by request goes through the same hook as the close button, so "main" stays open
  // for the quit handshake while other windows close at once.
  void close(std::string_view label);

  // The window of the page that sent `request`, when that page is one of ours in one of our
  // windows and the request is a POST; otherwise the request is answered here and null
  // returned.
  HostWindow* calling_window(WebKitURISchemeRequest* request);

  void emit(std::string label, std::string_view event, std::string payload) {
    hooks_.emit(std::move(label), event, std::move(payload));
  }

 private:
  bool close_requested(HostWindow* window);
  void destroyed(HostWindow* window);

  WebKitWebContext* context_;
  bool automation_;
  WindowHooks hooks_;
  // A window is in here from creation until its "destroy".
  std::map<std::string, HostWindow*, std::less<>> windows_;
  // The same labels for the other threads.
  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
};

}  // namespace orv::gtk
