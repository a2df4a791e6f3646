// The page side of the host: the script every page of ours gets before its own scripts run.
#pragma once

#include <string>
#include <string_view>

namespace orv::gtk {

// Defines window.__orvHost {label, invoke, listen, window, __dispatch} for the window `label`.
std::string host_script(std::string_view label);

// The script message handler the page's console calls go to, and the script that sends them
// (console.log and its kin, errors nobody caught), each as "KIND TEXT".
inline constexpr const char* kConsoleHandler = "orvConsole";
std::string console_script();

}  // namespace orv::gtk
