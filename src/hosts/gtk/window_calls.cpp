#include "hosts/gtk/window_calls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/gtk/scheme.h"

namespace orv::gtk {
namespace {

// The event a window's page hears after its window moved or was resized, once it asked to.
constexpr std::string_view kGeometryEvent = "__window-geometry";
// How long a full-screen switch may take before the page hears that it did not happen (no
// window manager, or one that refuses).
constexpr guint kFullscreenWaitMs = 1500;

// The whole-number arguments of a window operation ("640/400" of "set-size/640/400"); nullopt
// unless there are exactly `count`.
std::optional<std::vector<int>> window_args(std::string_view rest, size_t count) {
  std::vector<int> values;
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    int value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size())
      return std::nullopt;
    values.push_back(value);
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

// The window's frame position and its own size, in device pixels (GTK works in logical ones).
std::array<int, 4> physical_geometry(HostWindow* window) {
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  const int scale = gtk_widget_get_scale_factor(window->window);
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(gtk_window, &x, &y);
  gtk_window_get_size(gtk_window, &width, &height);
  return {x * scale, y * scale, width * scale, height * scale};
}

// Every attached monitor: position and size in device pixels, with its scale factor.
std::string monitors_json(HostWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(window->window);
  nlohmann::json list = nlohmann::json::array();
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    list.push_back({{"x", area.x * scale},
                    {"y", area.y * scale},
                    {"width", area.width * scale},
                    {"height", area.height * scale},
                    {"scale", scale}});
  }
  return list.dump();
}

bool is_fullscreen(HostWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window->window);
  return gdk_window != nullptr &&
         (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

// Centres the window's frame in the work area of the monitor it is on.
void center(HostWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window->window);
  if (gdk_window == nullptr) return;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  gtk_window_move(GTK_WINDOW(window->window), area.x + (area.width - frame.width) / 2,
                  area.y + (area.height - frame.height) / 2);
}

// Answers `wait` (JSON on 200, else the error text) and forgets it.
void end_fullscreen_wait(FullscreenWait* wait, guint status, std::string body) {
  if (wait->timeout != 0) g_source_remove(wait->timeout);
  if (status == 200)
    finish_json(wait->request, std::move(body));
  else
    finish_text(wait->request, status, std::move(body));
  g_object_unref(wait->request);
  auto& waits = wait->window->fullscreen_waits;
  std::erase_if(waits, [wait](const auto& held) { return held.get() == wait; });
}

// Answers once the window is in the asked state: the window manager decides, and without one
// (or when it refuses) the page hears so and can use its own full screen instead.
void set_fullscreen(HostWindow* window, WebKitURISchemeRequest* request, bool on) {
  if (is_fullscreen(window) == on) return finish_json(request, "true");
  auto wait = std::make_unique<FullscreenWait>();
  wait->window = window;
  wait->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  wait->on = on;
  wait->timeout = g_timeout_add(
      kFullscreenWaitMs,
      [](gpointer data) -> gboolean {
        auto* timed_out = static_cast<FullscreenWait*>(data);
        timed_out->timeout = 0;
        end_fullscreen_wait(timed_out, 409,
                            timed_out->on ? "the window did not go full screen"
                                          : "the window did not leave full screen");
        return G_SOURCE_REMOVE;
      },
      wait.get());
  window->fullscreen_waits.push_back(std::move(wait));
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(window->window));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window->window));
}

}  // namespace

void on_window_request(HostWindow* window, WebKitURISchemeRequest* request,
                       const std::string& path) {
  const std::string_view route = std::string_view(path).substr(kWindowPrefix.size());
  const size_t slash = route.find('/');
  const std::string_view op = route.substr(0, slash);
  const std::string_view rest =
      slash == std::string_view::npos ? std::string_view() : route.substr(slash + 1);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  if (op == "set-size" || op == "set-position") {
    auto args = window_args(rest, 2);
    if (!args) return finish_text(request, 400, "bad arguments for " + std::string(op));
    const int a = (*args)[0];
    const int b = (*args)[1];
    // X cannot make a window larger than 32767 pixels either way; GTK only warns about it.
    if (op == "set-size")
      gtk_window_resize(gtk_window, std::clamp(a, 1, 32767), std::clamp(b, 1, 32767));
    else
      gtk_window_move(gtk_window, a, b);
    return finish_json(request, "null");
  }
  if (!rest.empty() || slash != std::string_view::npos)
    return finish_text(request, 404, "unknown window operation: " + std::string(route));
  if (op == "keep-above-on" || op == "keep-above-off") {
    gtk_window_set_keep_above(gtk_window, op == "keep-above-on" ? TRUE : FALSE);
  } else if (op == "monitors") {
    return finish_json(request, monitors_json(window));
  } else if (op == "scale-factor") {
    return finish_json(request, std::to_string(gtk_widget_get_scale_factor(window->window)));
  } else if (op == "inner-size") {
    auto [x, y, width, height] = physical_geometry(window);
    return finish_json(request, nlohmann::json{{"width", width}, {"height", height}}.dump());
  } else if (op == "outer-position") {
    auto [x, y, width, height] = physical_geometry(window);
    return finish_json(request, nlohmann::json{{"x", x}, {"y", y}}.dump());
  } else if (op == "watch-geometry") {
    window->geometry_watched = true;
    window->geometry_sent.reset();
  } else if (op == "minimize") {
    gtk_window_iconify(gtk_window);
  } else if (op == "toggle-maximize") {
    if (gtk_window_is_maximized(gtk_window))
      gtk_window_unmaximize(gtk_window);
    else
      gtk_window_maximize(gtk_window);
  } else if (op == "center") {
    center(window);
  } else if (op == "is-fullscreen") {
    return finish_json(request, is_fullscreen(window) ? "true" : "false");
  } else if (op == "fullscreen-on" || op == "fullscreen-off") {
    return set_fullscreen(window, request, op == "fullscreen-on");
  } else {
    return finish_text(request, 404, "unknown window operation: " + std::string(op));
  }
  finish_json(request, "null");
}

// Tells a page that watches its window where the window is now, when that changed.
// `width` and `height`: the size the event reports, which the window reads back only later.
void window_geometry_changed(HostWindow* window, int width, int height) {
  if (!window->geometry_watched) return;
  std::array<int, 4> now = physical_geometry(window);
  const int scale = gtk_widget_get_scale_factor(window->window);
  now[2] = width * scale;
  now[3] = height * scale;
  if (window->geometry_sent == now) return;
  window->geometry_sent = now;
  window->windows->emit(
      window->label, kGeometryEvent,
      nlohmann::json{{"x", now[0]}, {"y", now[1]}, {"width", now[2]}, {"height", now[3]}}.dump());
}

void window_state_changed(HostWindow* window, GdkWindowState state) {
  const bool full = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  std::vector<FullscreenWait*> reached;
  for (auto& wait : window->fullscreen_waits) {
    if (wait->on == full) reached.push_back(wait.get());
  }
  for (FullscreenWait* wait : reached) end_fullscreen_wait(wait, 200, "true");
}

void end_fullscreen_waits(HostWindow* window) {
  while (!window->fullscreen_waits.empty())
    end_fullscreen_wait(window->fullscreen_waits.front().get(), 410, "the window was closed");
}

}  // namespace orv::gtk
