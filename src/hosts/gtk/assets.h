// The built front end, embedded in the executable.
#pragma once

#include <optional>
#include <string_view>

namespace orv {

// `path` begins with "/" ("/index.html", "/assets/main-1a2b.js").
std::optional<std::string_view> find_asset(std::string_view path);
std::string_view mime_for_path(std::string_view path);

}  // namespace orv
