#include "main/mini_window.h"

#include <mutex>

#include "base/json_write.h"
#include "base/text.h"
#include "timecode/clock_snapshot.h"
#include "web_server/remote_actions.h"

namespace orv {
namespace {

struct MiniState {
  std::mutex mutex;
  std::string text;
  uint64_t seq = 0;
};

MiniState& mini_state_record() {
  static MiniState state;
  return state;
}

bool begins_with_object(const std::string& text) {
  return trim_ascii_space(text).starts_with('{');
}

}  // namespace

WindowOptions mini_window_options() {
  WindowOptions o;
  o.label = "mini";
  o.page = "mini.html";
  o.title = "Orvalis \xC2\xB7 Mini";
  o.width = 640;
  o.height = 400;
  o.min_width = 300;
  o.min_height = 190;
  o.resizable = true;
  o.always_on_top = true;
  o.focus = true;
  o.all_workspaces = true;
  return o;
}

bool emit_mini_window(AppHost& host, bool open) {
  return host.emit_to("main", "mini-window", open ? "true" : "false");
}

void prepare_mini_window(AppHost& host, std::chrono::milliseconds after) {
  host.prepare_window(mini_window_options(), after);
}

Result<bool> mini_toggle(AppHost& host, std::optional<bool> show) {
  if (!host.window_exists("mini")) {
    if (show == false) return false;
    // The prepared page draws its first picture from the state a poll would bring, so the
    // window shows its counters as soon as it appears. Without one (not made yet, or its page
    // failed) the window is made as it always was.
    if (!host.reveal_window("mini", mini_state(0))) {
      if (Status created = host.create_window(mini_window_options()); !created) {
        return Error{created.error()};
      }
    }
    emit_mini_window(host, true);
    return true;
  }
  if (show == true) {
    host.show_window("mini");
    host.unminimize_window("mini");
    host.focus_window("mini");
    return true;
  }
  host.close_window("mini");
  emit_mini_window(host, false);
  return false;
}

bool mini_is_open(AppHost& host) {
  return host.window_exists("mini");
}

void mini_set_state(std::string json) {
  if (json.size() > kMiniStateMaxBytes) return;
  auto& state = mini_state_record();
  std::lock_guard lock(state.mutex);
  if (state.text != json) {  // compares the length first, then the bytes
    state.text = std::move(json);
    ++state.seq;
  }
}

std::string mini_state(uint64_t seq) {
  auto& state = mini_state_record();
  uint64_t current;
  std::optional<std::string> app;
  {
    std::lock_guard lock(state.mutex);
    current = state.seq;
    // Only a caller that is behind gets the (possibly large) text.
    if (seq != current && begins_with_object(state.text)) app = state.text;
  }
  std::string out;
  JsonObj obj(out);
  json_field_raw(obj, "clock", clock_status_json());
  json_field_u64(obj, "seq", current);
  json_field_raw(obj, "app", app ? std::string_view(*app) : std::string_view("null"));
  json_struct_end(obj);
  return out;
}

void mini_edit(AppHost& host, const std::string& json) {
  if (json.empty() || json.size() > kMiniEditMaxBytes) return;
  host.emit_to("main", "mini-edit", json_quote(json));
}

void mini_cmd(AppHost& host, std::string action) {
  if (action.empty() || action.size() > kMiniCmdMaxBytes) return;
  deliver_remote_action(&host, std::move(action));
}

}  // namespace orv
