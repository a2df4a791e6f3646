#include "web_server/remote_page.h"

// The HTML file is pulled in by the assembler, so the page stays one ordinary file to edit and
// test in a browser. ORV_REMOTE_PAGE_HTML is its absolute path, set by the build.
#ifndef ORV_REMOTE_PAGE_HTML
#error "ORV_REMOTE_PAGE_HTML must name remote_page.html"
#endif

// clang-format off
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl orv_remote_page_begin\n"
    ".hidden orv_remote_page_begin\n"
    "orv_remote_page_begin:\n"
    ".incbin \"" ORV_REMOTE_PAGE_HTML "\"\n"
    ".globl orv_remote_page_end\n"
    ".hidden orv_remote_page_end\n"
    "orv_remote_page_end:\n"
    ".previous\n");
// clang-format on

extern "C" __attribute__((visibility("hidden"))) const char orv_remote_page_begin[];
extern "C" __attribute__((visibility("hidden"))) const char orv_remote_page_end[];

namespace orv {

std::string_view remote_page() {
  return {orv_remote_page_begin, static_cast<size_t>(orv_remote_page_end - orv_remote_page_begin)};
}

}  // namespace orv
