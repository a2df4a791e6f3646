#include "hosts/gtk/gtk_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/os.h"
#include "hosts/gtk/assets.h"
#include "hosts/gtk/event_queue.h"
#include "hosts/gtk/host_script.h"

namespace orv::gtk {
namespace {

constexpr const char* kScheme = "orv";
constexpr std::string_view kAppOrigin = "orv://app/";
constexpr std::string_view kCommandPrefix = "/__cmd/";
// The page's own window: minimise, maximise, centre, full screen, size, place, monitors and
// keeping above others (host_script.cpp).
constexpr std::string_view kWindowPrefix = "/__window/";
// The event a window's page hears after its window moved or was resized, once it asked to.
constexpr std::string_view kGeometryEvent = "__window-geometry";
// How long a full-screen switch may take before the page hears that it did not happen (no
// window manager, or one that refuses).
constexpr guint kFullscreenWaitMs = 1500;

bool is_app_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kAppOrigin);
}

// Runs `fn` once on the main loop. g_idle_add is safe from any thread, and unlike
// g_main_context_invoke it never runs the function on the calling thread.
void post_to_main(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GBytes* bytes_from_string(std::string data) {
  auto* owner = new std::string(std::move(data));
  return g_bytes_new_with_free_func(
      owner->data(), owner->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owner);
}

void finish_request(WebKitURISchemeRequest* request, guint status, const char* content_type,
                    GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  static const std::string policy(content_security_policy());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string text) {
  finish_request(request, status, "text/plain; charset=utf-8", bytes_from_string(std::move(text)));
}

// Payloads come from the back end as compact JSON and are spliced into a script as literals.
// Anything that is not valid JSON becomes null rather than script text; U+2028 and U+2029 can
// only occur inside JSON strings, where the escaped form means the same.
void append_payload_literal(std::string& out, const std::string& json) {
  if (!nlohmann::json::accept(json)) {
    out += "null";
    return;
  }
  if (json.find("\xE2\x80") == std::string::npos) {
    out += json;
    return;
  }
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
}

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

std::string js_string_literal(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct HostWindow;

// A page's full-screen request, answered once the window manager has switched the window (or
// refused to within kFullscreenWaitMs).
struct FullscreenWait {
  HostWindow* window = nullptr;
  WebKitURISchemeRequest* request = nullptr;  // one reference
  bool on = false;
  guint timeout = 0;
};

struct HostWindow {
  GtkHost::Impl* impl = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::vector<std::unique_ptr<FullscreenWait>> fullscreen_waits;  // main thread only
  // The page listens for moves and resizes; the last geometry it heard (physical pixels).
  bool geometry_watched = false;
  std::optional<std::array<int, 4>> geometry_sent;
};

struct GtkHost::Impl {
  GtkHost* owner = nullptr;
  GtkHostHooks hooks;
  bool automation = false;
  std::thread::id main_thread = std::this_thread::get_id();
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;

  // Main thread only; a window is in here from creation until its "destroy".
  std::map<std::string, HostWindow*, std::less<>> windows;
  // The same labels for the other threads.
  std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;
  std::vector<QueuedEvent> delivering;  // main thread only

  EventQueue events{[this] {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->deliver_events();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }};

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  // Runs `fn` on the main thread and waits for its result; directly when already there.
  template <class Fn>
  auto on_main(Fn fn) -> decltype(fn()) {
    using Result = decltype(fn());
    if (on_main_thread()) return fn();
    auto done = std::make_shared<std::promise<Result>>();
    auto result = done->get_future();
    post_to_main([fn = std::move(fn), done]() mutable {
      if constexpr (std::is_void_v<Result>) {
        fn();
        done->set_value();
      } else {
        done->set_value(fn());
      }
    });
    return result.get();
  }

  HostWindow* find_window(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }

  HostWindow* find_window(WebKitWebView* view) {
    for (auto& [label, window] : windows) {
      if (window->view == view) return window;
    }
    return nullptr;
  }

  // ------------------------------------------------------------------------------ context

  void create_context() {
    auto base = os::data_dir();
    std::filesystem::path dir =
        base ? *base / "webview" : os::temp_dir() / std::string(kAppIdentifier) / "webview";
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", (dir / "data").c_str(),
                                        "base-cache-directory", (dir / "cache").c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(
        context, kScheme,
        [](WebKitURISchemeRequest* request, gpointer impl) {
          static_cast<Impl*>(impl)->on_scheme_request(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    if (automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(
          context, "automation-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer impl) {
            static_cast<Impl*>(impl)->on_automation_started(session);
          }),
          this);
    }
  }

  void on_automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kAppName).c_str());
    webkit_application_info_set_version(info, kAppVersionMajor, kAppVersionMinor, kAppVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver's session runs in the window the program already shows.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer impl) -> WebKitWebView* {
                       HostWindow* main = static_cast<Impl*>(impl)->find_window("main");
                       return main ? main->view : nullptr;
                     }),
                     this);
  }

  // ------------------------------------------------------------------------------ scheme

  // One command request while its body is read.
  struct PendingCall {
    Impl* impl = nullptr;
    WebKitURISchemeRequest* request = nullptr;  // one reference, handed to the responder
    GInputStream* stream = nullptr;             // the request body, while it is read
    std::string name;
    Headers headers;
    std::string body;
    std::unique_ptr<char[]> chunk;  // the step being read, left unfilled until read into

    PendingCall() = default;
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
      if (stream) g_object_unref(stream);
      if (request) g_object_unref(request);
    }
  };

  void on_scheme_request(WebKitURISchemeRequest* request) {
    GUri* uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    std::string path = uri ? g_uri_get_path(uri) : "";
    bool is_app = host != nullptr && std::string_view(host) == "app";
    if (uri) g_uri_unref(uri);
    if (!is_app) return finish_text(request, 404, "not found");

    if (path.starts_with(kCommandPrefix)) return on_command_request(request, path);
    if (path.starts_with(kWindowPrefix)) return on_window_request(request, path);

    char* unescaped = g_uri_unescape_string(path.c_str(), nullptr);
    std::string asset_path = unescaped ? unescaped : "";
    g_free(unescaped);
    if (asset_path.empty() || asset_path == "/") asset_path = "/index.html";
    auto lookup = hooks.find_asset ? hooks.find_asset : orv::find_asset;
    auto data = lookup(asset_path);
    if (!data) return finish_text(request, 404, "not found: " + asset_path);
    std::string mime(mime_for_path(asset_path));
    // The embedded files live as long as the program.
    finish_request(request, 200, mime.c_str(), g_bytes_new_static(data->data(), data->size()));
  }

  // The window of the page that sent `request`, when that page is one of ours in one of our
  // windows and the request is a POST; otherwise the request is answered here and null returned.
  HostWindow* calling_window(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    HostWindow* window = view ? find_window(view) : nullptr;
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

  void on_command_request(WebKitURISchemeRequest* request, const std::string& path) {
    // Commands come only from our own pages in our own windows.
    if (calling_window(request) == nullptr) return;

    char* unescaped = g_uri_unescape_string(path.c_str() + kCommandPrefix.size(), nullptr);
    if (unescaped == nullptr) return finish_text(request, 400, "invalid command name");
    auto pending = std::make_unique<PendingCall>();
    pending->impl = this;
    pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    pending->name = unescaped;
    g_free(unescaped);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer out) {
            static_cast<Headers*>(out)->emplace_back(name, value);
          },
          &pending->headers);
    }

    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (body == nullptr) return dispatch(std::move(pending));
    // The body may be many megabytes (uploads): read it in large asynchronous steps so the
    // loop keeps running meanwhile.
    pending->stream = body;
    read_body(std::move(pending));
  }

  static constexpr size_t kBodyChunk = 1 << 20;

  static void read_body(std::unique_ptr<PendingCall> pending) {
    PendingCall* call = pending.release();
    // Read into a step buffer that is never cleared: zeroing a megabyte twice for every call
    // (the input scope alone calls fourteen times a second) was most of the idle program's work.
    if (!call->chunk) call->chunk = std::make_unique_for_overwrite<char[]>(kBodyChunk);
    g_input_stream_read_async(
        call->stream, call->chunk.get(), kBodyChunk, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<PendingCall> next(static_cast<PendingCall*>(data));
          GError* error = nullptr;
          gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
          if (got < 0) {
            std::string text = std::string("could not read the request body: ") + error->message;
            g_error_free(error);
            finish_text(next->request, 400, std::move(text));
            return;
          }
          next->body.append(next->chunk.get(), static_cast<size_t>(got));
          if (got > 0) return read_body(std::move(next));
          next->chunk.reset();
          Impl* impl = next->impl;
          impl->dispatch(std::move(next));
        },
        call);
  }

  // Finishes its request on the main loop, whichever thread answers.
  class SchemeResponder final : public Responder {
   public:
    SchemeResponder(Impl* impl, WebKitURISchemeRequest* request) : impl_(impl), request_(request) {}
    ~SchemeResponder() override {
      // Reply guarantees an answer, so this only matters if a responder is dropped unused.
      if (request_) finish(500, "text/plain; charset=utf-8", "command ended without a reply");
    }
    void send_json(std::string compact_json) override {
      finish(200, "application/json", std::move(compact_json));
    }
    void send_bytes(std::string bytes) override {
      finish(200, "application/octet-stream", std::move(bytes));
    }
    void send_error(std::string text) override {
      finish(400, "text/plain; charset=utf-8", std::move(text));
    }

   private:
    void finish(guint status, const char* type, std::string body) {
      WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
      if (request == nullptr) return;
      auto respond = [request, status, type, body = std::move(body)]() mutable {
        finish_request(request, status, type, bytes_from_string(std::move(body)));
        g_object_unref(request);
      };
      if (impl_->on_main_thread()) {
        respond();
      } else {
        post_to_main(std::move(respond));
      }
    }
    Impl* impl_;
    WebKitURISchemeRequest* request_;
  };

  void dispatch(std::unique_ptr<PendingCall> pending) {
    std::string body = std::move(pending->body);
    CommandCall call;
    call.name = std::move(pending->name);
    call.headers = std::move(pending->headers);
    call.reply =
        Reply(std::make_shared<SchemeResponder>(this, std::exchange(pending->request, nullptr)));
    auto type = call.header("content-type");
    if (type && type->starts_with("application/octet-stream")) {
      call.args = nullptr;
      call.body = std::move(body);
    } else {
      auto args =
          body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body, nullptr, false);
      if (!args.is_object())
        return call.reply.reject("invalid args for command " + call.name + ": expected an object");
      call.args = std::move(args);
    }
    try {
      hooks.command(std::move(call));
    } catch (const std::exception& e) {
      call.reply.reject(e.what());  // a no-op when the handler took the reply
    } catch (...) {
      call.reply.reject("command failed");
    }
  }

  // ------------------------------------------------------------------------------ events

  bool push_event(std::string label, std::string_view event, std::string payload) {
    return events.push({std::move(label), std::string(event), std::move(payload)});
  }

  void deliver_events() {
    events.take_all(delivering);
    const std::vector<QueuedEvent>& batch = delivering;
    // One script per window per drain, events in the order they were emitted.
    std::map<HostWindow*, std::string> scripts;
    for (const QueuedEvent& queued : batch) {
      auto add = [&](HostWindow* window) {
        std::string& script = scripts[window];
        script += script.empty() ? "window.__orvHost&&window.__orvHost.__dispatch([" : ",";
        script += '[';
        script += js_string_literal(queued.event);
        script += ',';
        append_payload_literal(script, queued.payload_json);
        script += ']';
      };
      if (queued.label.empty()) {
        for (auto& [label, window] : windows) add(window);
      } else if (HostWindow* window = find_window(queued.label)) {
        add(window);
      }
    }
    for (auto& [window, script] : scripts) {
      script += "]);";
      webkit_web_view_evaluate_javascript(window->view, script.data(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

  // ------------------------------------------------------------------------------ windows

  Status create_window(const WindowOptions& options) {
    if (options.label.empty()) return Error{"a window needs a label"};
    if (find_window(options.label)) {
      return Error{"a window labelled " + options.label + " already exists"};
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = host_script(options.label);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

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
    const bool driven = automation;
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "settings", settings, "website-policies", policies,
                     "is-controlled-by-automation", driven ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);

    auto* window = new HostWindow{this, options.label, gtk_window_new(GTK_WINDOW_TOPLEVEL), view};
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

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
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
                       return w->impl->close_requested(w) ? TRUE : FALSE;
                     }),
                     window);
    g_signal_connect(window->window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) {
                       auto* w = static_cast<HostWindow*>(data);
                       w->impl->window_state_changed(w, event->new_window_state);
                       return FALSE;
                     }),
                     window);
    // Before GtkWindow's own handler, which ends the emission.
    g_signal_connect(window->window, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) {
                       auto* w = static_cast<HostWindow*>(data);
                       w->impl->geometry_changed(w, event->width, event->height);
                       return FALSE;
                     }),
                     window);
    g_signal_connect(window->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* w = static_cast<HostWindow*>(data);
                       w->impl->destroyed(w);
                     }),
                     window);

    windows.emplace(options.label, window);
    {
      std::lock_guard lock(labels_mutex);
      labels.insert(options.label);
    }
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + options.page).c_str());
    gtk_widget_show_all(window->window);
    if (options.focus) {
      gtk_window_present(gtk_window);
      gtk_widget_grab_focus(GTK_WIDGET(view));
    }
    return {};
  }

  static void set_feature(WebKitSettings* settings, const char* identifier, bool enabled) {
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

  // Our own pages may capture audio (the page's timecode reader) and nothing else: no camera,
  // screen, geolocation, notifications or the like, and no capture for any other page.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer) {
    if (is_app_uri(webkit_web_view_get_uri(view)) && is_audio_capture_only(request)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static bool is_audio_capture_only(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return webkit_user_media_permission_is_for_audio_device(media) != FALSE &&
           webkit_user_media_permission_is_for_video_device(media) == FALSE &&
           webkit_user_media_permission_is_for_display_device(media) == FALSE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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

  bool close_requested(HostWindow* window) {
    return hooks.window_event &&
           hooks.window_event(*owner, window->label, WindowEvent::CloseRequested);
  }

  void destroyed(HostWindow* window) {
    while (!window->fullscreen_waits.empty())
      end_fullscreen_wait(window->fullscreen_waits.front().get(), 410, "the window was closed");
    windows.erase(window->label);
    {
      std::lock_guard lock(labels_mutex);
      labels.erase(window->label);
    }
    if (hooks.window_event) hooks.window_event(*owner, window->label, WindowEvent::Destroyed);
    delete window;
  }

  // Closing by request goes through the same hook as the close button, so "main" stays open
  // for the quit handshake while other windows close at once.
  void close(std::string_view label) {
    HostWindow* window = find_window(label);
    if (window == nullptr || close_requested(window)) return;
    gtk_widget_destroy(window->window);
  }

  // ------------------------------------------------------------------------------ window calls

  // The page's own window: the route names the operation, so no body needs reading. Requests of
  // our scheme arrive on the main thread, where GTK may be called.
  void on_window_request(WebKitURISchemeRequest* request, const std::string& path) {
    HostWindow* window = calling_window(request);
    if (window == nullptr) return;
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

  static void finish_json(WebKitURISchemeRequest* request, std::string json) {
    finish_request(request, 200, "application/json", bytes_from_string(std::move(json)));
  }

  // The window's frame position and its own size, in device pixels (GTK works in logical ones).
  static std::array<int, 4> physical_geometry(HostWindow* window) {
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
  static std::string monitors_json(HostWindow* window) {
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

  // Tells a page that watches its window where the window is now, when that changed.
  // `width` and `height`: the size the event reports, which the window reads back only later.
  void geometry_changed(HostWindow* window, int width, int height) {
    if (!window->geometry_watched) return;
    std::array<int, 4> now = physical_geometry(window);
    const int scale = gtk_widget_get_scale_factor(window->window);
    now[2] = width * scale;
    now[3] = height * scale;
    if (window->geometry_sent == now) return;
    window->geometry_sent = now;
    push_event(
        window->label, kGeometryEvent,
        nlohmann::json{{"x", now[0]}, {"y", now[1]}, {"width", now[2]}, {"height", now[3]}}.dump());
  }

  static bool is_fullscreen(HostWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window->window);
    return gdk_window != nullptr &&
           (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }

  // Centres the window's frame in the work area of the monitor it is on.
  static void center(HostWindow* window) {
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

  void window_state_changed(HostWindow* window, GdkWindowState state) {
    const bool full = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    std::vector<FullscreenWait*> reached;
    for (auto& wait : window->fullscreen_waits) {
      if (wait->on == full) reached.push_back(wait.get());
    }
    for (FullscreenWait* wait : reached) end_fullscreen_wait(wait, 200, "true");
  }

  // Answers `wait` (JSON on 200, else the error text) and forgets it.
  static void end_fullscreen_wait(FullscreenWait* wait, guint status, std::string body) {
    if (wait->timeout != 0) g_source_remove(wait->timeout);
    if (status == 200)
      finish_json(wait->request, std::move(body));
    else
      finish_text(wait->request, status, std::move(body));
    g_object_unref(wait->request);
    auto& waits = wait->window->fullscreen_waits;
    std::erase_if(waits, [wait](const auto& held) { return held.get() == wait; });
  }

  // ------------------------------------------------------------------------------ dialogs

  // Shows `dialog` and answers with its response: nested when called on the main thread,
  // otherwise on the main loop while the calling thread waits.
  template <class Build, class Read>
  auto run_dialog(Build build, Read read) -> decltype(read(nullptr, 0)) {
    using Result = decltype(read(nullptr, 0));
    if (on_main_thread()) {
      GtkWidget* dialog = build();
      Result result = read(dialog, gtk_dialog_run(GTK_DIALOG(dialog)));
      gtk_widget_destroy(dialog);
      return result;
    }
    struct Waiting {
      Read read;
      std::promise<Result> answer;
    };
    auto* waiting = new Waiting{std::move(read), {}};
    auto answer = waiting->answer.get_future();
    post_to_main([build = std::move(build), waiting] {
      GtkWidget* dialog = build();
      g_signal_connect(dialog, "response",
                       G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto* w = static_cast<Waiting*>(data);
                         w->answer.set_value(w->read(GTK_WIDGET(d), response));
                         gtk_widget_destroy(GTK_WIDGET(d));
                         delete w;
                       }),
                       waiting);
      gtk_widget_show_all(dialog);
      gtk_window_present(GTK_WINDOW(dialog));
    });
    return answer.get();
  }

  static GtkWidget* file_dialog(const FileDialogSpec& spec, GtkFileChooserAction action,
                                const char* accept_label) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(spec.title.c_str(), nullptr, action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, accept_label,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const FileFilter& filter : spec.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const std::string& ext : filter.extensions) {
        // Extensions match in either case ("*.orvl" and "*.ORVL").
        std::string pattern = "*.";
        for (unsigned char c : ext) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(g_ascii_tolower(c));
            pattern += static_cast<char>(g_ascii_toupper(c));
            pattern += ']';
          } else {
            pattern += static_cast<char>(c);
          }
        }
        gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!spec.default_name.empty())
        gtk_file_chooser_set_current_name(chooser, spec.default_name.c_str());
    }
    return dialog;
  }

  static std::optional<std::string> chosen_file(GtkWidget* dialog, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name == nullptr) return std::nullopt;
    std::string path(name);
    g_free(name);
    return path;
  }
};

GtkHost::GtkHost(GtkHostHooks hooks, bool automation) : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->hooks = std::move(hooks);
  impl_->automation = automation;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  impl_->create_context();
}

GtkHost::~GtkHost() {
  impl_->events.close();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

WindowOptions GtkHost::main_window_options() {
  WindowOptions options;
  options.label = "main";
  options.page = "index.html";
  options.title = std::string(kAppName);
  options.width = 1600;
  options.height = 1000;
  options.min_width = 1100;
  options.min_height = 700;
  return options;
}

int GtkHost::run() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          auto* impl = static_cast<Impl*>(data);
          bool keep_running =
              impl->hooks.exit_requested && impl->hooks.exit_requested(*impl->owner, std::nullopt);
          if (!keep_running) impl->owner->exit(0);
          return G_SOURCE_CONTINUE;
        },
        impl_.get());
  }
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
  // exit() ends the process from the loop, so this is reached only if the loop is quit
  // some other way.
  return 0;
}

bool GtkHost::emit_all(std::string_view event, std::string payload_json) {
  return impl_->push_event({}, event, std::move(payload_json));
}

bool GtkHost::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  if (label.empty() || !window_exists(label)) return false;
  return impl_->push_event(std::string(label), event, std::move(payload_json));
}

bool GtkHost::window_exists(std::string_view label) {
  std::lock_guard lock(impl_->labels_mutex);
  return impl_->labels.find(label) != impl_->labels.end();
}

Status GtkHost::create_window(const WindowOptions& options) {
  return impl_->on_main([this, &options] { return impl_->create_window(options); });
}

void GtkHost::show_window(std::string_view label) {
  impl_->on_main([this, label] {
    if (HostWindow* w = impl_->find_window(label)) gtk_widget_show(w->window);
  });
}

void GtkHost::unminimize_window(std::string_view label) {
  impl_->on_main([this, label] {
    if (HostWindow* w = impl_->find_window(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
  });
}

void GtkHost::focus_window(std::string_view label) {
  impl_->on_main([this, label] {
    if (HostWindow* w = impl_->find_window(label)) gtk_window_present(GTK_WINDOW(w->window));
  });
}

void GtkHost::close_window(std::string_view label) {
  impl_->on_main([this, label] { impl_->close(label); });
}

bool GtkHost::message_dialog(const MessageDialogSpec& spec) {
  return impl_->run_dialog(
      [spec] {
        GtkMessageType type = spec.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                              : spec.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                                : GTK_MESSAGE_INFO;
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                                   GTK_BUTTONS_NONE, "%s", spec.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
        if (!spec.cancel_label.empty())
          gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
        const std::string& ok = spec.ok_label.empty() ? std::string("OK") : spec.ok_label;
        gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        return dialog;
      },
      [](GtkWidget*, gint response) { return response == GTK_RESPONSE_OK; });
}

std::optional<std::string> GtkHost::open_file_dialog(const FileDialogSpec& spec) {
  return impl_->run_dialog(
      [spec] { return Impl::file_dialog(spec, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open"); },
      &Impl::chosen_file);
}

std::optional<std::string> GtkHost::save_file_dialog(const FileDialogSpec& spec) {
  return impl_->run_dialog(
      [spec] { return Impl::file_dialog(spec, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save"); },
      &Impl::chosen_file);
}

void GtkHost::exit(int code) {
  impl_->events.close();
  auto finish = [code] {
    // Worker threads of the back end never stop on their own; ending here keeps them from
    // running into torn-down statics.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  };
  if (impl_->on_main_thread()) {
    finish();
  } else {
    post_to_main(finish);
  }
}

}  // namespace orv::gtk
