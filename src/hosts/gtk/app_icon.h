// The program's icon (icons/ of the repository, compiled in), given to every window of the
// process so that the task bar and the window switcher show it also where it is not installed.
#pragma once

namespace orv::gtk {

// After gtk_init; windows created afterwards carry the icon (_NET_WM_ICON on X11).
void set_default_window_icon();

}  // namespace orv::gtk
