// The back end without a window, driven by one JSON object per line on stdin and answering
// one per line on stdout. Integration tests, benchmarks and multi-machine tests use it.
//
// In:  {"id":N,"cmd":"name","args":{...}}
//      {"id":N,"cmd":"audio_chunk","body_b64":"...","headers":{"x-upload":"u1"}}
//      {"window":"main","event":"close"}
//      {"dialog_answer":VALUE}       (true/false for a message, a path or null for a file)
// Out: {"id":N,"ok":JSON} | {"id":N,"bytes_b64":"..."} | {"id":N,"err":"text"}
//      {"event":"name","window":null|"main","payload":JSON}
//      {"dialog":{"kind":"message"|"open"|"save","title":...,"text":...,...}}
// A reply carries the id exactly as the caller wrote it. A line that is not JSON, or that nests
// arrays and objects deeper than 128 levels, is answered {"id":N,"err":"text"} when its id (a
// number, string or literal) can be read, else only reported on stderr.
// End of input waits for the calls already read to be answered (10 s at most), then acts as
// confirm_quit. Stdout carries protocol lines only.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "main/app_host.h"

namespace orv {

class HeadlessHost : public AppHost {
 public:
  HeadlessHost();

  bool emit_all(std::string_view event, std::string payload_json) override;
  bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  bool window_exists(std::string_view label) override;
  Status create_window(const WindowOptions& options) override;
  void show_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void close_window(std::string_view label) override;
  // Nothing is shown here, so nothing is prepared ahead either: the mini window is created.
  void prepare_window(const WindowOptions& options, std::chrono::milliseconds after) override;
  bool reveal_window(std::string_view label, std::string shown_json) override;
  bool message_dialog(const MessageDialogSpec& spec) override;
  std::optional<std::string> open_file_dialog(const FileDialogSpec& spec) override;
  std::optional<std::string> save_file_dialog(const FileDialogSpec& spec) override;
  void exit(int code) override;

  // Runs the event loop on the calling thread until exit; returns the exit code.
  int run();

 private:
  class LineResponder;

  void post(std::function<void()> job);
  void write_line(std::string line);
  void writer_loop();
  void reader_loop();
  void handle_line(std::string_view line);
  void call_opened();
  void call_closed();
  nlohmann::json ask_dialog(nlohmann::json request);
  void destroy_window(const std::string& label);

  std::mutex jobs_mutex_;
  std::condition_variable jobs_cv_;
  std::deque<std::function<void()>> jobs_;
  std::optional<int> exit_code_;

  std::mutex out_mutex_;
  std::condition_variable out_cv_;
  std::deque<std::string> out_lines_;
  bool out_busy_ = false;

  std::mutex windows_mutex_;
  std::set<std::string, std::less<>> windows_;

  // One dialog at a time; the answer comes on stdin.
  std::mutex dialog_mutex_;
  std::mutex answer_mutex_;
  std::condition_variable answer_cv_;
  std::optional<nlohmann::json> answer_;
  bool input_ended_ = false;

  // Calls read from stdin and not answered yet.
  std::mutex calls_mutex_;
  std::condition_variable calls_cv_;
  size_t open_calls_ = 0;
};

}  // namespace orv
