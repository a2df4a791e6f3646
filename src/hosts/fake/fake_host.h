// An in-process host for unit tests: records every event, window request, dialog and exit,
// and answers dialogs from a script.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "main/app_host.h"
#include "main/command.h"

namespace orv {

class FakeHost : public AppHost {
 public:
  struct Event {
    std::string window;  // "" for every window
    std::string name;
    std::string payload;
  };

  FakeHost();

  bool emit_all(std::string_view event, std::string payload_json) override;
  bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  bool window_exists(std::string_view label) override;
  Status create_window(const WindowOptions& options) override;
  void show_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  // Records "prepare LABEL after MS ms"; a prepared label (add_prepared) is revealed once.
  void prepare_window(const WindowOptions& options, std::chrono::milliseconds after) override;
  bool reveal_window(std::string_view label, std::string shown_json) override;
  bool message_dialog(const MessageDialogSpec& spec) override;
  std::optional<std::string> open_file_dialog(const FileDialogSpec& spec) override;
  std::optional<std::string> save_file_dialog(const FileDialogSpec& spec) override;
  void exit(int code) override;

  // Test side.
  std::vector<Event> events() const;
  std::vector<Event> events_named(std::string_view name) const;
  std::vector<std::string> window_calls() const;  // "create mini", "close mini", ...
  std::vector<MessageDialogSpec> dialogs() const;
  bool wait_for_dialogs(size_t count, std::chrono::milliseconds limit);
  std::optional<int> exit_code() const;
  bool wait_for_exit(std::chrono::milliseconds limit);
  std::optional<WindowOptions> last_created() const;
  // The JSON the last revealed window's page was handed.
  std::optional<std::string> last_shown() const;

  // Knobs.
  void set_message_answer(bool answer);
  void set_emit_fails(bool fails);
  void set_create_error(std::optional<std::string> error);
  void add_window(const std::string& label);
  // A window prepared for `label`, as the host has it once its delay has passed.
  void add_prepared(const std::string& label);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> prepared_;
  std::optional<std::string> last_shown_;
  std::vector<std::string> window_calls_;
  std::vector<MessageDialogSpec> dialogs_;
  std::optional<int> exit_code_;
  std::optional<WindowOptions> last_created_;
  bool message_answer_ = false;
  bool emit_fails_ = false;
  std::optional<std::string> create_error_;
};

// A command reply captured for inspection.
struct CapturedReply {
  enum class Kind { Json, Bytes, Error } kind;
  std::string data;
};

// Makes a Reply whose answer lands in the returned future.
std::pair<Reply, std::future<CapturedReply>> capture_reply();

// Builds a call with JSON arguments.
CommandCall make_call(std::string name, nlohmann::json args = nlohmann::json::object());

}  // namespace orv
