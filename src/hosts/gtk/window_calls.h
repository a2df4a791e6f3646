// The page's own window (orv://app/__window/OP): size, place, monitors, scale, minimise,
// maximise, centre, full screen and keeping above others, and the geometry events a page may
// ask for. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "hosts/gtk/windows.h"

namespace orv::gtk {

// The route names the operation, so no body needs reading. Requests of our scheme arrive on
// the main thread, where GTK may be called.
void on_window_request(HostWindow* window, WebKitURISchemeRequest* request,
                       const std::string& path);

// From the window's signals.
void window_geometry_changed(HostWindow* window, int width, int height);
void window_state_changed(HostWindow* window, GdkWindowState state);
// Answers every full-screen request still waiting (the window is going away).
void end_fullscreen_waits(HostWindow* window);

}  // namespace orv::gtk
