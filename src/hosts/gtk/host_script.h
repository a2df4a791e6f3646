// The page side of the host: the script every page of ours gets before its own scripts run.
#pragma once

#include <string>
#include <string_view>

namespace orv::gtk {

// Defines window.__orvHost {label, invoke, listen, window, __dispatch} for the window `label`.
std::string host_script(std::string_view label);

}  // namespace orv::gtk
