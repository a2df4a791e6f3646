// One 8 MiB upload chunk through the real orvtime-headless: the base64 line written to its
// stdin until its reply is read from stdout. Every test and benchmark that moves audio pays this.
//
// The host is the orvtime-headless beside the build's bench folder, or $ORV_HEADLESS. With
// $ORV_HEADLESS_REFERENCE set (an older build, say), the same chunk goes through that host too,
// in the same run, for example with
//   ORV_HEADLESS_REFERENCE=/path/to/old/orvtime-headless build/bench/bench_headless_upload
//   --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kChunkBytes = 8 * 1024 * 1024;

// A running host with pipes to its stdin and stdout, on a data folder of its own.
class HostProcess {
 public:
  explicit HostProcess(const std::string& program) {
    char pattern[] = "/tmp/orv-bench-headless-XXXXXX";
    data_ = ::mkdtemp(pattern);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + data_.string(),
                                         "HOME=" + data_.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~HostProcess() {
    ::close(to_child_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_child_);
    std::error_code ec;
    fs::remove_all(data_, ec);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool running() const { return pid_ > 0; }

  bool send(const std::string& line) {
    for (size_t sent = 0; sent < line.size();) {
      ssize_t n = ::write(to_child_, line.data() + sent, line.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The next line that starts with `start`, or nothing when the host went away.
  std::optional<std::string> line_starting(const std::string& start) {
    for (;;) {
      for (size_t nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.starts_with(start)) return line;
      }
      char block[65536];
      ssize_t n = ::read(from_child_, block, sizeof block);
      if (n <= 0) return std::nullopt;
      buffer_.append(block, static_cast<size_t>(n));
    }
  }

 private:
  fs::path data_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

std::string default_host() {
  if (const char* chosen = std::getenv("ORV_HEADLESS")) return chosen;
  char self[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "orvtime-headless";
  return (fs::path(std::string(self, static_cast<size_t>(n))).parent_path().parent_path() /
          "orvtime-headless")
      .string();
}

const std::string& chunk_line() {
  static const std::string line = [] {
    std::string bytes(kChunkBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    return R"({"id":1,"cmd":"audio_chunk","body_b64":")" + orv::base64_encode(bytes) +
           R"(","headers":{"x-upload":"UPLOAD"}})" + "\n";
  }();
  return line;
}

void push_chunks(benchmark::State& state, const std::string& program) {
  signal(SIGPIPE, SIG_IGN);
  HostProcess host(program);
  if (!host.running()) {
    state.SkipWithError(("cannot start " + program).c_str());
    return;
  }
  // An upload announced large enough for every round.
  const std::string begin = R"({"id":0,"cmd":"audio_begin","args":{"mime":"audio/wav","size":)" +
                            std::to_string(uint64_t{1} << 40) + "}}\n";
  if (!host.send(begin)) return state.SkipWithError("the host does not read");
  auto begun = host.line_starting(R"({"id":0,"ok":")");
  if (!begun) return state.SkipWithError("no upload id");
  const std::string upload = begun->substr(14, begun->find('"', 14) - 14);
  std::string line = chunk_line();
  line.replace(line.find("UPLOAD"), 6, upload);
  for (auto _ : state) {
    if (!host.send(line)) return state.SkipWithError("the host does not read");
    auto reply = host.line_starting(R"({"id":1,)");
    if (!reply || !reply->starts_with(R"({"id":1,"ok":)")) {
      return state.SkipWithError(reply ? reply->c_str() : "the host went away");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunkBytes));
}

void BM_HeadlessUploadChunk8MiB(benchmark::State& state) {
  push_chunks(state, default_host());
}
BENCHMARK(BM_HeadlessUploadChunk8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeadlessUploadChunk8MiB_Reference(benchmark::State& state) {
  const char* reference = std::getenv("ORV_HEADLESS_REFERENCE");
  if (!reference) return state.SkipWithError("set ORV_HEADLESS_REFERENCE to compare");
  push_chunks(state, reference);
}
BENCHMARK(BM_HeadlessUploadChunk8MiB_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
