// The OSC sender's way against the bare system call: messages per second through send_osc ->
// "osc-send" -> a loopback receiver, next to a loop of raw sendto calls of the same packet in
// the same run, and what one send_osc call costs the calling (clock) thread.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "osc_engine/osc_codec.h"
#include "osc_engine/osc_sender.h"

namespace {

const char kAddress[] = "/composition/layers/12/clips/34/connect";
const std::vector<orv::OscArg> kArgs = {orv::OscArg::Int(1)};
constexpr int kBatch = 1000;

// Counts the datagrams that arrive on a loopback port, on a thread of its own.
class Receiver {
 public:
  Receiver() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const int buffer = 16 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in addr = loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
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
  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> count_{0};
  std::thread thread_;
};

double raw_rate = 0;
double sender_rate = 0;

// Batches of messages from send_osc until the receiver has them all.
void BM_ThroughSenderThread(benchmark::State& state) {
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
  Receiver receiver;
  std::vector<uint8_t> packet(orv::osc_message_size(kAddress, kArgs));
  (void)orv::encode_osc_message(kAddress, kArgs, packet);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = Receiver::loopback(receiver.port());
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

// One send_osc call as the clock thread pays for it: validate, encode, queue. The sender
// thread drains the queue meanwhile; the iteration count is bounded so the backlog stays small.
void BM_SendOscCallerCost(benchmark::State& state) {
  Receiver receiver;
  for (auto _ : state) {
    auto size = orv::send_osc("127.0.0.1", receiver.port(), kAddress, kArgs);
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendOscCallerCost)->Iterations(200000)->Unit(benchmark::kNanosecond);

// Keeps the rates of the two batch benchmarks, from the reports of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      if (run.benchmark_name().rfind("BM_ThroughSenderThread", 0) == 0) sender_rate = it->second;
      if (run.benchmark_name().rfind("BM_RawSendto", 0) == 0) raw_rate = it->second;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (raw_rate > 0 && sender_rate > 0) {
    std::printf("through osc-send: %.0f msg/s; raw sendto: %.0f msg/s; ratio %.2f\n", sender_rate,
                raw_rate, sender_rate / raw_rate);
  }
  return 0;
}
