// A note played on a real JACK MIDI port until its "midi-in" line is read from the stdout of the
// real orvtime-headless: JACK's cycle, the hand-over from JACK's real-time thread to the delivery
// thread, the handler, and the host's output. The clock starts when the test's JACK client
// writes the note into its port buffer (inside its process callback) and stops when the line has
// been read. The reference, in the same run: a datagram of the MIDI-over-UDP test feed to its
// line, which has no JACK cycle and no hand-over.
//
// Needs jackd (package jackd2); a private server with the dummy driver is started for the run.
// Each benchmark reports p50_us and p99_us; run with --benchmark_repetitions=5 to compare medians.
// The host is the orvtime-headless beside the build's bench folder, or $ORV_HEADLESS.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../tests/support/jack_midi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orv::test::JackMidiPeer;
using orv::test::JackServer;

std::string default_host() {
  if (const char* chosen = std::getenv("ORV_HEADLESS")) return chosen;
  char self[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "orvtime-headless";
  return (fs::path(std::string(self, static_cast<size_t>(n))).parent_path().parent_path() /
          "orvtime-headless")
      .string();
}

// The host with pipes to its stdin and stdout, on a data folder of its own.
class HostProcess {
 public:
  HostProcess(const std::string& program, const std::vector<std::string>& extra_env) {
    char pattern[] = "/tmp/orv-bench-midi-XXXXXX";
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
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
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

  // The next line holding `part`, or nothing when the host went away or `limit` passed.
  std::optional<std::string> line_with(const std::string& part, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      for (size_t nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.find(part) != std::string::npos) return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_child_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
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

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void report(benchmark::State& state, const std::vector<double>& latencies_us) {
  state.counters["p50_us"] = percentile(latencies_us, 0.5);
  state.counters["p99_us"] = percentile(latencies_us, 0.99);
}

constexpr auto kLineLimit = std::chrono::milliseconds(2000);
// A note whose line has not come within this time was dropped on the way (its line never comes).
constexpr auto kLostAfter = std::chrono::milliseconds(500);
constexpr int kMaxLostInARow = 5;

void BM_JackNoteToMidiInLine(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  JackServer jack;
  if (!jack.running()) return state.SkipWithError(jack.why_not().c_str());
  JackMidiPeer surface("Bench Surface", {"Bench Surface"}, {});
  if (!surface.ok()) return state.SkipWithError("the JACK client did not start");
  HostProcess host(default_host(), {jack.env_entry(), "ORVA_TEST_MIDI_API=jack"});
  if (!host.running()) return state.SkipWithError("cannot start the host");
  host.send(R"({"id":1,"cmd":"midi_set_enabled","args":{"on":true}})"
            "\n");
  // Opened when the port is in the open list.
  bool open = false;
  for (int id = 2; id < 100 && !open; ++id) {
    host.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":"midi_list","args":{}})" + "\n");
    auto reply = host.line_with(R"({"id":)" + std::to_string(id) + ",", kLineLimit);
    open = reply && reply->find(R"("open":["Bench Surface")") != std::string::npos;
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!open) return state.SkipWithError("the port did not open");

  std::vector<double> latencies_us;
  uint8_t note = 0;
  int lost = 0;
  for (auto _ : state) {
    // JACK drops the MIDI of a cycle that a client finishes late (an xrun), which a busy
    // machine causes now and then without a real-time server: such a note is counted as lost
    // and the next one is timed instead. Only a run of losses means the input is dead.
    std::optional<double> us;
    for (int tries = 0; !us && tries < kMaxLostInARow; ++tries) {
      note = static_cast<uint8_t>((note + 1) & 0x7F);
      surface.send(0, {0x90, note, 100});
      const std::string expected = R"("num":)" + std::to_string(note) + ",";
      if (!host.line_with(expected, kLostAfter)) {
        ++lost;
        continue;
      }
      us = std::chrono::duration<double, std::micro>(Clock::now() - surface.last_sent_at()).count();
    }
    if (!us) return state.SkipWithError("no midi-in line");
    latencies_us.push_back(*us);
    state.SetIterationTime(*us / 1e6);
  }
  report(state, latencies_us);
  state.counters["lost"] = lost;
}
BENCHMARK(BM_JackNoteToMidiInLine)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_UdpTestDatagramToMidiInLine_Reference(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  socklen_t len = sizeof to;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&to), &len);
  const uint16_t port = ntohs(to.sin_port);
  ::close(fd);  // free again for the host, a moment later

  HostProcess host(default_host(), {"ORVA_TEST_MIDI_UDP=" + std::to_string(port)});
  if (!host.running()) return state.SkipWithError("cannot start the host");
  host.send(R"({"id":1,"cmd":"midi_list","args":{}})"
            "\n");
  if (!host.line_with(R"({"id":1,)", kLineLimit)) return state.SkipWithError("no reply");

  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::vector<double> latencies_us;
  uint8_t note = 0;
  for (auto _ : state) {
    note = static_cast<uint8_t>((note + 1) & 0x7F);
    const uint8_t datagram[] = {0x90, note, 100};
    const auto sent_at = Clock::now();
    ::sendto(sender, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    auto line = host.line_with(R"("num":)" + std::to_string(note) + ",", kLineLimit);
    const auto read_at = Clock::now();
    if (!line) {
      ::close(sender);
      return state.SkipWithError("no midi-in line");
    }
    const double us = std::chrono::duration<double, std::micro>(read_at - sent_at).count();
    latencies_us.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  ::close(sender);
  report(state, latencies_us);
}
BENCHMARK(BM_UdpTestDatagramToMidiInLine_Reference)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
