#pragma once

#include <string>

#include "base/result.h"

namespace orv {

// Shows a file in the desktop's file manager (selected, where the file manager supports it)
// without waiting for it. The path travels as one argument, never through a shell.
Status reveal_in_finder(const std::string& path);

}  // namespace orv
