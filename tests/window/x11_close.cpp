// orv-x11-close TITLE: asks the top-level window named TITLE to close, as a window manager's
// close button does (WM_DELETE_WINDOW). Plain Xvfb has no window manager to do it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

// The window's title as the toolkit set it: _NET_WM_NAME holds it in UTF-8, where WM_NAME can
// only hold Latin-1 (a title with a dash or a bullet is missing there).
bool has_title(Display* display, Window window, const char* title) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_name, 0, 4096, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data) {
    bool same = type == utf8 && format == 8 && std::strlen(title) == items &&
                std::memcmp(data, title, items) == 0;
    XFree(data);
    if (type == utf8) return same;
  }
  char* name = nullptr;
  bool same = false;
  if (XFetchName(display, window, &name) && name) {
    same = std::strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

Window find_by_name(Display* display, Window parent, const char* title) {
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (has_title(display, children[i], title)) found = children[i];
    if (!found) found = find_by_name(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orv-x11-close TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "orv-x11-close: cannot open the display\n");
    return 2;
  }
  Window window = find_by_name(display, DefaultRootWindow(display), argv[1]);
  if (!window) {
    std::fprintf(stderr, "orv-x11-close: no window named \"%s\"\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
