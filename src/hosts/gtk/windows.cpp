#include "hosts/gtk/windows.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "base/console_log.h"
#include "hosts/gtk/event_delivery.h"
#include "hosts/gtk/host_script.h"
#include "hosts/gtk/scheme.h"
#include "hosts/gtk/window_calls.h"

namespace orv::gtk {
namespace {

void set_feature(WebKitSettings* settings, const char* identifier, bool enabled) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == identifier) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
      break;
    }
  }
  webkit_feature_list_unref(all);
}

bool is_audio_capture_only(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  return webkit_user_media_permission_is_for_audio_device(media) != FALSE &&
         webkit_user_media_permission_is_for_video_device(media) == FALSE &&
         webkit_user_media_permission_is_for_display_device(media) == FALSE;
}

// Our own pages may capture audio (the page's timecode reader) and nothing else: no camera,
// screen, geolocation, notifications or the like, and no capture for any other page.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (is_app_uri(webkit_web_view_get_uri(view)) && is_audio_capture_only(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // Our pages never leave our scheme and never open windows of their own.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_app_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The head of a log line for a console message of the page: the kinds the console script sends.
std::string_view console_head(std::string_view kind) {
  static constexpr std::pair<std::string_view, std::string_view> kHeads[] = {
      {"log", "console.log"},
      {"info", "console.info"},
      {"warn", "console.warn"},
      {"error", "console.error"},
      {"debug", "console.debug"},
      {"trace", "console.trace"},
      {"assert", "console.assert"},
      {"uncaught", "uncaught error"},
      {"rejection", "unhandled rejection"},
  };
  for (const auto& [known, head] : kHeads) {
    if (kind == known) return head;
  }
  return "console";
}

// One console message of the page in window `data` (its label): one line of the log, whatever
// the text holds.
void on_console_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* raw = jsc_value_to_string(value);
  const std::string_view message(raw != nullptr ? raw : "");
  const size_t blank = message.find(' ');
  const std::string_view kind = message.substr(0, blank);
  const std::string_view text =
      blank == std::string_view::npos ? std::string_view() : message.substr(blank + 1);
  std::string head = "[page ";
  head += static_cast<const char*>(data);
  head += "] ";
  head += console_head(kind);
  head += ": ";
  write_log_line(head, text);
  g_free(raw);
}

}  // namespace

HostWindow* Windows::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

HostWindow* Windows::find(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view == view) return window;
  }
  return nullptr;
}

bool Windows::exists(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.find(label) != labels_.end();
}

HostWindow* Windows::calling_window(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  HostWindow* window = view ? find(view) : nullptr;
  if (window == nullptr || !is_app_uri(webkit_web_view_get_uri(view))) {
    finish_text(request, 403, "forbidden");
    return nullptr;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    finish_text(request, 405, "commands are POST requests");
    return nullptr;
  }
  return window;
}

Status Windows::create(const WindowOptions& options) {
  if (options.label.empty()) return Error{"a window needs a label"};
  if (find(options.label)) {
    return Error{"a window labelled " + options.label + " already exists"};
  }
  HostWindow* window = build(options, false);
  windows_.emplace(options.label, window);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(options.label);
  }
  webkit_web_view_load_uri(window->view, (std::string(kAppOrigin) + options.page).c_str());
  map(window);
  return {};
}

Status Windows::prepare(const WindowOptions& options) {
  if (options.label.empty()) return Error{"a window needs a label"};
  if (find(options.label) || prepared_.contains(options.label)) return {};
  HostWindow* window = build(options, true);
  prepared_.emplace(options.label, window);
  webkit_web_view_load_uri(window->view, (std::string(kAppOrigin) + options.page).c_str());
  // A window never shown gives its view no size, and the page would lay itself out at none: it
  // gets the size the window will have, so that the show changes no layout.
  GtkWidget* view = GTK_WIDGET(window->view);
  gtk_widget_show(view);
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(view, &minimum, nullptr);
  GtkAllocation allocation{0, 0, std::max(options.width, minimum.width),
                           std::max(options.height, minimum.height)};
  gtk_widget_size_allocate(view, &allocation);
  return {};
}

bool Windows::reveal(std::string_view label, std::string shown_json) {
  auto it = prepared_.find(label);
  if (it == prepared_.end() || find(label)) return false;
  HostWindow* window = it->second;
  prepared_.erase(it);
  windows_.emplace(window->label, window);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(window->label);
  }
  hand_over(window, window->handover->reveal(std::move(shown_json)));
  return true;
}

bool Windows::registered(HostWindow* window) {
  auto it = windows_.find(window->label);
  return it != windows_.end() && it->second == window;
}

HostWindow* Windows::by_serial(uint64_t serial) {
  for (auto* registry : {&windows_, &prepared_}) {
    for (auto& [label, window] : *registry) {
      if (window->serial == serial) return window;
    }
  }
  return nullptr;
}

void Windows::map(HostWindow* window) {
  if (window->map_wait != 0) {
    g_source_remove(window->map_wait);
    window->map_wait = 0;
  }
  gtk_widget_show_all(window->window);
  if (window->focus) {
    gtk_window_present(GTK_WINDOW(window->window));
    gtk_widget_grab_focus(GTK_WIDGET(window->view));
  }
}

// What a prepared page tells: that it waits for its show, and that it has drawn its own frames
// since.
void Windows::page_message(HostWindow* window, std::string_view message) {
  if (!window->handover) return;
  if (message == "waiting") hand_over(window, window->handover->page_waits());
  if (message == "painted") window->first_picture.drop(window->window);
}

namespace {

// What a callback of WebKit's that may outlive its window holds instead of the window.
struct WindowRef {
  Windows* windows;
  uint64_t serial;
};

}  // namespace

void Windows::hand_over(HostWindow* window, ShowHandover::Step step) {
  if (step.show) {
    std::string script = "window.__orvHost&&window.__orvHost.__shown(";
    append_json_literal(script, *step.show);
    script += ");";
    webkit_web_view_evaluate_javascript(window->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  if (step.map_after_show) {
    // The web process takes the snapshot after it has run the show: the picture holds what the
    // show drew. Taken or failed, the window maps then, with or without it.
    webkit_web_view_get_snapshot(
        window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<WindowRef> ref(static_cast<WindowRef*>(data));
          GError* error = nullptr;
          cairo_surface_t* snapshot =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (error != nullptr) g_error_free(error);
          HostWindow* shown = ref->windows->by_serial(ref->serial);
          if (shown != nullptr && shown->map_wait != 0) {
            if (snapshot != nullptr) shown->first_picture.hold(shown->window, snapshot);
            ref->windows->map(shown);
          }
          if (snapshot != nullptr) cairo_surface_destroy(snapshot);
        },
        new WindowRef{this, window->serial});
    window->map_wait = g_timeout_add(
        ShowHandover::kMapWaitMs,
        [](gpointer data) -> gboolean {
          auto* waited = static_cast<HostWindow*>(data);
          waited->map_wait = 0;
          std::fprintf(stderr,
                       "orvtime: the %s page did not draw its show within %u ms; its window "
                       "shows without its first picture\n",
                       waited->label.c_str(), ShowHandover::kMapWaitMs);
          waited->windows->map(waited);
          return G_SOURCE_REMOVE;
        },
        window);
  }
  if (step.map_now) map(window);
}

// After the signal that told of the failure: the view is still in the middle of telling.
void Windows::drop_later(HostWindow* window) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* ref = static_cast<WindowRef*>(data);
        ref->windows->drop_prepared(ref->serial);
        return G_SOURCE_REMOVE;
      },
      new WindowRef{this, window->serial},
      [](gpointer data) { delete static_cast<WindowRef*>(data); });
}

// Only while it is still prepared: a revealed window is the operator's, whatever its page does.
void Windows::drop_prepared(uint64_t serial) {
  for (auto& [label, window] : prepared_) {
    if (window->serial == serial) {
      gtk_widget_destroy(window->window);
      return;
    }
  }
}

void Windows::load_changed(HostWindow* window, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED && window->handover) window->handover->new_document();
  if (event == WEBKIT_LOAD_FINISHED && registered(window) && hooks_.page_loaded)
    hooks_.page_loaded(window->label);
}

HostWindow* Windows::build(const WindowOptions& options, bool prepared) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = host_script(options.label, prepared);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  WebKitUserScript* key_count =
      webkit_user_script_new(key_count_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, key_count);
  webkit_user_script_unref(key_count);
  // The pages' console lines belong in the program's log, beside the back end's, each as one
  // line whatever it holds. WebKit's own writing of them to standard output is left off: it
  // wrote the page's line breaks as they were, so a page's text could begin lines of its own.
  if (console_log() != nullptr) {
    g_signal_connect_data(
        content, (std::string("script-message-received::") + kConsoleHandler).c_str(),
        G_CALLBACK(on_console_message), g_strdup(options.label.c_str()),
        +[](gpointer label, GClosure*) { g_free(label); }, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(content, kConsoleHandler);
    const std::string console = console_script();
    WebKitUserScript* console_user_script =
        webkit_user_script_new(console.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, console_user_script);
    webkit_user_script_unref(console_user_script);
  }

  WebKitSettings* settings = webkit_settings_new();
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Songs start when the show's clock reaches their clips, not on a click: our own pages
  // may play media, sound included, without a user gesture. WebKit's default autoplay
  // policy refuses audible play() calls made without one, whatever the setting says.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // The page reads timecode from an audio input itself when the back end's reader cannot.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // The processor draws the pages; WebKit composites nothing with OpenGL. Without a GPU (Xvfb,
  // virtual machines, remote desktops) that compositing runs on Mesa's software OpenGL: the
  // idle window then cost more than a core and a timeline frame hundreds of milliseconds, where
  // drawn by the processor it costs a few percent at rest and a few milliseconds a frame. With
  // a GPU the processor does the same work, so those figures hold there as well, and no GPU
  // driver can leave the window blank. Nothing here needs the GPU: 2D canvases, no video.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Timers and animations keep their rate while the window is hidden or minimised: the
  // pages run the show's clock display and publish state on timers.
  for (const char* feature :
       {"HiddenPageDOMTimerThrottling", "HiddenPageDOMTimerThrottlingAutoIncreases",
        "HiddenPageCSSAnimationSuspension"}) {
    set_feature(settings, feature, false);
  }

  // Under the driver every window is reachable, so tests can act in the mini window too.
  const bool driven = automation_;
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                   "settings", settings, "website-policies", policies,
                   "is-controlled-by-automation", driven ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(policies);

  auto* window = new HostWindow{this, options.label, gtk_window_new(GTK_WINDOW_TOPLEVEL), view};
  window->serial = ++last_serial_;
  window->focus = options.focus;
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk_window, options.title.c_str());
  gtk_window_set_default_size(gtk_window, options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0)
    gtk_widget_set_size_request(GTK_WIDGET(view), options.min_width, options.min_height);
  gtk_window_set_resizable(gtk_window, options.resizable);
  gtk_window_set_keep_above(gtk_window, options.always_on_top);
  if (options.all_workspaces) gtk_window_stick(gtk_window);
  gtk_window_set_focus_on_map(gtk_window, options.focus);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(view));
  window->key_order = std::make_unique<KeyOrder>(view);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // The main page names the show in its document title (unsaved mark, project name); the
  // window's own title follows it so the task bar says which show is open.
  if (options.label == "main") {
    g_signal_connect(view, "notify::title",
                     G_CALLBACK(+[](WebKitWebView* source, GParamSpec*, gpointer data) {
                       const char* title = webkit_web_view_get_title(source);
                       if (title != nullptr && *title != '\0')
                         gtk_window_set_title(GTK_WINDOW(data), title);
                     }),
                     window->window);
  }
  g_signal_connect(window->window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<HostWindow*>(data);
                     return w->windows->close_requested(w) ? TRUE : FALSE;
                   }),
                   window);
  g_signal_connect(window->window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) {
                     window_state_changed(static_cast<HostWindow*>(data), event->new_window_state);
                     return FALSE;
                   }),
                   window);
  // Before GtkWindow's own handler, which ends the emission.
  g_signal_connect(window->window, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) {
                     window_geometry_changed(static_cast<HostWindow*>(data), event->width,
                                             event->height);
                     return FALSE;
                   }),
                   window);
  g_signal_connect(window->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<HostWindow*>(data);
                     w->windows->destroyed(w);
                   }),
                   window);

  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* w = static_cast<HostWindow*>(data);
                     w->windows->load_changed(w, event);
                   }),
                   window);
  if (prepared) {
    window->handover = std::make_unique<ShowHandover>();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(
        manager, (std::string("script-message-received::") + kShowHandler).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
          JSCValue* value = webkit_javascript_result_get_js_value(result);
          if (!jsc_value_is_string(value)) return;
          gchar* message = jsc_value_to_string(value);
          auto* w = static_cast<HostWindow*>(data);
          w->windows->page_message(w, message != nullptr ? message : "");
          g_free(message);
        }),
        window);
    g_signal_connect(window->window, "draw",
                     G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                       static_cast<HostWindow*>(data)->first_picture.paint(cr);
                       return FALSE;
                     }),
                     window);
    webkit_user_content_manager_register_script_message_handler(manager, kShowHandler);
    // A prepared page that cannot load, or whose web process ended, would never show anything:
    // it is dropped, and the window is made as usual when it is asked for.
    g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
          auto* w = static_cast<HostWindow*>(data);
          w->windows->drop_later(w);
          return FALSE;
        }),
        window);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
          auto* w = static_cast<HostWindow*>(data);
          w->windows->drop_later(w);
        }),
        window);
  }
  return window;
}

bool Windows::close_requested(HostWindow* window) {
  return hooks_.close_requested && hooks_.close_requested(window->label);
}

void Windows::destroyed(HostWindow* window) {
  end_fullscreen_waits(window);
  if (window->map_wait != 0) g_source_remove(window->map_wait);
  // The view and its content manager may outlive this record a little.
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window->view),
                                       window);
  if (auto it = prepared_.find(window->label); it != prepared_.end() && it->second == window) {
    // Nobody's window: its end is nobody's news.
    prepared_.erase(it);
    delete window;
    return;
  }
  if (registered(window)) {
    windows_.erase(window->label);
    {
      std::lock_guard lock(labels_mutex_);
      labels_.erase(window->label);
    }
    if (hooks_.destroyed) hooks_.destroyed(window->label);
  }
  delete window;
}

void Windows::close(std::string_view label) {
  HostWindow* window = find(label);
  if (window == nullptr || close_requested(window)) return;
  gtk_widget_destroy(window->window);
}

}  // namespace orv::gtk
