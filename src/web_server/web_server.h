// The remote web server's lifecycle: one server at a time, on the port the user chose, with its
// request thread "web-remote-" + port and an mDNS advertisement so that phones find it by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/event_sink.h"
#include "base/result.h"

namespace orv {

// A failed bind is tried this many times, this far apart, before the start gives up.
inline constexpr int kWebBindAttempts = 10;
inline constexpr int kWebBindRetryMs = 80;
// How long a start waits for the mDNS responder before serving unadvertised.
inline constexpr int kMdnsStartWaitMs = 3000;

// Binds 0.0.0.0:`port`, replaces any running server and advertises it; replies
// "http://" + LAN address + ":" + port. Starting the port already served changes nothing.
// `events` receives the "web-remote-cmd" events of "/cmd" (may be null: actions are queued).
Result<std::string> start_web_server(EventSink* events, uint16_t port);

// Stops the running server (its thread lets go of the port within about 200 ms) and withdraws
// the advertisement. Never fails, never waits for the threads.
void stop_web_server();

// The port of the running server, if one runs.
std::optional<uint16_t> web_server_port();

}  // namespace orv
