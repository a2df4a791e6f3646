// The host's windows: each a GTK top-level window holding one web view that shows a page of
// ours. Creation, the registry by label (for the main thread, and the labels alone for the
// others), closing through the close hook and the end of a window; and windows made ahead of
// need, kept apart from the registry, hidden, until they are revealed.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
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
#include "hosts/gtk/first_picture.h"
#include "hosts/gtk/key_order.h"
#include "hosts/gtk/show_handover.h"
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
  // Tells this window apart from a later one of the same label, for callbacks that may outlive
  // it.
  uint64_t serial = 0;
  bool focus = true;
  // A window made ahead of need: its show (windows.cpp), while it waits to be mapped after
  // handing its page the show the wait's timeout, and the page's picture that it shows until
  // the page draws on its own.
  std::unique_ptr<ShowHandover> handover;
  guint map_wait = 0;
  FirstPicture first_picture;
};

struct WindowHooks {
  // True when the close must be prevented (the quit handshake keeps "main" open).
  std::function<bool(std::string_view label)> close_requested;
  // After the window is gone from the registry.
  std::function<void(std::string_view label)> destroyed;
  // One event to the page of the window `label`.
  std::function<void(std::string label, std::string_view event, std::string payload)> emit;
  // The page of a window in the registry has finished loading.
  std::function<void(std::string_view label)> page_loaded;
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
  // Builds the window of `options` with its page loading, hidden and outside the registry, unless
  // that label has a window or a prepared one already.
  Status prepare(const WindowOptions& options);
  // Moves the window prepared for `label` into the registry and shows it, its page handed
  // `shown_json` first (see ShowHandover); false when none is prepared.
  bool reveal(std::string_view label, std::string shown_json);
  // The registry's windows only: a prepared window is nobody's until revealed.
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
  HostWindow* build(const WindowOptions& options, bool prepared);
  bool registered(HostWindow* window);
  HostWindow* by_serial(uint64_t serial);
  void page_message(HostWindow* window, std::string_view message);
  void hand_over(HostWindow* window, ShowHandover::Step step);
  void map(HostWindow* window);
  void drop_later(HostWindow* window);
  void drop_prepared(uint64_t serial);
  void load_changed(HostWindow* window, WebKitLoadEvent event);

  WebKitWebContext* context_;
  bool automation_;
  WindowHooks hooks_;
  // A window is in here from creation until its "destroy".
  std::map<std::string, HostWindow*, std::less<>> windows_;
  // The same labels for the other threads.
  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
  // Windows made ahead of need, by label, until revealed or dropped.
  std::map<std::string, HostWindow*, std::less<>> prepared_;
  uint64_t last_serial_ = 0;
};

}  // namespace orv::gtk
