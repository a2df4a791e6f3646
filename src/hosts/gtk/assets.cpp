/*
 * Looks up embedded files by exact path and picks a MIME type from a path's extension. Found files
 * and the policy come back as views into constant tables, so callers copy and free nothing.
 */
#include "hosts/gtk/assets.h"

#include <string>

#include "base/text.h"

namespace orv::embedded {
struct File {
  std::string_view path;
  std::string_view data;
};
extern const File kFiles[];
extern const int kFileCount;
extern const std::string_view kContentSecurityPolicy;
}  // namespace orv::embedded

namespace orv {

// A linear scan that compares the whole path, case and leading slash included. No match gives
// nullopt, which stays distinct from an empty file.
std::optional<std::string_view> find_asset(std::string_view path) {
  for (int i = 0; i < embedded::kFileCount; ++i) {
    if (embedded::kFiles[i].path == path) return embedded::kFiles[i].data;
  }
  return std::nullopt;
}

std::string_view content_security_policy() {
  return embedded::kContentSecurityPolicy;
}

std::string_view mime_for_path(std::string_view path) {
  // The last dot counts: "/a.min.JS" gives "js", while "/a.b/c" gives "b/c", which matches no
  // entry and falls through to the generic type.
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = ascii_lower(path.substr(dot + 1));
  struct Pair {
    std::string_view ext, mime;
  };
  static constexpr Pair kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
  };
  for (const auto& t : kTypes) {
    if (t.ext == ext) return t.mime;
  }
  return "application/octet-stream";
}

}  // namespace orv
