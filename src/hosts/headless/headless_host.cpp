#include "hosts/headless/headless_host.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "base/base64.h"
#include "base/json_write.h"
#include "base/os.h"
#include "main/app.h"
#include "main/quit.h"

namespace orv {
namespace {

using Json = nlohmann::json;

class LineResponder : public Responder {
 public:
  LineResponder(HeadlessHost& host, std::function<void(std::string)> write, Json id)
      : write_(std::move(write)), id_(std::move(id)) {
    (void)host;
  }
  void send_json(std::string json) override { write_(head() + ",\"ok\":" + json + "}"); }
  void send_bytes(std::string bytes) override {
    write_(head() + ",\"bytes_b64\":" + json_quote(base64_encode(bytes)) + "}");
  }
  void send_error(std::string text) override {
    write_(head() + ",\"err\":" + json_quote(text) + "}");
  }

 private:
  std::string head() const { return "{\"id\":" + json_compact(id_); }
  std::function<void(std::string)> write_;
  Json id_;
};

}  // namespace

HeadlessHost::HeadlessHost() {
  windows_.insert("main");
}

void HeadlessHost::post(std::function<void()> job) {
  std::lock_guard lock(jobs_mutex_);
  jobs_.push_back(std::move(job));
  jobs_cv_.notify_one();
}

void HeadlessHost::write_line(std::string line) {
  std::lock_guard lock(out_mutex_);
  out_lines_.push_back(std::move(line));
  out_cv_.notify_one();
}

// Writing happens on its own thread, so that an emitting thread never waits for stdout.
void HeadlessHost::writer_loop() {
  os::set_current_thread_name("headless-out");
  std::unique_lock lock(out_mutex_);
  for (;;) {
    out_cv_.wait(lock, [&] { return !out_lines_.empty(); });
    std::deque<std::string> batch;
    batch.swap(out_lines_);
    out_busy_ = true;
    lock.unlock();
    for (auto& line : batch) {
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    lock.lock();
    out_busy_ = false;
    out_cv_.notify_all();
  }
}

bool HeadlessHost::emit_all(std::string_view event, std::string payload_json) {
  write_line("{\"event\":" + json_quote(event) + ",\"window\":null,\"payload\":" + payload_json +
             "}");
  return true;
}

bool HeadlessHost::emit_to(std::string_view label, std::string_view event,
                           std::string payload_json) {
  if (!window_exists(label)) return false;
  write_line("{\"event\":" + json_quote(event) + ",\"window\":" + json_quote(label) +
             ",\"payload\":" + payload_json + "}");
  return true;
}

bool HeadlessHost::window_exists(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(label);
}

Status HeadlessHost::create_window(const WindowOptions& options) {
  std::lock_guard lock(windows_mutex_);
  windows_.insert(options.label);
  return {};
}

void HeadlessHost::show_window(std::string_view) {}
void HeadlessHost::unminimize_window(std::string_view) {}
void HeadlessHost::focus_window(std::string_view) {}

void HeadlessHost::close_window(std::string_view label) {
  // Like a real window: it is destroyed a moment later, on the event loop.
  post([this, l = std::string(label)] { destroy_window(l); });
}

void HeadlessHost::destroy_window(const std::string& label) {
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.erase(label) == 0) return;
  }
  on_window_event(*this, label, WindowEvent::Destroyed);
}

Json HeadlessHost::ask_dialog(Json request) {
  std::lock_guard one_at_a_time(dialog_mutex_);
  {
    std::lock_guard lock(answer_mutex_);
    answer_.reset();
  }
  write_line(json_compact(Json{{"dialog", std::move(request)}}));
  std::unique_lock lock(answer_mutex_);
  answer_cv_.wait(lock, [&] { return answer_.has_value() || input_ended_; });
  return answer_.value_or(Json());
}

bool HeadlessHost::message_dialog(const MessageDialogSpec& spec) {
  static constexpr const char* kLevels[] = {"info", "warning", "error"};
  Json answer = ask_dialog({{"kind", "message"},
                            {"level", kLevels[static_cast<int>(spec.kind)]},
                            {"title", spec.title},
                            {"text", spec.message},
                            {"ok", spec.ok_label},
                            {"cancel", spec.cancel_label}});
  return answer.is_boolean() && answer.get<bool>();
}

namespace {
Json file_dialog_request(const char* kind, const FileDialogSpec& spec) {
  Json filters = Json::array();
  for (const auto& f : spec.filters)
    filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return {{"kind", kind},
          {"title", spec.title},
          {"text", ""},
          {"filters", filters},
          {"default_name", spec.default_name}};
}
std::optional<std::string> path_answer(const Json& answer) {
  if (answer.is_string()) return answer.get<std::string>();
  return std::nullopt;
}
}  // namespace

std::optional<std::string> HeadlessHost::open_file_dialog(const FileDialogSpec& spec) {
  return path_answer(ask_dialog(file_dialog_request("open", spec)));
}

std::optional<std::string> HeadlessHost::save_file_dialog(const FileDialogSpec& spec) {
  return path_answer(ask_dialog(file_dialog_request("save", spec)));
}

void HeadlessHost::exit(int code) {
  std::lock_guard lock(jobs_mutex_);
  if (!exit_code_) exit_code_ = code;
  jobs_cv_.notify_one();
}

void HeadlessHost::handle_line(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  Json msg = Json::parse(line, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) {
    std::cerr << "orvtime-headless: ignoring a line that is not a JSON object\n";
    return;
  }
  if (msg.contains("dialog_answer")) {
    std::lock_guard lock(answer_mutex_);
    answer_ = msg["dialog_answer"];
    answer_cv_.notify_all();
    return;
  }
  if (msg.contains("window")) {
    if (!msg["window"].is_string() || !msg.value("event", Json()).is_string()) {
      std::cerr << "orvtime-headless: a window event needs \"window\" and \"event\" texts\n";
      return;
    }
    std::string label = msg["window"].get<std::string>();
    std::string event = msg["event"].get<std::string>();
    post([this, label, event] {
      if (event == "close") {
        if (!window_exists(label)) return;
        if (!on_window_event(*this, label, WindowEvent::CloseRequested)) destroy_window(label);
      } else {
        std::cerr << "orvtime-headless: unknown window event " << event << '\n';
      }
    });
    return;
  }
  Json id = msg.value("id", Json());
  auto writer = [this](std::string l) { write_line(std::move(l)); };
  Reply reply(std::make_shared<LineResponder>(*this, writer, id));
  if (!msg.value("cmd", Json()).is_string()) {
    reply.reject("a command line needs \"cmd\"");
    return;
  }
  CommandCall call;
  call.name = msg["cmd"].get<std::string>();
  if (msg.contains("body_b64")) {
    auto body = msg["body_b64"].is_string() ? base64_decode(msg["body_b64"].get<std::string>())
                                            : std::nullopt;
    if (!body) {
      reply.reject("body_b64 is not base64");
      return;
    }
    call.body = std::move(*body);
    call.args = Json();
    if (msg.contains("headers") && msg["headers"].is_object()) {
      for (const auto& [k, v] : msg["headers"].items()) {
        if (v.is_string()) call.headers.emplace_back(k, v.get<std::string>());
      }
    }
  } else {
    call.args = msg.value("args", Json::object());
  }
  call.reply = std::move(reply);
  auto shared = std::make_shared<CommandCall>(std::move(call));
  post([shared] { handle_command(std::move(*shared)); });
}

void HeadlessHost::reader_loop() {
  os::set_current_thread_name("headless-in");
  std::string line;
  while (std::getline(std::cin, line)) handle_line(line);
  {
    std::lock_guard lock(answer_mutex_);
    input_ended_ = true;
    answer_cv_.notify_all();
  }
  post([this] { confirm_quit(*this); });
}

int HeadlessHost::run() {
  // Signals arrive on a thread of their own and become an exit request without a code.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  os::start_thread("headless-sig", [this, signals] {
    for (;;) {
      int sig = 0;
      if (sigwait(&signals, &sig) == 0) {
        post([this] {
          if (!on_exit_requested(*this, std::nullopt)) exit(0);
        });
      }
    }
  });
  os::start_thread("headless-out", [this] { writer_loop(); });

  post([this] { setup_app(*this); });
  os::start_thread("headless-in", [this] { reader_loop(); });

  std::unique_lock lock(jobs_mutex_);
  for (;;) {
    jobs_cv_.wait(lock, [&] { return !jobs_.empty() || exit_code_.has_value(); });
    if (exit_code_) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  int code = *exit_code_;
  lock.unlock();
  // Everything emitted before the exit reaches stdout.
  std::unique_lock out(out_mutex_);
  out_cv_.wait(out, [&] { return out_lines_.empty() && !out_busy_; });
  return code;
}

}  // namespace orv
