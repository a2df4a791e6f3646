/*
 * Queues a function as a one-shot idle source on GLib's default main context; a heap copy carries
 * it there and GLib's destroy callback frees it.
 */
#include "hosts/gtk/main_loop.h"

#include <glib.h>

namespace orv::gtk {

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

}  // namespace orv::gtk
