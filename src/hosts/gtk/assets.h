// The built front end, embedded in the executable.
#pragma once

#include <optional>
#include <string_view>

namespace orv {

// `path` begins with "/" ("/index.html", "/assets/main-1a2b.js").
std::optional<std::string_view> find_asset(std::string_view path);
std::string_view mime_for_path(std::string_view path);
// The Content-Security-Policy for the embedded pages: their own inline scripts by hash, none other.
std::string_view content_security_policy();

}  // namespace orv
