/*
 * Runs the program's windows on the GTK main loop and passes what happens in them to the hooks.
 * Impl wires the parts together: page requests enter through the scheme and go to the commands or
 * the window calls, while events from the back end go through the delivery queue to the pages.
 * Window operations are handed to the main thread with main_thread.run. run() installs the signal
 * handlers and enters the loop; exit() ends the process directly instead of returning from run().
 */
#include "hosts/gtk/gtk_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "base/console_log.h"
#include "base/os.h"
#include "hosts/gtk/app_icon.h"
#include "hosts/gtk/command_transport.h"
#include "hosts/gtk/dialogs.h"
#include "hosts/gtk/event_delivery.h"
#include "hosts/gtk/main_loop.h"
#include "hosts/gtk/scheme.h"
#include "hosts/gtk/window_calls.h"
#include "hosts/gtk/windows.h"
#include "midi/midi_ports.h"

namespace orv::gtk {
namespace {

// Both windows share one context, so the pages share their local storage, which lives in the
// data folder and so survives a restart. The cache goes where the desktop keeps caches.
WebKitWebContext* new_web_context() {
  // Also the fallback for either folder: without a data directory the storage lands in the temp
  // folder under the identifier, then webview/data.
  const std::filesystem::path temp = os::temp_dir() / std::string(kAppIdentifier);
  const std::filesystem::path data = os::data_dir().value_or(temp) / "webview" / "data";
  const std::filesystem::path cache = os::cache_dir().value_or(temp) / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // Drops only our reference; the context holds its own to the manager.
  g_object_unref(manager);
  return context;
}

}  // namespace

// The host composes the page's scheme, the command transport, the windows with their window
// calls, event delivery and the dialogs.
struct GtkHost::Impl {
  GtkHost* owner = nullptr;
  // Members are initialised in declaration order. The windows read `context` and `automation`, the
  // event delivery takes the windows, and the scheme reads hooks.find_asset, so these sources must
  // stay above their users.
  GtkHostHooks hooks;
  bool automation = false;
  MainThread main_thread;
  WebKitWebContext* context = new_web_context();
  GMainLoop* loop = nullptr;

  Windows windows{
      context, automation,
      WindowHooks{[this](std::string_view label) {
                    // With no window_event hook set, the answer to a close request is false.
                    return hooks.window_event &&
                           hooks.window_event(*owner, label, WindowEvent::CloseRequested);
                  },
                  [this](std::string_view label) {
                    if (hooks.window_event)
                      hooks.window_event(*owner, label, WindowEvent::Destroyed);
                  },
                  [this](std::string label, std::string_view event, std::string payload) {
                    // `events` is declared after `windows`, so this hook must not run while
                    // `windows` is still being constructed.
                    events.push(std::move(label), event, std::move(payload));
                  },
                  [this](std::string_view label) {
                    if (hooks.window_event)
                      hooks.window_event(*owner, label, WindowEvent::PageLoaded);
                  }}};
  EventDelivery events{windows};
  CommandTransport commands{main_thread,
                            [this](CommandCall&& call) { hooks.command(std::move(call)); }};
  AppScheme scheme{SchemeRoutes{[this](WebKitURISchemeRequest* request, const std::string& path) {
                                  // Commands come only from our own pages in our own windows.
                                  if (windows.calling_window(request) == nullptr) return;
                                  commands.on_request(request, path);
                                },
                                [this](WebKitURISchemeRequest* request, const std::string& path) {
                                  if (HostWindow* window = windows.calling_window(request))
                                    on_window_request(window, request, path);
                                },
                                hooks.find_asset}};
  Dialogs dialogs{main_thread};

  Impl(GtkHost* host, GtkHostHooks host_hooks, bool driven)
      : owner(host), hooks(std::move(host_hooks)), automation(driven) {
    // Registered before the host can create a window, so the first page loaded already finds its
    // scheme.
    scheme.register_on(context);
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
                       HostWindow* main = static_cast<Impl*>(impl)->windows.find("main");
                       return main ? main->view : nullptr;
                     }),
                     this);
  }
};

// GTK must be initialised before this runs. The dark theme and the icon are set ahead of Impl, so
// they are in place before any window exists.
GtkHost::GtkHost(GtkHostHooks hooks, bool automation) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  set_default_window_icon();
  impl_ = std::make_unique<Impl>(this, std::move(hooks), automation);
}

GtkHost::~GtkHost() {
  // Closing first makes the queue refuse events that arrive while the rest is being torn down.
  impl_->events.close();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

WindowOptions GtkHost::main_window_options() {
  WindowOptions options;
  // The automation session looks up its window by this same label, so the two must stay equal.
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
  // GLib runs these handlers as ordinary callbacks of the main loop, not in signal context, so the
  // hooks may allocate, lock or open dialogs.
  for (int signal_number : {SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          auto* impl = static_cast<Impl*>(data);
          // The hook returns true to keep the program running, for instance after asking the user.
          // Without a hook this is false and the process exits with code 0.
          bool keep_running =
              impl->hooks.exit_requested && impl->hooks.exit_requested(*impl->owner, std::nullopt);
          if (!keep_running) impl->owner->exit(0);
          // Keeps the handler installed, so a second Ctrl+C after a refused exit asks again.
          return G_SOURCE_CONTINUE;
        },
        impl_.get());
  }
  // Logout, shutdown and kill send SIGTERM, and nobody is there to answer a question.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        // When the hook is set, nothing here calls exit(), so ending the process is left to the
        // hook.
        if (impl->hooks.terminate)
          impl->hooks.terminate(*impl->owner);
        else
          impl->owner->exit(0);
        return G_SOURCE_CONTINUE;
      },
      impl_.get());
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
  // exit() ends the process from the loop, so this is reached only if the loop is quit
  // some other way.
  return 0;
}

bool GtkHost::emit_all(std::string_view event, std::string payload_json) {
  // An empty label addresses every window.
  return impl_->events.push({}, event, std::move(payload_json));
}

bool GtkHost::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  // An empty label would reach every window once queued, so it is refused here. True means only
  // that the event was queued: if the window closes before the next drain, delivery finds no such
  // label and drops the event.
  if (label.empty() || !window_exists(label)) return false;
  return impl_->events.push(std::string(label), event, std::move(payload_json));
}

bool GtkHost::window_exists(std::string_view label) {
  return impl_->windows.exists(label);
}

Status GtkHost::create_window(const WindowOptions& options) {
  // Capturing `options` by reference relies on run() finishing the work before it returns, as it
  // must to hand back the Status.
  return impl_->main_thread.run([this, &options] { return impl_->windows.create(options); });
}

void GtkHost::show_window(std::string_view label) {
  impl_->main_thread.run([this, label] {
    // An unknown label is ignored without an error, here and in the next two calls.
    if (HostWindow* w = impl_->windows.find(label)) gtk_widget_show(w->window);
  });
}

void GtkHost::unminimize_window(std::string_view label) {
  impl_->main_thread.run([this, label] {
    if (HostWindow* w = impl_->windows.find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
  });
}

void GtkHost::focus_window(std::string_view label) {
  impl_->main_thread.run([this, label] {
    // gtk_window_present also shows the window if it is still hidden.
    if (HostWindow* w = impl_->windows.find(label)) gtk_window_present(GTK_WINDOW(w->window));
  });
}

void GtkHost::close_window(std::string_view label) {
  impl_->main_thread.run([this, label] { impl_->windows.close(label); });
}

// Returns at once and prepares the window later on the main loop. Nobody waits for the result, so
// a failure is only written to stderr.
void GtkHost::prepare_window(const WindowOptions& options, std::chrono::milliseconds after) {
  // Owns a copy of the options, because the caller's may be gone when the timer fires.
  struct Pending {
    Impl* impl;
    WindowOptions options;
  };
  // Clamped before the cast to an unsigned type: -5 becomes 0 instead of a huge delay, and
  // anything above G_MAXUINT becomes G_MAXUINT.
  const auto delay = static_cast<guint>(std::clamp<int64_t>(after.count(), 0, G_MAXUINT));
  // The default context's sources may be added from any thread.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        if (Status prepared = pending->impl->windows.prepare(pending->options); !prepared) {
          std::fprintf(stderr, "orvtime: could not prepare the window %s: %s\n",
                       pending->options.label.c_str(), prepared.error().c_str());
        }
        // Makes the timer fire once; removing the source runs the destroy function below, which
        // deletes the Pending.
        return G_SOURCE_REMOVE;
      },
      new Pending{impl_.get(), options}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

bool GtkHost::reveal_window(std::string_view label, std::string shown_json) {
  // `shown_json` belongs to this call's frame, which stays alive until run() returns the bool, so
  // the lambda may move out of it.
  return impl_->main_thread.run(
      [this, label, &shown_json] { return impl_->windows.reveal(label, std::move(shown_json)); });
}

bool GtkHost::message_dialog(const MessageDialogSpec& spec) {
  // Dialogs picks the thread itself, so these three calls go to it directly from whichever thread
  // they are on.
  return impl_->dialogs.message(spec);
}

std::optional<std::string> GtkHost::open_file_dialog(const FileDialogSpec& spec) {
  return impl_->dialogs.open_file(spec);
}

std::optional<std::string> GtkHost::save_file_dialog(const FileDialogSpec& spec) {
  return impl_->dialogs.save_file(spec);
}

void GtkHost::exit(int code) {
  // Refuses new events at once, even when the exit itself still has to reach the main loop.
  impl_->events.close();
  // Captures only the code, so the posted copy does not depend on the host object.
  auto finish = [code] {
    // Worker threads of the back end never stop on their own; ending here keeps them from
    // running into torn-down statics.
    std::fflush(stdout);
    std::fflush(stderr);
    flush_console_log(std::chrono::milliseconds(500));
    hold_jack_until_exit(std::chrono::seconds(1));
    // _exit skips static destructors and atexit handlers and does not flush stdio buffers, so the
    // flushes above have to come first.
    _exit(code);
  };
  if (impl_->main_thread.here()) {
    finish();
  } else {
    // A caller on another thread gets control back here while the process is still alive, so code
    // after exit() can run for a moment.
    post_to_main(finish);
  }
}

}  // namespace orv::gtk
