/*
 * Keeps one cairo snapshot and shows it in two ways: as the X window's background pixmap where
 * that is possible, and through paint() on any backend. hold() sets up both, and drop() undoes
 * them once the page draws for itself.
 */
#include "hosts/gtk/first_picture.h"

#ifdef GDK_WINDOWING_X11
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#endif

namespace orv::gtk {

FirstPicture::~FirstPicture() {
  release();
}

void FirstPicture::hold(GtkWidget* window, cairo_surface_t* snapshot) {
  // The old snapshot goes before the new one is referenced, so the caller must own a reference to
  // `snapshot` during the call.
  release();
  snapshot_ = cairo_surface_reference(snapshot);
  // paint() draws in place of the window's own background.
  gtk_widget_set_app_paintable(window, TRUE);
#ifdef GDK_WINDOWING_X11
  // Realizing creates the X window without mapping it, so the background can be set before
  // anything is visible.
  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return;
  double scale_x = 1;
  double scale_y = 1;
  // The image size is in device pixels and the new surface wants logical ones: 3200 wide at scale
  // 2 gives 1600.
  cairo_surface_get_device_scale(snapshot, &scale_x, &scale_y);
  const int width = static_cast<int>(cairo_image_surface_get_width(snapshot) / scale_x);
  const int height = static_cast<int>(cairo_image_surface_get_height(snapshot) / scale_y);
  if (width <= 0 || height <= 0) return;
  cairo_surface_t* pixmap =
      gdk_window_create_similar_surface(gdk_window, CAIRO_CONTENT_COLOR, width, height);
  // Only an Xlib surface has a drawable to hand to the server; with any other type paint() alone
  // shows the snapshot.
  if (cairo_surface_get_type(pixmap) == CAIRO_SURFACE_TYPE_XLIB) {
    cairo_t* cr = cairo_create(pixmap);
    cairo_set_source_surface(cr, snapshot, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(pixmap);
    // The server keeps the pixmap as long as it is the background; ours may go at once.
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window),
                               cairo_xlib_surface_get_drawable(pixmap));
    x_background_ = true;
  }
  cairo_surface_destroy(pixmap);
#endif
}

void FirstPicture::drop(GtkWidget* window) {
  if (snapshot_ == nullptr) return;
#ifdef GDK_WINDOWING_X11
  // Back to no background, as GTK has it: a later exposure shows nothing old.
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (x_background_ && gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), None);
#endif
  // Must follow the background reset above, because release() clears x_background_.
  release();
  gtk_widget_set_app_paintable(window, FALSE);
  gtk_widget_queue_draw(window);
}

void FirstPicture::paint(cairo_t* cr) const {
  if (snapshot_ == nullptr) return;
  cairo_save(cr);
  cairo_set_source_surface(cr, snapshot_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void FirstPicture::release() {
  if (snapshot_ != nullptr) cairo_surface_destroy(snapshot_);
  snapshot_ = nullptr;
  x_background_ = false;
}

}  // namespace orv::gtk
