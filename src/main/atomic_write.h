// Every state file of the program is replaced atomically: the bytes go to a temporary file
// beside the target, reach the disk, and a rename puts them in place, so a reader never sees
// a half-written file.
#pragma once

#include <filesystem>
#include <string_view>

#include "main/result.h"

namespace orv {

// With keep_previous the old target survives as its ".prev." copy (state.json keeps
// state.prev.json). A blocked rename is retried 12 times, 10, 25, 40 ... 175 ms apart.
Result<bool> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               bool keep_previous);

// stem + ".prev." + extension: "project.json" -> "project.prev.json", "notes" -> "notes.prev.".
std::filesystem::path prev_path(const std::filesystem::path& target);

}  // namespace orv
