// The page's URI scheme "orv": the embedded front end is served from orv://app/, commands are
// POSTs to orv://app/__cmd/NAME and the page's own window calls go to orv://app/__window/OP.
// Every answer carries the pages' Content-Security-Policy.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::gtk {

inline constexpr const char* kScheme = "orv";
inline constexpr std::string_view kAppOrigin = "orv://app/";
inline constexpr std::string_view kCommandPrefix = "/__cmd/";
// The page's own window: minimise, maximise, centre, full screen, size, place, monitors and
// keeping above others (host_script.cpp).
inline constexpr std::string_view kWindowPrefix = "/__window/";

bool is_app_uri(const char* uri);

GBytes* bytes_from_string(std::string data);
// Answers `request` with `body` (whose reference it takes).
void finish_request(WebKitURISchemeRequest* request, guint status, const char* content_type,
                    GBytes* body);
void finish_text(WebKitURISchemeRequest* request, guint status, std::string text);
void finish_json(WebKitURISchemeRequest* request, std::string json);

// Where the scheme's requests go besides the embedded files; both routes get the unescaped
// path's raw form ("/__cmd/NAME").
struct SchemeRoutes {
  std::function<void(WebKitURISchemeRequest*, const std::string& path)> command;
  std::function<void(WebKitURISchemeRequest*, const std::string& path)> window;
  // The embedded files by path ("/index.html").
  std::function<std::optional<std::string_view>(std::string_view path)> find_asset;
};

class AppScheme {
 public:
  explicit AppScheme(SchemeRoutes routes) : routes_(std::move(routes)) {}
  AppScheme(const AppScheme&) = delete;
  AppScheme& operator=(const AppScheme&) = delete;

  // Registers the scheme, secure and CORS-enabled, with the context; this object must outlive
  // it.
  void register_on(WebKitWebContext* context);

 private:
  void on_request(WebKitURISchemeRequest* request);

  SchemeRoutes routes_;
};

}  // namespace orv::gtk
