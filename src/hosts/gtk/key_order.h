// Keeps a click behind the keys typed before it. The web view hands keys to the page one at a
// time, each once the page has answered the one before, and mouse input along a queue of its
// own: on a busy page a click reached the page while keys typed ahead of it still waited in the
// web view, and those keys then went into the field the click had opened (an address typed
// before a click on "+ Cue" into the new cue's name). So a mouse button that comes while keys
// handed to the web view have not all reached the page waits here, with every pointer and key
// event after it, until the page has seen those keys, and then all go on in the order they came.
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

 private:
  static gboolean on_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer self);
  static void on_count(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_poll(gpointer self);

  bool hold(GdkEvent* event);
  void ask();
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
};

}  // namespace orv::gtk
