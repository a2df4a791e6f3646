// ORV_ICON_DIR is the repository's icons/ folder (CMake).
#include "hosts/gtk/app_icon.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#ifndef ORV_ICON_DIR
#error "ORV_ICON_DIR must name the folder of the program's icons"
#endif

// Places the file's bytes in read-only data between two global labels, `symbol` and `symbol_end`.
// `.previous` switches back to the section in use before, so what follows does not land in
// .rodata.
#define ORV_EMBED_ICON(symbol, file)     \
  asm(".section .rodata\n"               \
      ".balign 16\n"                     \
      ".globl " #symbol "\n" #symbol     \
      ":\n"                              \
      ".incbin \"" ORV_ICON_DIR "/" file \
      "\"\n"                             \
      ".globl " #symbol "_end\n" #symbol \
      "_end:\n"                          \
      ".previous\n")

ORV_EMBED_ICON(orv_icon_32, "32x32.png");
ORV_EMBED_ICON(orv_icon_128, "128x128.png");
ORV_EMBED_ICON(orv_icon_256, "128x128@2x.png");

extern "C" {
// C linkage keeps the names equal to the assembler labels. The arrays have no known size; the
// length is the distance between the two labels.
extern const uint8_t orv_icon_32[], orv_icon_32_end[];
extern const uint8_t orv_icon_128[], orv_icon_128_end[];
extern const uint8_t orv_icon_256[], orv_icon_256_end[];
}

namespace orv::gtk {
namespace {

// Returns a reference the caller must release, or null when decoding fails.
GdkPixbuf* load_png(const uint8_t* begin, const uint8_t* end) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, begin, static_cast<gsize>(end - begin), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so without this extra reference releasing the loader would free
    // it.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void set_default_window_icon() {
  struct Png {
    const uint8_t* begin;
    const uint8_t* end;
  };
  GList* icons = nullptr;
  for (const Png& png : {Png{orv_icon_32, orv_icon_32_end}, Png{orv_icon_128, orv_icon_128_end},
                         Png{orv_icon_256, orv_icon_256_end}}) {
    // An image that fails to decode is left out and the others are still used.
    if (GdkPixbuf* pixbuf = load_png(png.begin, png.end)) icons = g_list_append(icons, pixbuf);
  }
  if (icons == nullptr) return;  // the window manager's own icon then
  gtk_window_set_default_icon_list(icons);
  // GTK holds its own references by now, so the list and ours can go.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace orv::gtk
