// The three Montserrat subsets the front end ships, compiled into the program for the remote
// page and the firewall help page. ORV_FONT_DIR is the front end's font folder (CMake).
#include <cstdint>

#ifndef ORV_FONT_DIR
#error "ORV_FONT_DIR must name the folder of the Montserrat WOFF2 files"
#endif

#define ORV_EMBED_FONT(symbol, file)     \
  asm(".section .rodata\n"               \
      ".balign 16\n"                     \
      ".globl " #symbol "\n" #symbol     \
      ":\n"                              \
      ".incbin \"" ORV_FONT_DIR "/" file \
      "\"\n"                             \
      ".globl " #symbol "_end\n" #symbol \
      "_end:\n"                          \
      ".previous\n")

ORV_EMBED_FONT(orv_font_latin, "montserrat-latin-wght-normal.woff2");
ORV_EMBED_FONT(orv_font_latin_ext, "montserrat-latin-ext-wght-normal.woff2");
ORV_EMBED_FONT(orv_font_vietnamese, "montserrat-vietnamese-wght-normal.woff2");
