// An encoded message sent over UDP on loopback to liblo's oscdump, a real OSC receiver.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "osc_engine/osc_codec.h"
#include "oscdump.h"
#include "udp_peer.h"

namespace orv {
namespace {

using test::OscDump;
using test::UdpPeer;

TEST(OscOscdump, PrintsOurDatagram) {
  uint16_t port;
  {
    UdpPeer probe;  // a port that was free a moment ago
    port = probe.port();
  }
  ASSERT_NE(port, 0);
  OscDump dump(port, OscDump::Output::Lines);
  ASSERT_TRUE(dump.running()) << "oscdump (package liblo-tools) is needed";

  const std::vector<OscArg> args = {
      OscArg::Int(-42),
      OscArg::Float(0.5f),
      OscArg::Str("cue 1"),
      OscArg::Str(""),
      OscArg::Float(std::numeric_limits<float>::infinity()),
      OscArg::Bool(true),
      OscArg::Bool(false),
  };
  std::vector<uint8_t> packet(512);
  auto size = encode_osc_message("/composition/layers/2/clips/5/connect", args, packet);
  ASSERT_TRUE(size);
  packet.resize(*size);

  UdpPeer sender;
  const std::string line =
      dump.first_line(std::chrono::seconds(10), [&] { sender.send_to(port, packet); });
  // oscdump starts each line with the arrival time tag; the rest is the message.
  const auto blank = line.find(' ');
  ASSERT_NE(blank, std::string::npos) << line;
  EXPECT_EQ(
      line.substr(blank + 1),
      R"(/composition/layers/2/clips/5/connect ifssfTF -42 0.500000 "cue 1" "" 0.000000 #T #F)");
}

}  // namespace
}  // namespace orv
