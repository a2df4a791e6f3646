// Where the back end's events go: the application installs its host here at set-up, and every
// module emits through it without knowing what shows the windows. Also the program's monotonic
// origin, the zero of its millisecond time stamps.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orv {

// Receives events. Implementations never block the caller (the clock thread emits up to 60
// times a second); events of one sink arrive in the order they were emitted. False when the
// event could not be queued (no such window, host shutting down).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool emit_all(std::string_view event, std::string payload_json) = 0;
  virtual bool emit_to(std::string_view label, std::string_view event,
                       std::string payload_json) = 0;
};

// Installs the process's sink; the first one installed stays.
void install_event_sink(EventSink& sink);
// The installed sink, or null before set-up.
EventSink* installed_event_sink();

// Emits to every window through the installed sink; false when there is none yet or the sink
// refused. Never blocks.
bool emit_event(std::string_view event, std::string payload_json);

// The monotonic origin of the program's millisecond time stamps: fixed by the first call.
std::chrono::steady_clock::time_point process_start();

}  // namespace orv
