// The page side of the host: the script every page of ours gets before its own scripts run.
#pragma once

#include <string>
#include <string_view>

namespace orv::gtk {

// Defines window.__orvHost {label, invoke, listen, window, prepared, whenShown, __dispatch,
// __shown} for the window `label`; `prepared`: the window is made ahead of need, and its page is
// shown later.
std::string host_script(std::string_view label, bool prepared);

// The script message handler a prepared page tells through that it waits for its show.
inline constexpr const char* kShowHandler = "orvShow";

// The script message handler the page's console calls go to, and the script that sends them
// (console.log and its kin, errors nobody caught), each as "KIND TEXT".
inline constexpr const char* kConsoleHandler = "orvConsole";
std::string console_script();

}  // namespace orv::gtk
