#include "hosts/gtk/key_order.h"

namespace orv::gtk {
namespace {

// How often the page is asked again while a button waits.
constexpr guint kPollMs = 10;

constexpr const char* kKeyCountScript = R"js(
(() => {
  if (window.__orvKeysSeen !== undefined) return;
  window.__orvKeysSeen = 0;
  window.addEventListener("keydown", (event) => {
    if (event.isTrusted) window.__orvKeysSeen += 1;
  }, true);
})();
)js";

bool is_pointer(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* key_count_script() {
  return kKeyCountScript;
}

KeyOrder::KeyOrder(WebKitWebView* view)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), cancel_(g_cancellable_new()) {
  // Before the web view's own handlers, which hand the event to the page.
  event_handler_ = g_signal_connect(view, "event", G_CALLBACK(on_event), this);
  load_handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

KeyOrder::~KeyOrder() {
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (poll_ != 0) g_source_remove(poll_);
  g_signal_handler_disconnect(view_, event_handler_);
  g_signal_handler_disconnect(view_, load_handler_);
  for (GdkEvent* event : held_) gdk_event_free(event);
  g_object_unref(view_);
}

gboolean KeyOrder::on_event(GtkWidget* /*widget*/, GdkEvent* event, gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  const bool key = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
  if (order->replaying_ || (key && order->held_.empty())) {
    if (event->type == GDK_KEY_PRESS) order->gate_.key_sent();
    return FALSE;
  }
  // Keys typed after a held button wait behind it: handed on at once they would reach the page
  // before it, into the field it is to leave.
  if (key) {
    order->held_.push_back(gdk_event_copy(event));
    return TRUE;
  }
  if (!is_pointer(event->type)) return FALSE;
  return order->hold(event) ? TRUE : FALSE;
}

void KeyOrder::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent load, gpointer self) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  // A new document counts from nothing; keys handed to the one before went there.
  auto* order = static_cast<KeyOrder*>(self);
  order->gate_.new_document();
  order->release();
}

bool KeyOrder::hold(GdkEvent* event) {
  if (held_.empty()) {
    // Only a press waits; what follows one that went on goes on too.
    const bool press = event->type == GDK_BUTTON_PRESS;
    if (!press || !gate_.press_waits(g_get_monotonic_time())) return false;
    ask();
    if (poll_ == 0) poll_ = g_timeout_add(kPollMs, on_poll, this);
  }
  held_.push_back(gdk_event_copy(event));
  return true;
}

void KeyOrder::ask() {
  if (asking_) return;
  asking_ = true;
  webkit_web_view_evaluate_javascript(view_, "window.__orvKeysSeen|0", -1, nullptr, nullptr,
                                      cancel_, on_count, this);
}

void KeyOrder::on_count(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    // Cancelled: the window is gone, and `self` with it.
    if (cancelled) return;
  }
  auto* order = static_cast<KeyOrder*>(self);
  order->asking_ = false;
  bool done = false;
  if (value != nullptr) {
    if (jsc_value_is_number(value)) done = order->gate_.page_counted(jsc_value_to_double(value));
    g_object_unref(value);
  }
  if (done) order->release();
}

gboolean KeyOrder::on_poll(gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  if (order->held_.empty()) {
    order->poll_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (order->gate_.ran_out(g_get_monotonic_time())) {
    order->poll_ = 0;
    order->release();
    return G_SOURCE_REMOVE;
  }
  order->ask();
  return G_SOURCE_CONTINUE;
}

void KeyOrder::release() {
  std::deque<GdkEvent*> events;
  events.swap(held_);
  if (poll_ != 0) {
    g_source_remove(poll_);
    poll_ = 0;
  }
  replaying_ = true;
  for (GdkEvent* event : events) {
    gtk_widget_event(GTK_WIDGET(view_), event);
    gdk_event_free(event);
  }
  replaying_ = false;
}

}  // namespace orv::gtk
