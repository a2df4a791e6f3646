// The first picture of a window made ahead of need: a snapshot of its page taken once the page
// has drawn its show, held by the window until the page draws on its own.
//
// A page draws nothing while its window is hidden, and after the map its first frame takes a
// turn of its web process, which a loaded machine may give late. Without a compositor, X shows a
// newly mapped window black until its program draws it, and GTK draws nothing for a web view
// whose page has not answered yet. So the snapshot is the X window's background from before the
// map (X itself shows it the moment the window appears) and the window paints it beneath the
// page, which covers it as soon as its own frames arrive.
#pragma once

#include <gtk/gtk.h>

namespace orv::gtk {

class FirstPicture {
 public:
  FirstPicture() = default;
  FirstPicture(const FirstPicture&) = delete;
  FirstPicture& operator=(const FirstPicture&) = delete;
  ~FirstPicture();

  // Holds `snapshot` (taking a reference) for the not yet mapped `window`.
  void hold(GtkWidget* window, cairo_surface_t* snapshot);
  // The page draws on its own: the window goes back to its usual drawing.
  void drop(GtkWidget* window);
  bool held() const { return snapshot_ != nullptr; }

  // From the window's "draw" handler, before the window draws its children.
  void paint(cairo_t* cr) const;

 private:
  void release();

  cairo_surface_t* snapshot_ = nullptr;
  // The snapshot is the X window's background (X11 only).
  bool x_background_ = false;
};

}  // namespace orv::gtk
