// The mini window "mini": a small always-on-top window that polls the main window's published
// state and the clock, and sends its edits and transport actions back as events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "main/app_host.h"

namespace orv {

inline constexpr size_t kMiniStateMaxBytes = 64u << 20;
inline constexpr size_t kMiniEditMaxBytes = 1u << 20;
inline constexpr size_t kMiniCmdMaxBytes = 256;

// Opens, raises or closes the mini window; true when it is open afterwards.
Result<bool> mini_toggle(AppHost& host, std::optional<bool> show);
bool mini_is_open(AppHost& host);
void mini_set_state(std::string json);
// The reply text {"clock":{...},"seq":N,"app":...}; app is the stored state only when the
// caller's seq is behind and the state is a JSON object.
std::string mini_state(uint64_t seq);
void mini_edit(AppHost& host, const std::string& json);
void mini_cmd(AppHost& host, std::string action);
bool emit_mini_window(AppHost& host, bool open);

// The mini window's creation settings.
WindowOptions mini_window_options();

}  // namespace orv
