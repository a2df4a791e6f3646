// Cues sent at once from a time source's thread (send_osc_now): only behind an empty queue, so
// that no message overtakes one queued before it, and each one counted in the statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "osc_engine/osc_sender.h"
#include "osc_engine/osc_stats.h"
#include "udp_peer.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

uint64_t sent_to(const std::string& key) {
  const nlohmann::json rows = nlohmann::json::parse(osc_targets_status_json());
  for (const auto& row : rows) {
    if (row["target"] == key) return row["sent"].get<uint64_t>();
  }
  return 0;
}

TEST(SendOscNowRace, KeepsTheOrderBehindQueuedMessagesAndCountsEveryDatagram) {
  test::UdpPeer receiver;
  ASSERT_TRUE(ensure_osc_sender());
  const std::string key = "127.0.0.1:" + std::to_string(receiver.port());
  const uint64_t before = sent_to(key);

  // Queued and direct sends alternate in bursts, so that direct ones often find the queue
  // busy: every message must still arrive in the order it was handed over.
  constexpr int32_t kMessages = 200;
  for (int32_t i = 0; i < kMessages; ++i) {
    const OscArg arg[] = {OscArg::Int(i)};
    const bool direct = (i / 10) % 2 == 1;
    auto sent = direct ? send_osc_now(" 127.0.0.1 ", receiver.port(), "/n", arg)
                       : send_osc("127.0.0.1", receiver.port(), "/n", arg);
    ASSERT_TRUE(sent) << sent.error();
  }
  std::vector<int32_t> arrived;
  while (arrived.size() < static_cast<size_t>(kMessages)) {
    auto datagram = receiver.receive(5000ms);
    if (!datagram) break;
    auto packet = decode_osc_packet(datagram->bytes);
    ASSERT_TRUE(packet && packet->message());
    arrived.push_back(std::get<int32_t>(packet->message()->args.at(0).value));
  }
  ASSERT_EQ(arrived.size(), static_cast<size_t>(kMessages));
  for (int32_t i = 0; i < kMessages; ++i) EXPECT_EQ(arrived[static_cast<size_t>(i)], i);

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (sent_to(key) < before + kMessages && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(sent_to(key), before + kMessages);

  // Errors are those of send_osc.
  const OscArg none[] = {OscArg::Int(0)};
  EXPECT_EQ(send_osc_now("  ", 9, "/x", none).error(), "empty OSC host");
  EXPECT_EQ(send_osc_now("127.0.0.1", 0, "/x", none).error(), "OSC port 0 is not valid");
  EXPECT_EQ(send_osc_now("127.0.0.1", 9, "x", none).error(), "OSC address must start with '/': x");
}

}  // namespace
}  // namespace orv
