// The engine's send path: with backup off every message goes out and nothing is counted as
// held, the per-thread frames and counters start afresh at each tick, and a live tick's
// messages reach a real receiver on loopback in firing order.
#include <gtest/gtest.h>

#include <thread>

#include "backup/backup.h"
#include "engine_test_support.h"
#include "udp_peer.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

TEST(EngineSendPath, BackupOffSendsEverythingAndCountsNothing) {
  ASSERT_FALSE(backup_enabled());
  SendGate* installed_before = installed_send_gate();
  install_send_gate(&backup_send_gate());
  announce_now = false;
  // A tick far behind the last one is a jump back, which is news for the peers: start from a
  // last tick before this one, whatever frame an earlier test of the process ticked last.
  last_tick_frame = 0;
  begin_source_tick(1234);
  EXPECT_EQ(tick_frame(), 1234);
  EXPECT_EQ(current_message_frame(), 1234);  // no cue's frame: the tick's
  test::RecordingOutput wire;
  SendPathOutput path(wire);
  set_message_frame(1200);
  EXPECT_EQ(current_message_frame(), 1200);
  path.send(test::msg("/a"));
  set_message_frame(std::nullopt);
  path.send(test::msg("/b"));
  EXPECT_EQ(wire.addresses(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(wire.sent[0].stamp, 1200);
  EXPECT_FALSE(wire.sent[1].stamp);
  EXPECT_EQ(tick_sent() + tick_unsent(), 0u);
  EXPECT_EQ(end_source_tick(1234), 0u);
  EXPECT_EQ(last_tick_frame.load(), 1234);
  EXPECT_FALSE(announce_now.load());  // nothing to tell peers when backup is off
  install_send_gate(installed_before);
}

TEST(EngineSendPath, PerThreadValuesBelongToTheirThread) {
  begin_source_tick(50);
  set_message_frame(40);
  std::optional<int64_t> other_frame = 0;
  std::thread other([&] { other_frame = current_message_frame(); });
  other.join();
  EXPECT_FALSE(other_frame);  // a new thread starts with no frame
  EXPECT_EQ(current_message_frame(), 40);
  set_message_frame(std::nullopt);
  EXPECT_EQ(current_message_frame(), 50);
}

TEST(EngineSendPath, LiveTickReachesARealReceiverInFiringOrder) {
  test::UdpPeer receiver;
  ASSERT_NE(receiver.port(), 0);
  auto at_receiver = [&](std::string address, std::vector<OscArg> args) {
    return SchedMsg{"127.0.0.1", receiver.port(), std::move(address), std::move(args)};
  };
  SchedFolder folder;
  folder.id = "f";
  SchedClip first = test::clip("first", 10);
  first.msgs = {at_receiver("/one", {OscArg::Int(1)}), at_receiver("/two", {OscArg::Str("x")})};
  SchedClip second = test::clip("second", 10);
  second.msgs = {at_receiver("/three", {OscArg::Float(0.5f), OscArg::Bool(true)})};
  SchedHold pressed = test::hold("h", 10, 5);
  pressed.down = {at_receiver("/down", {})};
  folder.clips = {first, second};
  folder.holds = {pressed};
  test::EngineRig rig(folder);
  CueReport report = engine_tick(rig.state, rig.schedule(), rig.folder(), 10,
                                 TickContext{false, 10, 10, 0, true, true}, live_output(), rig.env);
  EXPECT_EQ(report.ids, (std::vector<std::string>{"first", "second"}));

  std::vector<std::string> heard;
  while (heard.size() < 4) {
    auto datagram = receiver.receive(2s);
    if (!datagram) break;
    auto packet = decode_osc_packet(datagram->bytes);
    ASSERT_TRUE(packet.ok());
    ASSERT_TRUE(packet->message());
    heard.push_back(packet->message()->address + "/" +
                    std::to_string(packet->message()->args.size()));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"/one/1", "/two/1", "/three/2", "/down/0"}));
}

}  // namespace
}  // namespace orv
