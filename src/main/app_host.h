// The one interface between the back end and whatever shows its windows: the desktop
// program (GTK + WebKitGTK), the headless host driven over stdin/stdout, and the in-process
// fake of the unit tests. Nothing here names a GUI toolkit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.h"
#include "base/result.h"

namespace orv {

struct WindowOptions {
  std::string label;
  std::string page;  // embedded page, e.g. "mini.html"
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool always_on_top = false;
  bool focus = true;
  bool all_workspaces = false;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogSpec {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::string ok_label;      // affirmative button
  std::string cancel_label;  // empty: a single button
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "orvl", "json"
};

struct FileDialogSpec {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_name;  // save dialogs only
  std::string folder;        // save dialogs only: where it opens; empty leaves it to the toolkit
};

// Every member may be called from any thread unless it says otherwise.
class AppHost : public EventSink {
 public:
  // Events go through EventSink::emit_all and emit_to.

  // Whether a window with this label exists now. Never blocks.
  virtual bool window_exists(std::string_view label) = 0;
  // Windows by label. These block until the window system has carried the request out;
  // never call them from the event-loop thread of a host that runs one (use a task).
  virtual Status create_window(const WindowOptions& options) = 0;
  virtual void show_window(std::string_view label) = 0;
  virtual void unminimize_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void close_window(std::string_view label) = 0;

  // A window made ahead of need, so that it shows its page at once when it is asked for: after
  // `after` the host builds it and loads its page, without showing it, unless a window of that
  // label exists or is prepared by then. Until reveal_window it is nobody's window: nothing
  // above the host sees it (window_exists, emit_to, emit_all, the window calls, the window
  // hooks), and its page may call nothing. A prepared page that fails to load or whose web
  // process ends is dropped. Returns at once; a host without windows prepares nothing.
  virtual void prepare_window(const WindowOptions& options, std::chrono::milliseconds after) = 0;
  // Shows the window prepared for `label`, which from then on is that label's window: its page
  // is handed `shown_json` (compact JSON) to draw its first picture from, and the window
  // appears once the page has taken it (or took too long). False when none is prepared; the
  // caller then creates the window as usual.
  virtual bool reveal_window(std::string_view label, std::string shown_json) = 0;

  // Native dialogs. They wait for the user's answer; call them from a worker thread.
  // message_dialog: true for the affirmative button.
  virtual bool message_dialog(const MessageDialogSpec& spec) = 0;
  virtual std::optional<std::string> open_file_dialog(const FileDialogSpec& spec) = 0;
  virtual std::optional<std::string> save_file_dialog(const FileDialogSpec& spec) = 0;

  // Ends the event loop and the process with this exit code. An exit with a code is never
  // intercepted by the quit handshake.
  virtual void exit(int code) = 0;
};

}  // namespace orv
