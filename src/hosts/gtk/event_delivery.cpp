#include "hosts/gtk/event_delivery.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace orv::gtk {

// Payloads come from the back end as compact JSON and are spliced into a script as literals.
// Anything that is not valid JSON becomes null rather than script text; U+2028 and U+2029 can
// only occur inside JSON strings, where the escaped form means the same.
void append_json_literal(std::string& out, const std::string& json) {
  if (!nlohmann::json::accept(json)) {
    out += "null";
    return;
  }
  if (json.find("\xE2\x80") == std::string::npos) {
    out += json;
    return;
  }
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
}

namespace {

std::string js_string_literal(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

EventDelivery::EventDelivery(Windows& windows)
    : windows_(windows), queue_([this] {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
              static_cast<EventDelivery*>(data)->deliver();
              return G_SOURCE_REMOVE;
            },
            this, nullptr);
      }) {}

bool EventDelivery::push(std::string label, std::string_view event, std::string payload) {
  return queue_.push({std::move(label), std::string(event), std::move(payload)});
}

void EventDelivery::deliver() {
  queue_.take_all(delivering_);
  const std::vector<QueuedEvent>& batch = delivering_;
  // One script per window per drain, events in the order they were emitted.
  std::map<HostWindow*, std::string> scripts;
  for (const QueuedEvent& queued : batch) {
    auto add = [&](HostWindow* window) {
      std::string& script = scripts[window];
      script += script.empty() ? "window.__orvHost&&window.__orvHost.__dispatch([" : ",";
      script += '[';
      script += js_string_literal(queued.event);
      script += ',';
      append_json_literal(script, queued.payload_json);
      script += ']';
    };
    if (queued.label.empty()) {
      for (auto& [label, window] : windows_.all()) add(window);
    } else if (HostWindow* window = windows_.find(queued.label)) {
      add(window);
    }
  }
  for (auto& [window, script] : scripts) {
    script += "]);";
    webkit_web_view_evaluate_javascript(window->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

}  // namespace orv::gtk
