// The OSC sender's way against the bare system call: messages per second through send_osc ->
// "osc-send" -> a loopback receiver, next to a loop of raw sendto calls of the same packet in
// the same run; what one send_osc call costs the calling (clock) thread; and how long a cue to
// a named target waits while another name's lookup hangs.
//
// The sending threads run at the same priority in both throughput benchmarks: the loop that
// calls send_osc or sendto is raised to time-critical the way "osc-send" raises itself (and
// the way the clock thread runs). Compare medians of several runs:
//   bench_osc_send --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/os.h"
#include "kernel_stamp.h"
#include "osc_engine/osc_codec.h"
#include "osc_engine/osc_sender.h"

namespace {

using namespace std::chrono_literals;

const char kAddress[] = "/composition/layers/12/clips/34/connect";
const std::vector<orv::OscArg> kArgs = {orv::OscArg::Int(1)};
constexpr int kBatch = 1000;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A UDP socket bound to a free loopback port.
int bound_socket(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int buffer = 16 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in addr = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Counts the datagrams that arrive on a loopback port, on a thread of its own.
class Receiver {
 public:
  Receiver() : fd_(bound_socket(port_)) {
    thread_ = std::thread([this] {
      char buf[2048];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) ++count_;
      }
    });
  }
  ~Receiver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  uint64_t count() const { return count_; }
  // False when `target` datagrams did not all arrive within a second (the kernel dropped some).
  bool wait_for(uint64_t target) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (count_ < target) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  uint16_t port_ = 0;
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> count_{0};
  std::thread thread_;
};

// Raises the benchmark's thread to the sender's priority for one benchmark.
class TimeCritical {
 public:
  TimeCritical() { orv::os::set_current_thread_time_critical(); }
  ~TimeCritical() { orv::os::set_current_thread_normal_priority(); }
  TimeCritical(const TimeCritical&) = delete;
  TimeCritical& operator=(const TimeCritical&) = delete;
};

// Batches of messages from send_osc until the receiver has them all.
void BM_ThroughSenderThread(benchmark::State& state) {
  TimeCritical priority;
  Receiver receiver;
  if (!orv::send_osc("127.0.0.1", receiver.port(), kAddress, kArgs)) {
    state.SkipWithError("send_osc failed");
    return;
  }
  receiver.wait_for(1);
  for (auto _ : state) {
    const uint64_t target = receiver.count() + kBatch;
    for (int i = 0; i < kBatch; ++i) {
      (void)orv::send_osc("127.0.0.1", receiver.port(), kAddress, kArgs);
    }
    if (!receiver.wait_for(target)) {
      state.SkipWithError("datagrams were dropped on the way");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ThroughSenderThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same packet in batches of plain sendto calls from this thread.
void BM_RawSendto(benchmark::State& state) {
  TimeCritical priority;
  Receiver receiver;
  std::vector<uint8_t> packet(orv::osc_message_size(kAddress, kArgs));
  (void)orv::encode_osc_message(kAddress, kArgs, packet);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback(receiver.port());
  for (auto _ : state) {
    const uint64_t target = receiver.count() + kBatch;
    for (int i = 0; i < kBatch; ++i) {
      ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    if (!receiver.wait_for(target)) {
      state.SkipWithError("datagrams were dropped on the way");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RawSendto)->Unit(benchmark::kMillisecond)->UseRealTime();

// One send_osc call as the clock thread pays for it: validate, encode, queue. Each iteration
// is one tick's burst of cues; the sender drains it before the next (outside the time), as it
// does between ticks.
void BM_SendOscCallerCost(benchmark::State& state) {
  constexpr int kCuesPerTick = 16;
  TimeCritical priority;
  Receiver receiver;
  for (auto _ : state) {
    const uint64_t target = receiver.count() + kCuesPerTick;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCuesPerTick; ++i) {
      auto size = orv::send_osc("127.0.0.1", receiver.port(), kAddress, kArgs);
      benchmark::DoNotOptimize(size);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(spent.count() / kCuesPerTick);
    if (!receiver.wait_for(target)) {
      state.SkipWithError("datagrams were dropped on the way");
      break;
    }
  }
}
BENCHMARK(BM_SendOscCallerCost)->Iterations(20000)->UseManualTime()->Unit(benchmark::kNanosecond);

// ------------------------------------------------------------ a cue behind a hanging lookup

// Name lookups for the benchmark below: "unanswered-N" hangs like a query to a DNS server
// that never answers, until the benchmark lets lookup N go or kGiveUp has passed (a system
// resolver gives up after its timeouts, seconds later); "stage-N" is looked up as the system
// looks up "localhost".
class Lookups {
 public:
  static constexpr auto kGiveUp = 1s;

  std::optional<in_addr> resolve(const std::string& host) {
    if (host.rfind("stage-", 0) == 0) return orv::system_resolve_ipv4("localhost");
    if (host.rfind("unanswered-", 0) != 0) return std::nullopt;
    const long n = std::stol(host.substr(11));
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, kGiveUp, [&] { return released_up_to_ >= n; });
    return std::nullopt;
  }
  void release(long n) {
    {
      std::lock_guard lock(mutex_);
      released_up_to_ = n;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  long released_up_to_ = 0;
};

// The kernel's receive stamp (CLOCK_REALTIME) of the next datagram on `fd`.
std::optional<std::chrono::system_clock::time_point> next_arrival(int fd,
                                                                  std::chrono::milliseconds wait) {
  uint8_t data[512];
  const auto datagram = orv::bench::receive_stamped(fd, data, wait);
  if (!datagram) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(datagram->stamp_ns)));
}

// From send_osc of a cue to a name not looked up yet, sent right after a message to a name
// whose lookup hangs, to the cue's arrival (kernel receive stamp). Held behind the hanging
// lookup, the cue waits until that lookup gives up.
void BM_NamedCueBehindUnansweredLookup(benchmark::State& state) {
  static auto* lookups = new Lookups();  // the resolver threads may outlive the benchmark
  static long next_name = 0;
  orv::set_osc_name_resolver([](const std::string& host) { return lookups->resolve(host); });
  uint16_t port = 0;
  const int fd = bound_socket(port);
  orv::bench::enable_kernel_stamps(fd);
  // What earlier benchmarks queued goes first: the sender sends in queue order.
  (void)orv::send_osc("127.0.0.1", port, kAddress, kArgs);
  if (!next_arrival(fd, 10s)) state.SkipWithError("the sender did not drain its queue");
  for (auto _ : state) {
    const long n = ++next_name;
    (void)orv::send_osc("unanswered-" + std::to_string(n) + ".invalid", 9, kAddress, kArgs);
    const auto sent = std::chrono::system_clock::now();
    (void)orv::send_osc("stage-" + std::to_string(n), port, kAddress, kArgs);
    const auto arrived = next_arrival(fd, 5s);
    lookups->release(n);
    if (!arrived) {
      state.SkipWithError("the cue did not arrive");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*arrived - sent).count());
  }
  ::close(fd);
  orv::set_osc_name_resolver({});
}
BENCHMARK(BM_NamedCueBehindUnansweredLookup)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Keeps the rates of the two batch benchmarks, from the reports of the same run: the medians
// when the run was repeated.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      Rate* rate = name == "BM_ThroughSenderThread" ? &sender_
                   : name == "BM_RawSendto"         ? &raw_
                                                    : nullptr;
      if (!rate || (rate->from_median && !median)) continue;
      rate->value = it->second;
      rate->from_median = median;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (raw_.value <= 0 || sender_.value <= 0) return;
    std::printf(
        "through osc-send: %.0f msg/s; raw sendto: %.0f msg/s; ratio %.2f (%s, sending threads "
        "at time-critical priority)\n",
        sender_.value, raw_.value, sender_.value / raw_.value,
        sender_.from_median && raw_.from_median ? "medians" : "single runs");
  }

 private:
  struct Rate {
    double value = 0;
    bool from_median = false;
  };
  Rate sender_;
  Rate raw_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
