#include "hosts/gtk/key_order.h"

#include <algorithm>

namespace orv::gtk {
namespace {

// The longest a button waits for keys. A key the page never gets as a key press (the web view
// dropped it while a page loaded, say) would otherwise hold every later click: past this the
// keys still missing are taken as never coming.
constexpr gint64 kMostWaitUs = 3'000'000;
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
    if (event->type == GDK_KEY_PRESS) ++order->sent_;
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
  order->sent_ = 0;
  order->seen_ = 0;
  order->never_came_ = 0;
  order->release();
}

bool KeyOrder::hold(GdkEvent* event) {
  if (held_.empty()) {
    // Only a press waits; what follows one that went on goes on too.
    const bool press = event->type == GDK_BUTTON_PRESS;
    if (!press || seen_ >= sent_) return false;
    needed_ = sent_;
    held_since_ = g_get_monotonic_time();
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
  if (value != nullptr) {
    if (jsc_value_is_number(value)) {
      const double count = jsc_value_to_double(value);
      if (count >= 0) {
        order->seen_ = std::max(order->seen_, static_cast<uint64_t>(count) + order->never_came_);
      }
    }
    g_object_unref(value);
  }
  if (!order->held_.empty() && order->seen_ >= order->needed_) order->release();
}

gboolean KeyOrder::on_poll(gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  if (order->held_.empty()) {
    order->poll_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() - order->held_since_ >= kMostWaitUs) {
    // The keys still missing are taken as never coming, for the clicks after this one too.
    if (order->needed_ > order->seen_) order->never_came_ += order->needed_ - order->seen_;
    order->seen_ = std::max(order->seen_, order->needed_);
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
