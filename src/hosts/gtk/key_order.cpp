#include "hosts/gtk/key_order.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/console_log.h"

namespace orv::gtk {
namespace {

// How often the page is asked again while a button waits.
constexpr guint kPollMs = 10;

// The page counts the trusted key presses and mouse button presses and releases it gets, and
// tells the keeper each new count as it comes, so that the keeper knows what the page has
// before the next event arrives: asked only once an event must wait, an answer behind a busy
// page's frame held every click after any key by a round trip through the page. One
// button's press (or release) reaches it as a pointer event, a mouse event or both (a page that
// cancels the pointer event gets no mouse event), all stamped with the input's own time: one
// count per stamp. A button pressed or let go while another is held comes as a pointer move
// that names the button.
constexpr const char* kKeyCountScript = R"js(
(() => {
  if (window.__orvKeysSeen !== undefined) return;
  window.__orvKeysSeen = 0;
  window.__orvButtonsSeen = 0;
  const tell = () => {
    const keeper = window.webkit?.messageHandlers?.orvInputSeen;
    if (keeper) keeper.postMessage([window.__orvKeysSeen, window.__orvButtonsSeen]);
  };
  window.addEventListener("keydown", (event) => {
    if (!event.isTrusted) return;
    window.__orvKeysSeen += 1;
    tell();
  }, true);
  const last = { down: null, up: null };
  const button = (kind) => (event) => {
    if (!event.isTrusted || event.button < 0 || event.button > 2) return;
    if (last[kind] === event.timeStamp) return;
    last[kind] = event.timeStamp;
    window.__orvButtonsSeen += 1;
    tell();
  };
  const down = button("down");
  const up = button("up");
  window.addEventListener("pointerdown", down, true);
  window.addEventListener("mousedown", down, true);
  window.addEventListener("pointerup", up, true);
  window.addEventListener("mouseup", up, true);
  const bits = [1, 4, 2];
  window.addEventListener("pointermove", (event) => {
    if (event.button >= 0 && event.button <= 2) (event.buttons & bits[event.button] ? down : up)(event);
  }, true);
})();
)js";

// What the keeper asks the page while an event waits: its two counts.
constexpr const char* kCountsQuery = "[window.__orvKeysSeen|0, window.__orvButtonsSeen|0]";

// The script message handler the page tells its counts through.
constexpr const char* kSeenHandler = "orvInputSeen";

// The keeper that owns an input method context, so that the filter below can tell it.
constexpr const char* kOwnerKey = "orv-key-order";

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

// A press or release of one of the first three buttons: the web view gives each to the page. A
// double or triple click's own press event is not counted: the web view hands it on instead of
// the plain press it follows, so the page gets one press for the two.
bool is_button(const GdkEvent* event) {
  return (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) &&
         event->button.button >= 1 && event->button.button <= 3;
}

// The events the display is delivering now, the innermost last. An event the view sees that is
// none of them was sent to it again by someone: the web view's own second pass of a key or
// wheel event the page left unhandled, on its way to the window's shortcuts.
std::vector<const GdkEvent*>& display_events() {
  static std::vector<const GdkEvent*> events;
  return events;
}

void deliver_display_event(GdkEvent* event, gpointer /*data*/) {
  display_events().push_back(event);
  gtk_main_do_event(event);
  display_events().pop_back();
}

bool from_display(const GdkEvent* event) {
  const auto& events = display_events();
  return std::find(events.begin(), events.end(), event) != events.end();
}

// GTK installs its own handler of the display's events when it starts; ours wraps it once.
void watch_display_events() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  gdk_event_handler_set(deliver_display_event, nullptr, nullptr);
}

// The web view asks its input method context whether the method takes a key, through the
// context's class. The class's own filter is wrapped, once per class, so that the keeper of
// the view learns the method's answer: WebKit gives no other sign of a key the method kept.
using ImFilter = gboolean (*)(WebKitInputMethodContext*, GdkEventKey*);

std::vector<std::pair<gpointer, ImFilter>>& wrapped_filters() {
  static std::vector<std::pair<gpointer, ImFilter>> filters;
  return filters;
}

ImFilter own_filter_of(WebKitInputMethodContext* context) {
  // A subclass made after the wrap inherits the wrapper: its class's own filter is its parent's.
  for (GType type = G_TYPE_FROM_INSTANCE(context); type != 0; type = g_type_parent(type)) {
    gpointer klass = g_type_class_peek(type);
    for (const auto& [wrapped, own] : wrapped_filters())
      if (wrapped == klass) return own;
  }
  return nullptr;
}

gboolean filter_and_tell(WebKitInputMethodContext* context, GdkEventKey* key) {
  ImFilter own = own_filter_of(context);
  if (own == nullptr) return FALSE;
  auto* keeper = static_cast<KeyOrder*>(g_object_get_data(G_OBJECT(context), kOwnerKey));
  if (keeper == nullptr) return own(context, key);
  keeper->im_filter_started(key);
  const gboolean filtered = own(context, key);
  keeper->im_filter_ended(key, filtered != FALSE);
  return filtered;
}

void wrap_filter(WebKitInputMethodContext* context) {
  auto* klass = WEBKIT_INPUT_METHOD_CONTEXT_GET_CLASS(context);
  if (klass->filter_key_event == nullptr || klass->filter_key_event == filter_and_tell) return;
  wrapped_filters().emplace_back(klass, klass->filter_key_event);
  klass->filter_key_event = filter_and_tell;
}

// The UTF-16 length of UTF-8 text: the page's measure of committed text.
int utf16_units(const char* text) {
  int units = 0;
  for (const char* at = text; at != nullptr && *at != '\0'; at = g_utf8_next_char(at))
    units += g_utf8_get_char(at) > 0xFFFF ? 2 : 1;
  return units;
}

// The page's two counts, or NaN for what is not a count.
struct PageCounts {
  double keys = std::nan("");
  double buttons = std::nan("");
};

PageCounts read_counts(JSCValue* value) {
  PageCounts counts;
  if (value == nullptr || !jsc_value_is_array(value)) return counts;
  JSCValue* key_count = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* button_count = jsc_value_object_get_property_at_index(value, 1);
  if (jsc_value_is_number(key_count) && jsc_value_is_number(button_count)) {
    counts.keys = jsc_value_to_double(key_count);
    counts.buttons = jsc_value_to_double(button_count);
  }
  g_object_unref(key_count);
  g_object_unref(button_count);
  return counts;
}

}  // namespace

const char* key_count_script() {
  return kKeyCountScript;
}

KeyOrder::KeyOrder(WebKitWebView* view)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), cancel_(g_cancellable_new()) {
  watch_display_events();
  // Before the web view's own handlers, which hand the event to the page.
  event_handler_ = g_signal_connect(view, "event", G_CALLBACK(on_event), this);
  load_handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  focus_handler_ = g_signal_connect(view, "focus-out-event", G_CALLBACK(on_focus_out), this);
  content_ =
      WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
  seen_handler_ =
      g_signal_connect(content_, (std::string("script-message-received::") + kSeenHandler).c_str(),
                       G_CALLBACK(on_seen), this);
  webkit_user_content_manager_register_script_message_handler(content_, kSeenHandler);
  WebKitInputMethodContext* context = webkit_web_view_get_input_method_context(view);
  if (context != nullptr) {
    context_ = WEBKIT_INPUT_METHOD_CONTEXT(g_object_ref(context));
    g_object_set_data(G_OBJECT(context_), kOwnerKey, this);
    wrap_filter(context_);
    im_handlers_[0] =
        g_signal_connect(context_, "preedit-started", G_CALLBACK(on_preedit_started), this);
    im_handlers_[1] =
        g_signal_connect(context_, "preedit-changed", G_CALLBACK(on_preedit_changed), this);
    im_handlers_[2] =
        g_signal_connect(context_, "preedit-finished", G_CALLBACK(on_preedit_finished), this);
    im_handlers_[3] = g_signal_connect(context_, "committed", G_CALLBACK(on_committed), this);
  }
}

KeyOrder::~KeyOrder() {
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (poll_ != 0) g_source_remove(poll_);
  g_signal_handler_disconnect(view_, event_handler_);
  g_signal_handler_disconnect(view_, load_handler_);
  g_signal_handler_disconnect(view_, focus_handler_);
  g_signal_handler_disconnect(content_, seen_handler_);
  webkit_user_content_manager_unregister_script_message_handler(content_, kSeenHandler);
  g_object_unref(content_);
  if (context_ != nullptr) {
    for (gulong handler : im_handlers_) g_signal_handler_disconnect(context_, handler);
    g_object_set_data(G_OBJECT(context_), kOwnerKey, nullptr);
    g_object_unref(context_);
  }
  for (GdkEvent* event : held_) gdk_event_free(event);
  g_object_unref(view_);
}

gboolean KeyOrder::on_event(GtkWidget* /*widget*/, GdkEvent* event, gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  const bool key = event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE;
  if (!key && !is_pointer(event->type)) return FALSE;
  order->counted_key_ = nullptr;
  if (order->replaying_) {
    order->hand_over(event);
    return FALSE;
  }
  // The web view's second pass goes on untouched: it is not for the page, and held here it
  // would leave the web view set to pass on the next key as well, which the page would then
  // never get.
  if (!from_display(event)) return FALSE;
  // What comes after a held event waits behind it: handed on at once it would reach the page
  // first (keys into the field a held click is to leave, a click before the keys typed ahead).
  if (!order->held_.empty() || order->must_wait(event)) {
    const bool first = order->held_.empty();
    order->held_.push_back(gdk_event_copy(event));
    if (first) order->wait_for_page();
    return TRUE;
  }
  order->hand_over(event);
  return FALSE;
}

bool KeyOrder::must_wait(const GdkEvent* event) {
  // A key press waits for the buttons handed over before it, a button press for the keys.
  // Releases, moves and scrolling only keep their place behind what waits.
  if (event->type == GDK_KEY_PRESS) return gate_.must_wait(InputLane::keys, g_get_monotonic_time());
  if (event->type == GDK_BUTTON_PRESS && is_button(event))
    return gate_.must_wait(InputLane::buttons, g_get_monotonic_time());
  return false;
}

void KeyOrder::hand_over(const GdkEvent* event) {
  if (event->type == GDK_KEY_PRESS) {
    gate_.sent(InputLane::keys);
    counted_key_ = event;
  } else if (is_button(event)) {
    gate_.sent(InputLane::buttons);
    // The web view cancels the input method's composition at a button press.
    if (event->type == GDK_BUTTON_PRESS) im_.composition_cancelled();
  }
}

void KeyOrder::im_filter_started(const GdkEventKey* key) {
  filtering_ = key;
  im_.filter_started();
}

void KeyOrder::im_filter_ended(const GdkEventKey* key, bool filtered) {
  if (filtering_ != key) return;
  filtering_ = nullptr;
  const bool handed_on = im_.filter_ended(filtered);
  if (key->type == GDK_KEY_PRESS && counted_key_ == key && !handed_on) gate_.key_kept();
  counted_key_ = nullptr;
}

void KeyOrder::composed(int presses) {
  for (int i = 0; i < presses; ++i) gate_.sent(InputLane::keys);
}

void KeyOrder::on_preedit_started(WebKitInputMethodContext* /*context*/, gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  order->composed(order->im_.preedit_started());
}

void KeyOrder::on_preedit_changed(WebKitInputMethodContext* context, gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  gchar* text = nullptr;
  webkit_input_method_context_get_preedit(context, &text, nullptr, nullptr);
  order->composed(order->im_.preedit_changed(text != nullptr ? text : ""));
  g_free(text);
}

void KeyOrder::on_preedit_finished(WebKitInputMethodContext* /*context*/, gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  order->composed(order->im_.preedit_finished());
}

void KeyOrder::on_committed(WebKitInputMethodContext* /*context*/, const char* text,
                            gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  order->composed(order->im_.committed(utf16_units(text)));
}

gboolean KeyOrder::on_focus_out(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  static_cast<KeyOrder*>(self)->im_.composition_cancelled();
  return FALSE;
}

void KeyOrder::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent load, gpointer self) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  // A new document counts from nothing; keys handed to the one before went there.
  auto* order = static_cast<KeyOrder*>(self);
  order->gate_.new_document();
  order->release();
}

void KeyOrder::wait_for_page() {
  ask();
  if (poll_ == 0) poll_ = g_timeout_add(kPollMs, on_poll, this);
}

void KeyOrder::ask() {
  if (asking_) return;
  asking_ = true;
  webkit_web_view_evaluate_javascript(view_, kCountsQuery, -1, nullptr, nullptr, cancel_, on_count,
                                      this);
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
  // An answer that is not the two counts (a document without the counter, a script error)
  // still says the page answers: it counts towards the stall limit.
  const PageCounts counts = read_counts(value);
  if (value != nullptr) g_object_unref(value);
  order->counted(counts.keys, counts.buttons);
}

void KeyOrder::on_seen(WebKitUserContentManager* /*content*/, WebKitJavascriptResult* result,
                       gpointer self) {
  const PageCounts counts = read_counts(webkit_javascript_result_get_js_value(result));
  static_cast<KeyOrder*>(self)->counted(counts.keys, counts.buttons);
}

void KeyOrder::counted(double keys, double buttons) {
  const uint64_t keys_lost = gate_.never_came(InputLane::keys);
  const uint64_t buttons_lost = gate_.never_came(InputLane::buttons);
  const bool done = gate_.page_counted(keys, buttons, g_get_monotonic_time());
  // Giving up on events the page was handed is rare and, should it come at the wrong time, puts
  // a key on the wrong side of a click: the log says so, for whoever finds a key out of place.
  const uint64_t keys_given_up = gate_.never_came(InputLane::keys) - keys_lost;
  const uint64_t buttons_given_up = gate_.never_came(InputLane::buttons) - buttons_lost;
  if (keys_given_up + buttons_given_up > 0) {
    write_log_line("[window] input: ",
                   std::to_string(keys_given_up) + " key press(es) and " +
                       std::to_string(buttons_given_up) +
                       " mouse button event(s) taken as never reaching the page after it went on "
                       "answering without them for 3 s");
  }
  if (done) release();
}

gboolean KeyOrder::on_poll(gpointer self) {
  auto* order = static_cast<KeyOrder*>(self);
  if (order->held_.empty() || !order->gate_.waiting()) {
    order->poll_ = 0;
    return G_SOURCE_REMOVE;
  }
  order->ask();
  return G_SOURCE_CONTINUE;
}

// The waiting event goes on, and what came after it in order, up to the next event that must
// wait in turn for events of the other kind handed on meanwhile: a click after the keys typed
// behind the first one, say, which handed on with them would outrun them.
void KeyOrder::release() {
  if (poll_ != 0) {
    g_source_remove(poll_);
    poll_ = 0;
  }
  bool first = true;
  while (!held_.empty()) {
    GdkEvent* event = held_.front();
    if (!first && must_wait(event)) {
      wait_for_page();
      return;
    }
    first = false;
    held_.pop_front();
    replaying_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    replaying_ = false;
    gdk_event_free(event);
  }
}

}  // namespace orv::gtk
