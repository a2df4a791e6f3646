# Writes an assembler file that pulls every file of the built front end in with .incbin, and
# a C++ table naming them. Run at build time: cmake -DDIST=... -DOUT=... -P embed_ui.cmake
file(MAKE_DIRECTORY "${OUT}")
set(asm "    .section .rodata\n")
set(table "// Generated from ${DIST}; do not edit.\n#include <string_view>\n\nnamespace orv::embedded {\n")
set(entries "")
set(index 0)
if(EXISTS "${DIST}/index.html")
  file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
  list(SORT files)
  foreach(rel IN LISTS files)
    if(rel MATCHES "(^|/)\\.")
      continue()
    endif()
    file(SHA1 "${DIST}/${rel}" digest)
    file(SIZE "${DIST}/${rel}" size)
    string(APPEND asm "    .balign 16\n    .globl orv_asset_${index}\norv_asset_${index}:  # ${digest}\n    .incbin \"${DIST}/${rel}\"\n")
    string(APPEND table "extern \"C\" const char orv_asset_${index}[];\n")
    string(APPEND entries "    {\"/${rel}\", std::string_view(orv_asset_${index}, ${size})},\n")
    math(EXPR index "${index} + 1")
  endforeach()
endif()

# The window's Content-Security-Policy. Our pages come only from the embedded files: everything
# from our scheme, inline styles (React sets style attributes), data and blob URLs for images,
# media and fonts, nothing from anywhere else. Inline scripts run only when they are the pages'
# own: the front end's build lists their SHA-256 in .script-hashes.
set(script_sources "")
if(EXISTS "${DIST}/index.html")
  if(NOT EXISTS "${DIST}/.script-hashes")
    message(FATAL_ERROR "${DIST} has no .script-hashes: build the front end with its own vite.config.ts (npm run build)")
  endif()
  file(STRINGS "${DIST}/.script-hashes" hashes REGEX "^'sha256-[A-Za-z0-9+/=]+'$")
  foreach(hash IN LISTS hashes)
    string(APPEND script_sources " ${hash}")
  endforeach()
endif()
string(CONCAT policy
  "default-src 'self' orv:; script-src 'self' orv:${script_sources}; "
  "style-src 'self' orv: 'unsafe-inline'; img-src 'self' orv: data: blob:; "
  "media-src 'self' orv: data: blob:; font-src 'self' orv: data: blob:; "
  "connect-src 'self' orv:; object-src 'none'; frame-src 'none'; frame-ancestors 'none'; "
  "base-uri 'none'; form-action 'none'")
string(APPEND table "\nextern const std::string_view kContentSecurityPolicy =\n    \"${policy}\";\n")

string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
string(APPEND table "\nstruct File {\n  std::string_view path;\n  std::string_view data;\n};\n")
if(index EQUAL 0)
  string(APPEND table "extern const File kFiles[] = {{\"\", {}}};\nextern const int kFileCount = 0;\n")
else()
  string(APPEND table "extern const File kFiles[] = {\n${entries}};\nextern const int kFileCount = ${index};\n")
endif()
string(APPEND table "}  // namespace orv::embedded\n")
foreach(pair "ui_assets.S;asm" "ui_assets_table.cpp;table")
  list(GET pair 0 name)
  list(GET pair 1 var)
  set(target "${OUT}/${name}")
  set(old "")
  if(EXISTS "${target}")
    file(READ "${target}" old)
  endif()
  if(NOT old STREQUAL "${${var}}")
    file(WRITE "${target}" "${${var}}")
  endif()
endforeach()
