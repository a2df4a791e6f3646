#include "hosts/headless/headless_host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "base/base64.h"
#include "base/integer_text.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"
#include "main/app.h"
#include "main/quit.h"

namespace orv {
namespace {

using Json = nlohmann::json;

// How deeply arrays and objects may nest in one line. A real call nests about a dozen levels
// (a schedule's folders, clips, messages and their arguments); the bound keeps every walk over a
// parsed value (copies, writers, readers) far from the end of the stack.
constexpr size_t kMaxNesting = 128;

// How long end of input waits for the calls already read to be answered before it quits.
constexpr auto kOpenCallsWait = std::chrono::seconds(10);

// What a line shows before it is parsed: how deeply it nests, the text of its top-level "id"
// member exactly as the caller wrote it, and that of its "body_b64" member. Found in one pass
// that builds nothing, so that a line the JSON reader refuses can still be answered under its
// id, and an upload's body need not go through the JSON reader.
struct LineShape {
  size_t nesting = 0;
  std::optional<std::string_view> id;
  std::optional<std::string_view> body_b64;
};

bool is_json_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trim_json_blanks(std::string_view text) {
  while (!text.empty() && is_json_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The code unit of a "\u" escape: its four hexadecimal digits, which start at text[at].
std::optional<unsigned> escaped_code_unit(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  return parse_integer<unsigned>(text.substr(at, 4), {.base = 16, .sign = false});
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The index of the quote that closes the string whose opening quote is at `open`, or npos.
size_t string_end(std::string_view line, size_t open) {
  for (size_t from = open + 1;;) {
    const size_t quote = line.find('"', from);
    if (quote == std::string_view::npos) return quote;
    size_t backslashes = 0;
    while (quote - backslashes > open + 1 && line[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    from = quote + 1;
  }
}

// The member names the shape of a line looks for.
enum class Member { Other, Id, BodyB64 };

// Which member a name is, as written between its quotes (escaped letters included, as the JSON
// reader takes them).
Member member_named(std::string_view raw) {
  constexpr size_t kLongest = 8;  // "body_b64"
  std::string name;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (name.size() == kLongest) return Member::Other;
    if (raw[i] != '\\') {
      name += raw[i];
      continue;
    }
    if (++i >= raw.size()) return Member::Other;
    if (raw[i] != 'u') {
      // \b, \f, \n, \r and \t are no letters of the names looked for.
      if (raw[i] != '"' && raw[i] != '\\' && raw[i] != '/') return Member::Other;
      name += raw[i];
      continue;
    }
    const auto code = escaped_code_unit(raw, i + 1);
    if (!code || *code >= 0x80) return Member::Other;
    name += static_cast<char>(*code);
    i += 4;
  }
  if (name == "id") return Member::Id;
  if (name == "body_b64") return Member::BodyB64;
  return Member::Other;
}

LineShape scan_line(std::string_view line) {
  LineShape shape;
  const size_t first = line.find_first_not_of(" \t\r\n");
  // Only a line that begins with an object has members; every line has a nesting.
  bool in_top_object = first != std::string_view::npos && line[first] == '{';
  bool expect_name = false;
  Member member = Member::Other;
  size_t value_start = std::string_view::npos;
  auto end_member = [&](size_t at) {
    if (value_start != std::string_view::npos) {
      // Of a name given twice the last counts, as for the JSON reader.
      const std::string_view value = trim_json_blanks(line.substr(value_start, at - value_start));
      (member == Member::Id ? shape.id : shape.body_b64) = value;
    }
    value_start = std::string_view::npos;
    member = Member::Other;
  };
  size_t depth = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    switch (line[i]) {
      case '"': {
        const size_t end = string_end(line, i);
        if (end == std::string_view::npos) return shape;  // the rest is one unfinished string
        if (in_top_object && depth == 1 && expect_name) {
          member = member_named(line.substr(i + 1, end - i - 1));
          expect_name = false;
        }
        i = end;
        break;
      }
      case '{':
      case '[':
        if (in_top_object && depth == 0) expect_name = true;
        shape.nesting = std::max(shape.nesting, ++depth);
        break;
      case '}':
      case ']':
        if (in_top_object && depth == 1) {
          end_member(i);
          in_top_object = false;  // whatever follows the object is no member of it
        }
        if (depth > 0) --depth;
        break;
      case ':':
        if (in_top_object && depth == 1 && member != Member::Other) value_start = i + 1;
        break;
      case ',':
        if (in_top_object && depth == 1) {
          end_member(i);
          expect_name = true;
        }
        break;
      default:
        break;
    }
  }
  return shape;
}

bool is_json_number(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

bool is_json_string(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  const std::string_view inner = s.substr(1, s.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    const auto c = static_cast<unsigned char>(inner[i]);
    if (c < 0x20 || c == '"') return false;
    if (c != '\\') continue;
    if (++i >= inner.size()) return false;
    if (inner[i] == 'u') {
      if (!escaped_code_unit(inner, i + 1)) return false;
      i += 4;
    } else if (std::string_view("\"\\/bfnrt").find(inner[i]) == std::string_view::npos) {
      return false;
    }
  }
  return is_valid_utf8(inner);
}

// An id that a reply can carry back exactly as written even when the rest of its line was
// refused: a number of any size, a string or a literal.
bool is_echoable_id(std::string_view raw) {
  return raw == "null" || raw == "true" || raw == "false" || is_json_number(raw) ||
         is_json_string(raw);
}

// The JSON reader's complaint without its exception tag, as valid UTF-8 and of bounded length
// (it quotes what it last read, which may be a whole upload or bytes that are not UTF-8).
std::string reader_complaint(const Json::exception& e) {
  constexpr size_t kMaxLength = 240;
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    const size_t tag_end = text.find("] ");
    if (tag_end != std::string_view::npos) text.remove_prefix(tag_end + 2);
  }
  if (text.size() > kMaxLength) return utf8_lossy(text.substr(0, kMaxLength)) + "\u2026";
  return utf8_lossy(text);
}

}  // namespace

// Answers one call on stdout under the id the caller wrote, and counts the call as open until
// it has been answered.
class HeadlessHost::LineResponder : public Responder {
 public:
  LineResponder(HeadlessHost& host, std::string id_text)
      : host_(host), id_text_(std::move(id_text)) {
    host_.call_opened();
  }
  ~LineResponder() override { host_.call_closed(); }
  LineResponder(const LineResponder&) = delete;
  LineResponder& operator=(const LineResponder&) = delete;

  void send_json(std::string json) override { write(",\"ok\":" + json + "}"); }
  void send_bytes(std::string bytes) override {
    write(",\"bytes_b64\":" + json_quote(base64_encode(bytes)) + "}");
  }
  void send_error(std::string text) override { write(",\"err\":" + json_quote(text) + "}"); }

 private:
  void write(const std::string& rest) { host_.write_line("{\"id\":" + id_text_ + rest); }
  HeadlessHost& host_;
  std::string id_text_;
};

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

void HeadlessHost::prepare_window(const WindowOptions&, std::chrono::milliseconds) {}

bool HeadlessHost::reveal_window(std::string_view, std::string) {
  return false;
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
          {"default_name", spec.default_name},
          {"folder", spec.folder}};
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

void HeadlessHost::call_opened() {
  std::lock_guard lock(calls_mutex_);
  ++open_calls_;
}

void HeadlessHost::call_closed() {
  std::lock_guard lock(calls_mutex_);
  if (--open_calls_ == 0) calls_cv_.notify_all();
}

void HeadlessHost::handle_line(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  // The shape is looked at before anything is built from the line: a value nested without
  // bound is never made, and a refused line is still answered when its id can be read.
  const LineShape shape = scan_line(line);
  auto refuse = [&](const std::string& why) {
    if (shape.id && is_echoable_id(*shape.id)) {
      write_line("{\"id\":" + std::string(*shape.id) + ",\"err\":" + json_quote(why) + "}");
    } else {
      std::cerr << "orvtime-headless: " << why << '\n';
    }
  };
  if (shape.nesting > kMaxNesting) {
    refuse("the line nests arrays and objects deeper than " + std::to_string(kMaxNesting) +
           " levels");
    return;
  }
  // An upload chunk's body is nearly all of its line. Written without escapes, as base64 always
  // can be, it is decoded straight from the line and the JSON reader reads only the rest; any
  // other body goes the ordinary way, with the ordinary complaints.
  std::optional<std::string> body;
  std::string line_without_body;
  if (shape.body_b64 && shape.body_b64->size() >= 2 && shape.body_b64->front() == '"' &&
      shape.body_b64->back() == '"' && shape.body_b64->find('\\') == std::string_view::npos) {
    const std::string_view text = shape.body_b64->substr(1, shape.body_b64->size() - 2);
    body = base64_decode(text);
    if (body) {
      const size_t text_at = static_cast<size_t>(text.data() - line.data());
      line_without_body.reserve(line.size() - text.size());
      line_without_body.append(line.substr(0, text_at));
      line_without_body.append(line.substr(text_at + text.size()));
      line = line_without_body;
    }
  }
  Json msg;
  try {
    msg = Json::parse(line);
  } catch (const Json::exception& e) {
    refuse("the line is not valid JSON: " + reader_complaint(e));
    return;
  }
  if (!msg.is_object()) {
    std::cerr << "orvtime-headless: ignoring a line that is not a JSON object\n";
    return;
  }
  if (auto answer = msg.find("dialog_answer"); answer != msg.end()) {
    std::lock_guard lock(answer_mutex_);
    answer_ = std::move(*answer);
    answer_cv_.notify_all();
    return;
  }
  if (auto window = msg.find("window"); window != msg.end()) {
    auto event = msg.find("event");
    if (!window->is_string() || event == msg.end() || !event->is_string()) {
      std::cerr << "orvtime-headless: a window event needs \"window\" and \"event\" texts\n";
      return;
    }
    post([this, label = window->get<std::string>(), name = event->get<std::string>()] {
      if (name == "close") {
        if (!window_exists(label)) return;
        if (!on_window_event(*this, label, WindowEvent::CloseRequested)) destroy_window(label);
      } else {
        std::cerr << "orvtime-headless: unknown window event " << name << '\n';
      }
    });
    return;
  }
  // The id goes back as the caller wrote it, digits for digits: a reader's number would turn
  // 2^64 into another number.
  Reply reply(std::make_shared<LineResponder>(*this, shape.id ? std::string(*shape.id) : "null"));
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) {
    reply.reject("a command line needs \"cmd\"");
    return;
  }
  CommandCall call;
  call.name = std::move(cmd->get_ref<std::string&>());
  // Values are moved out of the line, never copied: a copy walks the value recursively.
  if (auto body_b64 = msg.find("body_b64"); body_b64 != msg.end()) {
    if (!body && body_b64->is_string())
      body = base64_decode(body_b64->get_ref<const std::string&>());
    if (!body) {
      reply.reject("body_b64 is not base64");
      return;
    }
    call.body = std::move(*body);
    call.args = Json();
    if (auto headers = msg.find("headers"); headers != msg.end() && headers->is_object()) {
      for (auto& [k, v] : headers->items()) {
        if (v.is_string()) call.headers.emplace_back(k, std::move(v.get_ref<std::string&>()));
      }
    }
  } else if (auto args = msg.find("args"); args != msg.end()) {
    call.args = std::move(*args);
  } else {
    call.args = Json::object();
  }
  call.reply = std::move(reply);
  auto shared = std::make_shared<CommandCall>(std::move(call));
  post([shared] { handle_command(std::move(*shared)); });
}

// Stdin is read in large blocks and split into lines here: a line of megabytes (an upload
// chunk) costs one pass, not a character-by-character stream read.
void HeadlessHost::reader_loop() {
  os::set_current_thread_name("headless-in");
  constexpr size_t kBlock = 1 << 20;
  std::string buffer;
  size_t scanned = 0;  // bytes of the buffer known to hold no line break
  for (;;) {
    const size_t filled = buffer.size();
    buffer.resize(filled + kBlock);
    ssize_t n = ::read(STDIN_FILENO, buffer.data() + filled, kBlock);
    while (n < 0 && errno == EINTR) n = ::read(STDIN_FILENO, buffer.data() + filled, kBlock);
    buffer.resize(filled + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) break;
    const std::string_view data(buffer);
    size_t line_start = 0;
    for (size_t nl = data.find('\n', scanned); nl != std::string_view::npos;
         nl = data.find('\n', line_start)) {
      handle_line(data.substr(line_start, nl - line_start));
      line_start = nl + 1;
    }
    buffer.erase(0, line_start);
    scanned = buffer.size();
  }
  if (!buffer.empty()) handle_line(buffer);  // a last line without its line break
  {
    std::lock_guard lock(answer_mutex_);
    input_ended_ = true;
    answer_cv_.notify_all();
  }
  // The calls read before the end are answered before the quit steps run, so that what they
  // hand on (the last pushed show, say) is not lost to the exit.
  {
    std::unique_lock lock(calls_mutex_);
    calls_cv_.wait_for(lock, kOpenCallsWait, [&] { return open_calls_ == 0; });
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
