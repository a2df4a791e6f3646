// The clock's events on their way to the windows: the clock thread hands them to a relay and
// never waits for the event sink, so a sink that is slow or holds its lock delays no cue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event_relay.h"
#include "base/os.h"
#include "cue_sched/schedule_index.h"
#include "timecode/clock_thread.h"
#include "udp_peer.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// A sink whose lock the test can hold, as the headless host holds its output lock.
struct LockedSink {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<std::string> payloads;

  void take(std::string_view event, std::string payload) {
    std::lock_guard lock(mutex);
    events.emplace_back(event);
    payloads.push_back(std::move(payload));
    changed.notify_all();
  }
};

TEST(EventRelayRace, DeliversInOrderAndDropsWhenFullWithoutWaitingForTheSink) {
  LockedSink sink;
  std::atomic<bool> entered{false};
  std::mutex gate;
  std::unique_lock closed(gate);
  EventRelay relay("relay-test", [&](std::string_view event, std::string payload) {
    entered = true;
    std::lock_guard wait(gate);
    sink.take(event, std::move(payload));
  });

  ASSERT_TRUE(relay.emit("first", "0"));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(entered) << "the drain took the first event and waits in the sink";

  // The sink is stuck: the ring takes kSlots more events, the rest are dropped at once.
  for (size_t i = 1; i <= EventRelay::kSlots + 10; ++i) {
    EXPECT_EQ(relay.emit("next", std::to_string(i)), i <= EventRelay::kSlots) << i;
  }
  EXPECT_EQ(relay.dropped(), 10u);
  EXPECT_FALSE(relay.emit(std::string(EventRelay::kMaxEventName + 1, 'x'), "{}"));

  closed.unlock();
  std::unique_lock lock(sink.mutex);
  ASSERT_TRUE(sink.changed.wait_for(
      lock, 10s, [&] { return sink.payloads.size() == EventRelay::kSlots + 1; }));
  for (size_t i = 0; i < sink.payloads.size(); ++i) EXPECT_EQ(sink.payloads[i], std::to_string(i));
  EXPECT_EQ(sink.events.front(), "first");
}

// The fault: the clock thread called the event sink itself, and the headless host's emit
// waits for its output lock; any thread holding that lock held up the clock and its cues.
TEST(ClockEventsRace, ABlockedEventSinkHoldsUpNoCue) {
  test::UdpPeer receiver;
  constexpr int32_t kFrames = 25;  // one second at 25 fps
  Schedule schedule;
  schedule.mode = "internal";
  schedule.internal_folder = "f";
  SchedFolder folder;
  folder.id = "f";
  for (int32_t k = 0; k < 4 * kFrames; ++k) {
    folder.clips.push_back(
        SchedClip{.id = "c" + std::to_string(k),
                  .frame = k,
                  .msgs = {SchedMsg{"127.0.0.1", receiver.port(), "/frame", {OscArg::Int(k)}}}});
  }
  schedule.folders.push_back(std::move(folder));
  const std::shared_ptr<const Schedule> live = seal_schedule(std::move(schedule));

  LockedSink sink;
  std::unique_lock blocked(sink.mutex);  // the sink cannot take anything
  EventRelay relay("clock-events-t", [&](std::string_view event, std::string payload) {
    sink.take(event, std::move(payload));
  });
  TransportState transport_state;
  transport_state.fps = 25;
  ClockAnchorCell anchor;
  ClockEnv env;
  env.transport = &transport_state;
  env.anchor = &anchor;
  env.schedule = [live] { return live; };
  env.ltc_reader = [] { return false; };
  env.emit = [&relay](std::string_view event, std::string_view payload) {
    relay.emit(event, payload);
  };
  transport_state.running = true;
  std::atomic<bool> stop{false};
  std::thread clock([&] {
    os::set_current_thread_time_critical();
    ClockLoop loop(env);
    while (!stop) std::this_thread::sleep_until(loop.pass());
  });

  // Every frame of the first second arrives while the sink stays blocked.
  std::vector<bool> seen(kFrames, false);
  int32_t count = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (count < kFrames && std::chrono::steady_clock::now() < deadline) {
    auto datagram = receiver.receive(100ms);
    if (!datagram) continue;
    auto packet = decode_osc_packet(datagram->bytes);
    if (!packet || !packet->message() || packet->message()->args.empty()) continue;
    const auto* frame = std::get_if<int32_t>(&packet->message()->args[0].value);
    if (frame && *frame >= 0 && *frame < kFrames && !seen[static_cast<size_t>(*frame)]) {
      seen[static_cast<size_t>(*frame)] = true;
      ++count;
    }
  }
  EXPECT_EQ(count, kFrames) << "frames fired while the event sink was blocked";
  EXPECT_TRUE(sink.events.empty());

  blocked.unlock();
  {
    std::unique_lock lock(sink.mutex);
    EXPECT_TRUE(sink.changed.wait_for(lock, 10s, [&] {
      return std::find(sink.events.begin(), sink.events.end(), "clock-cues") != sink.events.end();
    })) << "the events come once the sink is free";
  }
  stop = true;
  clock.join();
}

}  // namespace
}  // namespace orv
