// Keeps keys and clicks in the order they were made. The web view hands keys to the page one at
// a time, each once the page has answered the one before, and mouse input along a queue of its
// own: on a busy page a click reached the page while keys typed ahead of it still waited in the
// web view, and those keys then went into the field the click had opened (an address typed
// before a click on "+ Cue" into the new cue's name); a Ctrl+A typed after a click on a field
// reached the page before the click, and selected the cues instead of the field's text. So a
// mouse button that comes while keys handed to the web view have not all reached the page waits
// here, and a key while buttons have not, each with every event after it, until the page has
// seen those, and then all go on in the order they came.
//
// The counts of what was handed over must be exactly what the page gets, or an event waits for
// input the page already has. Two things pass the view without reaching the page as a
// key press: the web view's second pass of a key the page left unhandled (it hands that key
// back to the window for its own shortcuts, through the window's event handling, so the same
// key comes by here twice), and a key the input method keeps (a dead key, a compose sequence, a
// method that answers later by putting the key back on the display's queue, which then comes
// by as a key of its own). Only events the display delivers are counted and held; what the
// input method keeps is taken off again, and the key presses the web view makes of its own to
// show the method's text are counted as they come.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>

#include "hosts/gtk/key_gate.h"

namespace orv::gtk {

// What the page runs at the start of every document: it counts the trusted key presses it gets.
const char* key_count_script();

class KeyOrder {
 public:
  explicit KeyOrder(WebKitWebView* view);
  ~KeyOrder();
  KeyOrder(const KeyOrder&) = delete;
  KeyOrder& operator=(const KeyOrder&) = delete;

  // The input method's filter runs inside the web view's handling of a key press, after this
  // keeper counted the key: it reports what the method did with it.
  void im_filter_started(const GdkEventKey* key);
  void im_filter_ended(const GdkEventKey* key, bool filtered);

 private:
  static gboolean on_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer self);
  static void on_count(GObject* view, GAsyncResult* result, gpointer self);
  static void on_seen(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                      gpointer self);
  static gboolean on_poll(gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_preedit_started(WebKitInputMethodContext* context, gpointer self);
  static void on_preedit_changed(WebKitInputMethodContext* context, gpointer self);
  static void on_preedit_finished(WebKitInputMethodContext* context, gpointer self);
  static void on_committed(WebKitInputMethodContext* context, const char* text, gpointer self);

  bool must_wait(const GdkEvent* event);
  void hand_over(const GdkEvent* event);
  void wait_for_page();
  // The web view made `presses` key presses of its own for the input method's text.
  void composed(int presses);
  void ask();
  // The page's counts, asked for or told.
  void counted(double keys, double buttons);
  void release();

  WebKitWebView* view_;
  KeyGate gate_;
  std::deque<GdkEvent*> held_;
  bool asking_ = false;
  bool replaying_ = false;
  guint poll_ = 0;
  GCancellable* cancel_ = nullptr;
  gulong event_handler_ = 0;
  gulong load_handler_ = 0;
  WebKitUserContentManager* content_ = nullptr;
  gulong seen_handler_ = 0;

  // The key press just counted, while the web view handles it: the one the input method's
  // verdict is about. Only compared, never read through.
  const void* counted_key_ = nullptr;
  // The key the input method is filtering now.
  const void* filtering_ = nullptr;
  ImKeyMirror im_;
  WebKitInputMethodContext* context_ = nullptr;
  gulong im_handlers_[4] = {0, 0, 0, 0};
  gulong focus_handler_ = 0;
};

}  // namespace orv::gtk
