/*
 * Keeps the whole state of a pretend host in memory behind one mutex. Calls from the code under
 * test append to logs and update a set of window labels; the test reads copies of these, or blocks
 * on the condition variable until a dialog or an exit has been recorded. Answers and failures are
 * set beforehand through the setters and hold until changed. Separately, a promise-backed
 * responder turns a command's reply into a future the test can wait on.
 */
#include "hosts/fake/fake_host.h"

namespace orv {

// "main" exists from the start, so events can be sent to it without creating it.
FakeHost::FakeHost() {
  windows_.insert("main");
}

// A failed emit leaves no event behind. The empty window name marks a broadcast, which succeeds
// whatever windows exist.
bool FakeHost::emit_all(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  if (emit_fails_) return false;
  events_.push_back({"", std::string(event), std::move(payload_json)});
  cv_.notify_all();
  return true;
}

// An unknown label fails just like the failure switch, and records nothing.
bool FakeHost::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  if (emit_fails_ || !windows_.contains(label)) return false;
  events_.push_back({std::string(label), std::string(event), std::move(payload_json)});
  cv_.notify_all();
  return true;
}

bool FakeHost::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

// The call is logged before the scripted error is looked at, so a failed creation still appears in
// the window calls but leaves the window set and the last created options as they were.
Status FakeHost::create_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("create " + options.label);
  if (create_error_) return Error{*create_error_};
  windows_.insert(options.label);
  last_created_ = options;
  return {};
}

// Logs the request even for a label that has no window; existence is not checked.
void FakeHost::show_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("show " + std::string(label));
}

void FakeHost::unminimize_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("unminimize " + std::string(label));
}

void FakeHost::focus_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("focus " + std::string(label));
}

void FakeHost::close_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("close " + std::string(label));
  windows_.erase(std::string(label));
}

// Only logs; no timer starts and the label does not become prepared. A test plays the passing of
// the delay by calling add_prepared().
void FakeHost::prepare_window(const WindowOptions& options, std::chrono::milliseconds after) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("prepare " + options.label + " after " + std::to_string(after.count()) +
                          " ms");
}

bool FakeHost::reveal_window(std::string_view label, std::string shown_json) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("reveal " + std::string(label));
  // erase() gives the number of labels removed, so 0 means nothing was prepared. A successful
  // reveal moves the label into the window set, where emit_to() can reach it, and a second reveal
  // fails unless the label is prepared again.
  if (prepared_.erase(std::string(label)) == 0) return false;
  windows_.insert(std::string(label));
  last_shown_ = std::move(shown_json);
  return true;
}

// Answers at once with the preset value, false by default, instead of waiting for anybody.
bool FakeHost::message_dialog(const MessageDialogSpec& spec) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back(spec);
  cv_.notify_all();
  return message_answer_;
}

// Acts as if the user cancelled, and leaves no record.
std::optional<std::string> FakeHost::open_file_dialog(const FileDialogSpec&) {
  return std::nullopt;
}

std::optional<std::string> FakeHost::save_file_dialog(const FileDialogSpec&) {
  return std::nullopt;
}

void FakeHost::exit(int code) {
  std::lock_guard lock(mutex_);
  // The first code stays: exit(0) followed by exit(3) reports 0. The process itself goes on
  // running.
  if (!exit_code_) exit_code_ = code;
  cv_.notify_all();
}

// Returns a copy made under the lock, so the test can walk it while other threads keep emitting.
std::vector<FakeHost::Event> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<FakeHost::Event> FakeHost::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

std::vector<std::string> FakeHost::window_calls() const {
  std::lock_guard lock(mutex_);
  return window_calls_;
}

std::vector<MessageDialogSpec> FakeHost::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

bool FakeHost::wait_for_dialogs(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Counts every dialog since construction, including those shown before the wait began. On a
  // timeout the result is the condition's last value, false when too few have come.
  return cv_.wait_for(lock, limit, [&] { return dialogs_.size() >= count; });
}

std::optional<int> FakeHost::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool FakeHost::wait_for_exit(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] { return exit_code_.has_value(); });
}

std::optional<WindowOptions> FakeHost::last_created() const {
  std::lock_guard lock(mutex_);
  return last_created_;
}

void FakeHost::set_message_answer(bool answer) {
  std::lock_guard lock(mutex_);
  message_answer_ = answer;
}

void FakeHost::set_emit_fails(bool fails) {
  std::lock_guard lock(mutex_);
  emit_fails_ = fails;
}

// Stays in force for every later creation until nullopt is passed.
void FakeHost::set_create_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  create_error_ = std::move(error);
}

std::optional<std::string> FakeHost::last_shown() const {
  std::lock_guard lock(mutex_);
  return last_shown_;
}

void FakeHost::add_prepared(const std::string& label) {
  std::lock_guard lock(mutex_);
  prepared_.insert(label);
}

void FakeHost::add_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.insert(label);
}

namespace {
// Accepts one answer in all: a second send throws std::future_error, because a promise can be set
// only once. If it is destroyed unanswered, the future reports a broken promise instead of
// blocking forever.
class PromiseResponder : public Responder {
 public:
  explicit PromiseResponder(std::promise<CapturedReply> promise) : promise_(std::move(promise)) {}
  void send_json(std::string json) override {
    promise_.set_value({CapturedReply::Kind::Json, std::move(json)});
  }
  void send_bytes(std::string bytes) override {
    promise_.set_value({CapturedReply::Kind::Bytes, std::move(bytes)});
  }
  void send_error(std::string text) override {
    promise_.set_value({CapturedReply::Kind::Error, std::move(text)});
  }

 private:
  std::promise<CapturedReply> promise_;
};
}  // namespace

std::pair<Reply, std::future<CapturedReply>> capture_reply() {
  std::promise<CapturedReply> promise;
  // The future must be taken before the promise is moved into the responder.
  auto future = promise.get_future();
  return {Reply(std::make_shared<PromiseResponder>(std::move(promise))), std::move(future)};
}

CommandCall make_call(std::string name, nlohmann::json args) {
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  return call;
}

}  // namespace orv
