// The mini window "mini": a small always-on-top window that polls the main window's published
// state and the clock, and sends its edits and transport actions back as events. One is kept
// prepared (its page loaded, its window not shown) so that MINI shows a window whose page runs
// already: a new page's web process could take seconds to start on a busy machine, and the
// window stayed black meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "main/app_host.h"

namespace orv {

inline constexpr size_t kMiniStateMaxBytes = 64u << 20;
inline constexpr size_t kMiniEditMaxBytes = 1u << 20;
inline constexpr size_t kMiniCmdMaxBytes = 256;

// How long after the main page has loaded, and after a mini window has closed, the next mini
// window is prepared: the main page's start and the closed window's end come first.
inline constexpr std::chrono::milliseconds kMiniPrepareAfterMainLoad{3000};
inline constexpr std::chrono::milliseconds kMiniPrepareAfterClose{3000};

// Opens (the prepared window when there is one), raises or closes the mini window; true when it
// is open afterwards.
Result<bool> mini_toggle(AppHost& host, std::optional<bool> show);
// Asks the host to prepare the next mini window `after` from now.
void prepare_mini_window(AppHost& host, std::chrono::milliseconds after);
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
