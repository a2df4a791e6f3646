/*
 * Holds the process's event sink in one atomic pointer, so finding it takes no lock, and fixes the
 * program's time origin.
 */
#include "base/event_sink.h"

#include <atomic>
#include <mutex>

namespace orv {
namespace {

std::atomic<EventSink*> g_sink{nullptr};

}  // namespace

void install_event_sink(EventSink& sink) {
  EventSink* expected = nullptr;
  // The pointer is never cleared, so the sink must outlive every later emit.
  g_sink.compare_exchange_strong(expected, &sink);
}

EventSink* installed_event_sink() {
  return g_sink.load();
}

bool emit_event(std::string_view event, std::string payload_json) {
  EventSink* sink = installed_event_sink();
  return sink && sink->emit_all(event, std::move(payload_json));
}

std::chrono::steady_clock::time_point process_start() {
  static const std::chrono::steady_clock::time_point instant = std::chrono::steady_clock::now();
  return instant;
}

}  // namespace orv
