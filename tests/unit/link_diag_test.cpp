// Link diagnostics: the route towards a host, the neighbour table, the echo capture, and the
// link test and discovery against a stand-in video server on loopback.
#include "osc_engine/link_diag.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osc_engine/osc_links.h"
#include "test_support.h"
#include "udp_peer.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoServer;
using test::StandInListener;
using test::UdpPeer;

// Works up from plain lookups to real UDP traffic on loopback. The route and neighbour cases
// mostly feed fixed interface lists and table text into the lookup functions, so their results
// don't depend on the machine. The capture cases hand packets to capture_tempo_echo while
// EchoProbe objects are alive. The link test and discovery cases need a listener first, because
// the answering server is built with that listener's port. All probes share the flag
// echo_probe_active, which has to be down again once the last of them is gone.
const std::vector<LocalIface> kEthernet = {{"Ethernet", "192.168.1.5", "255.255.255.0"}};

TEST(RouteCheck, FindsTheInterfaceWhoseSubnetHoldsTheHost) {
  const std::vector<LocalIface> two = {{"wifi", "10.1.0.7", "0.0.0.0"},  // no subnet at all
                                       {"lan", "10.1.2.3", "255.255.0.0"},
                                       {"lan2", "10.1.9.9", "255.255.255.0"}};
  const struct {
    const char* host;
    // A reference, so the rows share the lists instead of copying them. The {} row binds to a
    // temporary, whose life aggregate initialisation extends to that of the array.
    const std::vector<LocalIface>& local;
    // Three answers are possible: true, false, and empty when the host can't be judged. Loopback,
    // broadcast, names, IPv6, an octet with leading zeros, a blank host and an empty interface
    // list all expect empty, while a good address outside the known subnets expects false.
    std::optional<bool> same_subnet;
    std::optional<std::string> via;
  } cases[] = {
      {"192.168.1.77", kEthernet, true, "Ethernet"},
      {" 192.168.1.77\t", kEthernet, true, "Ethernet"},
      {"10.0.0.1", kEthernet, false, std::nullopt},
      {"127.0.0.1", kEthernet, std::nullopt, std::nullopt},
      {"255.255.255.255", kEthernet, std::nullopt, std::nullopt},
      {"192.168.001.77", kEthernet, std::nullopt, std::nullopt},
      {"resolume.local", kEthernet, std::nullopt, std::nullopt},
      {"fe80::1", kEthernet, std::nullopt, std::nullopt},
      {"", kEthernet, std::nullopt, std::nullopt},
      {"10.1.9.20", two, true, "lan"},  // the first match in list order wins
      {"192.168.1.77", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const RouteInfo r = route_with(c.host, c.local);
    // Comparing the optionals themselves keeps an undecided result apart from false.
    EXPECT_EQ(r.same_subnet, c.same_subnet) << c.host;
    EXPECT_EQ(r.via, c.via) << c.host;
    // The interface list has to come back at full length even when no route could be decided.
    EXPECT_EQ(r.local.size(), c.local.size()) << c.host;
  }
}

// The replies are compared as text, since a parsed object would no longer show the order of the
// members.
TEST(RouteCheck, WritesTheReplyInItsMemberOrder) {
  std::string out;
  write_route_json(route_with("192.168.1.77", kEthernet), out);
  EXPECT_EQ(out, R"({"sameSubnet":true,"via":"Ethernet","local":[{"name":"Ethernet",)"
                 R"("ip":"192.168.1.5","netmask":"255.255.255.0"}]})");
  out.clear();
  // An undecided route still writes both members, as null, and an empty list as [].
  write_route_json(route_with("x", {}), out);
  EXPECT_EQ(out, R"({"sameSubnet":null,"via":null,"local":[]})");
}

TEST(RouteCheck, EachOfThisMachinesAddressesIsOnItsOwnInterfacesSubnet) {
  // On a machine with no listed interface the loop below does nothing, and the command at the end
  // is still checked.
  const auto local = local_ipv4_ifaces();
  for (const LocalIface& iface : local) {
    // With a start position of 0, rfind can match only at the beginning, so this tests the prefix
    // and not a "127." further along.
    EXPECT_NE(iface.ip.rfind("127.", 0), 0u) << "loopback addresses are left out";
    if (iface.netmask == "0.0.0.0") continue;
    const RouteInfo r = route_to_host(iface.ip);
    EXPECT_EQ(r.same_subnet, true) << iface.ip;
    // Only the presence of a name is checked: two interfaces may share a subnet, and then the
    // first in the list is reported, which need not be this one.
    ASSERT_TRUE(r.via) << iface.ip;
  }
  auto reply = test::call_command("osc_route_check", {{"host", "127.0.0.1"}});
  const auto json = nlohmann::json::parse(reply.data);
  EXPECT_TRUE(json["sameSubnet"].is_null());
  // Holds as long as the machine's interfaces don't change between the two readings.
  EXPECT_EQ(json["local"].size(), local.size());
}

TEST(ArpNeighbor, ReadsTheHardwareAddressOfTheKernelsTable) {
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "10.0.0.10        0x1         0x2         aa:bb:cc:dd:ee:10     *        eth0\n"
      "10.0.0.1         0x1         0x2         AA:B:cc:D:ee:0F       *        eth0\n"
      "10.0.0.2         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "10.0.0.4         0x1         0x2         ff:ff:ff:ff:ff:ff     *        eth0\r\n"
      "  10.0.0.5       0x1         0x2         (a-b-c-d-e-f),        *        eth0\n"
      "10.0.0.6         0x1         0x2         aa:bb:cc:dd:ee        *        eth0\n"
      "10.0.0.7         0x1         0x2         aabbccddeeff          *        eth0\n"
      "10.0.0.8         0x1         0x2\n"
      "10.0.0.9         0x1         0x2         aa:bb:cc:dd:ee:f0g    *        eth0\n";
  const struct {
    const char* ip;
    // Empty means that no neighbour is known; a value with present false means that the entry is
    // there but its hardware address can't be used.
    std::optional<NeighborInfo> expected;
  } cases[] = {
      {"10.0.0.1", NeighborInfo{true, "aa:0b:cc:0d:ee:0f"}},
      {"10.0.0.10", NeighborInfo{true, "aa:bb:cc:dd:ee:10"}},
      {"10.0.0.2", std::nullopt},  // incomplete: the neighbour never answered
      {"10.0.0.4", NeighborInfo{false, std::nullopt}},
      {"10.0.0.5", NeighborInfo{true, "0a:0b:0c:0d:0e:0f"}},
      {"10.0.0.6", NeighborInfo{false, std::nullopt}},
      {"10.0.0.7", NeighborInfo{false, std::nullopt}},
      {"10.0.0.8", NeighborInfo{false, std::nullopt}},
      {"10.0.0.9", NeighborInfo{false, std::nullopt}},
      {"10.0.0.11", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto n = neighbor_from_arp_table(table, c.ip);
    // Has to stop the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(n.has_value(), c.expected.has_value()) << c.ip;
    if (!n) continue;
    EXPECT_EQ(n->present, c.expected->present) << c.ip;
    EXPECT_EQ(n->mac, c.expected->mac) << c.ip;
  }
}

TEST(ArpNeighbor, AllZeroHardwareAddressOfACompleteEntryIsNotPresentRatherThanUnknown) {
  // A complete entry (flags 0x2 or a permanent 0x6) whose hardware address is all zeros is
  // listed without a usable address: {present: false}, like the broadcast address; only an
  // incomplete entry or none at all gives no neighbour.
  const struct {
    const char* line;
    std::optional<NeighborInfo> expected;
  } cases[] = {
      {"10.0.0.3  0x1  0x2  00:00:00:00:00:00  *  eth0", NeighborInfo{false, std::nullopt}},
      {"10.0.0.3  0x1  0x6  00:00:00:00:00:00  *  eth0", NeighborInfo{false, std::nullopt}},
      {"10.0.0.3  0x1  0x2  0:0:0:0:0:0  *  eth0", NeighborInfo{false, std::nullopt}},
      {"10.0.0.3  0x1  0x2  00-00-00-00-00-00  *  eth0", NeighborInfo{false, std::nullopt}},
      {"10.0.0.3  0x1  0x0  00:00:00:00:00:00  *  eth0", std::nullopt},
  };
  for (const auto& c : cases) {
    // The row is the whole table, with no heading above it, so the lookup must examine the first
    // line too.
    const auto n = neighbor_from_arp_table(std::string(c.line) + "\n", "10.0.0.3");
    ASSERT_EQ(n.has_value(), c.expected.has_value()) << c.line;
    if (!n) continue;
    EXPECT_FALSE(n->present) << c.line;
    EXPECT_EQ(n->mac, std::nullopt) << c.line;
  }
  // As the link test replies it.
  std::string reply;
  JsonObj obj(reply);
  json_field_neighbor(obj, neighbor_from_arp_table(std::string(cases[0].line) + "\n", "10.0.0.3"));
  obj.end();
  EXPECT_EQ(reply, R"({"neighbor":{"present":false,"mac":null}})");
}

// Builds the sender's address as a socket would deliver it: the port goes in network byte order,
// and the bytes not set here stay zero.
sockaddr_storage source(const char* ip, uint16_t port) {
  sockaddr_storage s{};
  auto& sin = reinterpret_cast<sockaddr_in&>(s);
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &sin.sin_addr);
  return s;
}

OscPacket tempo_message(std::string address, std::vector<OscValue> args) {
  return OscPacket{OscMessage{std::move(address), std::move(args)}};
}

// Wraps the packet from the inside out, one bundle a turn: 2 gives a bundle holding a bundle
// holding the message, and 0 returns the packet unchanged.
OscPacket nested(OscPacket inner, int bundles) {
  for (int i = 0; i < bundles; ++i) inner = OscPacket{OscBundle{OscTimeTag{0, 1}, {inner}}};
  return inner;
}

TEST(EchoCapture, AcceptsANumericTempoAnswerFromTheProbedAddress) {
  const std::string tempo(kTempoAddress);
  const struct {
    const char* name;
    // The rows differ from the accepted float answer in one respect each. The int row shows that
    // only the first argument has to be numeric, and the last two rows fix the nesting limit, with
    // eight bundles searched and nine not.
    OscPacket packet;
    const char* from;
    bool echo;
  } cases[] = {
      {"float", tempo_message(tempo, {{0.5f}}), "192.168.1.20", true},
      {"int", tempo_message(tempo, {{int32_t{120}}, {std::string("x")}}), "192.168.1.20", true},
      {"int64", tempo_message(tempo, {{int64_t{120}}}), "192.168.1.20", true},
      {"double", tempo_message(tempo, {{0.5}}), "192.168.1.20", true},
      {"other sender", tempo_message(tempo, {{0.5f}}), "192.168.1.21", false},
      {"string", tempo_message(tempo, {{std::string("0.5")}}), "192.168.1.20", false},
      {"bool", tempo_message(tempo, {{true}}), "192.168.1.20", false},
      {"no argument", tempo_message(tempo, {}), "192.168.1.20", false},
      {"letter case", tempo_message("/composition/tempoController/tempo", {{0.5f}}), "192.168.1.20",
       false},
      {"eight bundles deep", nested(tempo_message(tempo, {{0.5f}}), 8), "192.168.1.20", true},
      {"nine bundles deep", nested(tempo_message(tempo, {{0.5f}}), 9), "192.168.1.20", false},
  };
  in_addr probed{};
  ::inet_pton(AF_INET, "192.168.1.20", &probed);
  for (const auto& c : cases) {
    // A new probe for each row, alive before the packet is captured, so an echo from an earlier
    // row can't be taken for this one.
    EchoProbe probe({IpAddr::v4(probed)});
    capture_tempo_echo(c.packet, source(c.from, 7000), 0);
    const auto echo = probe.echo_from();
    EXPECT_EQ(echo.has_value(), c.echo) << c.name;
    if (echo) {
      EXPECT_EQ(*echo, "192.168.1.20:7000") << c.name;
    }
  }
}

TEST(EchoCapture, FirstEchoWinsAndEveryWaitingProbeOfThatAddressIsFilled) {
  const auto v4 = [](const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return IpAddr::v4(a);
  };
  const OscPacket answer = tempo_message(std::string(kTempoAddress), {{0.5f}});
  EXPECT_FALSE(echo_probe_active.load());
  {
    // The nested scopes end the probes one after the other, so the flag can be read with two, one
    // and no probes alive.
    EchoProbe first({v4("10.0.0.1")});
    {
      // The answering address is second in this list, so every address of a probe has to be
      // compared and not just the first.
      EchoProbe second({v4("10.0.0.2"), v4("10.0.0.1")});
      EXPECT_TRUE(echo_probe_active.load());
      capture_tempo_echo(answer, source("10.0.0.1", 7000), 0);
      capture_tempo_echo(answer, source("10.0.0.1", 7001), 0);
      EXPECT_EQ(first.echo_from(), "10.0.0.1:7000");
      EXPECT_EQ(second.echo_from(), "10.0.0.1:7000");
    }
    EXPECT_TRUE(echo_probe_active.load());  // one probe still waits
  }
  EXPECT_FALSE(echo_probe_active.load());
}

TEST(LinkTest, BlankHostIsAnAppErrorWithoutSending) {
  auto reply = test::call_command("osc_link_test", {{"host", "  "}, {"port", 7000}});
  ASSERT_EQ(reply.kind, CapturedReply::Kind::Json) << reply.data;
  // Only the beginning is compared, because the listening port that follows depends on what ran
  // before.
  EXPECT_EQ(reply.data.rfind(R"({"state":"error","kind":"app","error":"empty host / port",)"
                             R"("echoFrom":null,"listenPort":)",
                             0),
            0u)
      << reply.data;
  const auto json = nlohmann::json::parse(reply.data);
  EXPECT_EQ(json["localTarget"], false);
  EXPECT_TRUE(json["neighbor"].is_null());
  EXPECT_TRUE(json["route"]["sameSubnet"].is_null());
  // A port of 0 gives the same error as a blank host, even with a good address.
  EXPECT_EQ(link_test("127.0.0.1", 0, 0).error, "empty host / port");
}

TEST(LinkTest, TargetThatIsOurOwnListenerIsSelfAndGetsNoProbe) {
  StandInListener listener;
  for (const char* host : {"127.0.0.1", " localhost ", "0.0.0.0"}) {
    const LinkTestResult r = link_test(host, listener.port(), listener.port());
    EXPECT_EQ(r.state, "self") << host;
    EXPECT_TRUE(r.local_target) << host;
    EXPECT_EQ(r.listen_port, listener.port());
    EXPECT_FALSE(r.neighbor) << host;
  }
  // Gives a probe sent by mistake time to reach the listener; without the wait, a count of 0 would
  // prove little.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(listener.probes(), 0);
}

TEST(LinkTest, AnsweringServerGivesEchoFromItsAddress) {
  StandInListener listener;
  FakeVideoServer server(listener.port());
  const LinkTestResult r = link_test("127.0.0.1", server.port(), listener.port());
  EXPECT_EQ(r.state, "echo");
  // The echo has to name the probed port, so the answer must leave from the server's own socket.
  EXPECT_EQ(r.echo_from, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_TRUE(r.local_target);
  EXPECT_FALSE(r.kind);
  EXPECT_EQ(server.probes(), 1);
  EXPECT_FALSE(echo_probe_active.load());
}

TEST(LinkTest, SilentPortGivesNoEchoAfterTheWait) {
  StandInListener listener;
  // A bound socket that never answers: the probe has somewhere to arrive, and only the echo is
  // absent.
  UdpPeer silent;
  const auto start = std::chrono::steady_clock::now();
  const LinkTestResult r = link_test("127.0.0.1", silent.port(), listener.port());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.state, "no_echo");
  EXPECT_FALSE(r.echo_from);
  EXPECT_FALSE(r.neighbor);  // a local target is never looked up in the neighbour table
  // Only a lower bound, since a busy machine can stretch the wait but not shorten it.
  EXPECT_GE(took, 1600ms);
  // No waiting is needed, because the link test has already lasted longer than the delivery. It
  // shows that the missing echo isn't due to a missing probe.
  ASSERT_TRUE(silent.receive(0ms)) << "the probe was sent";
}

TEST(LinkTest, UnresolvableHostReportsTheSendersResolveFailure) {
  StandInListener listener;
  // The top-level domain .invalid is reserved and never resolves, so the failure doesn't depend on
  // the network.
  const LinkTestResult r = link_test("nohost.invalid", 7000, listener.port());
  EXPECT_EQ(r.state, "error");
  EXPECT_EQ(r.kind, "resolve");
  EXPECT_EQ(r.error, "cannot resolve host nohost.invalid");
  EXPECT_FALSE(r.local_target);
  EXPECT_TRUE(link_test_json(r).starts_with(R"({"state":"error","kind":"resolve",)"));
}

TEST(LinkTest, CommandUsesTheRealInputListener) {
  uint16_t listen_port;
  {
    // Borrows a free port from the system. The scope closes the socket before the listener starts,
    // as the port would otherwise still be taken.
    UdpPeer probe;
    listen_port = probe.port();
  }
  auto started = test::call_command("osc_start_listener", {{"port", listen_port}});
  ASSERT_EQ(started.kind, CapturedReply::Kind::Json) << started.data;
  FakeVideoServer server(listen_port);
  // No listening port is passed: the command has to find the running listener's port itself, which
  // listenPort confirms below.
  auto reply =
      test::call_command("osc_link_test", {{"host", "127.0.0.1"}, {"port", server.port()}});
  const auto json = nlohmann::json::parse(reply.data);
  EXPECT_EQ(json["state"], "echo") << reply.data;
  EXPECT_EQ(json["echoFrom"], "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(json["listenPort"], listen_port);
  EXPECT_EQ(json["localTarget"], true);

  auto self = test::call_command("osc_link_test", {{"host", "127.0.0.1"}, {"port", listen_port}});
  EXPECT_EQ(nlohmann::json::parse(self.data)["state"], "self") << self.data;
}

TEST(Discover, SkipsPortZeroAndOurOwnPortAndReportsTheFirstAnswer) {
  StandInListener listener;
  FakeVideoServer server(listener.port());
  // The server's host and port come last in their lists, so the search must get past a name that
  // doesn't resolve, its own port and port 0 before it finds the answer.
  const auto hit = discover_resolume({"nohost.invalid", "127.0.0.1"},
                                     {listener.port(), 0, server.port()}, listener.port());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->host, "127.0.0.1");
  EXPECT_EQ(hit->port, server.port());
  EXPECT_EQ(hit->echo_from, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(discover_json(hit), R"({"host":"127.0.0.1","port":)" + std::to_string(server.port()) +
                                    R"(,"echoFrom":"127.0.0.1:)" + std::to_string(server.port()) +
                                    R"("})");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(listener.probes(), 0);
}

TEST(Discover, FindsNothingWithoutAListenerOrAnAnswer) {
  StandInListener listener;
  FakeVideoServer server(listener.port());
  UdpPeer silent;
  // A listening port of 0 means that no listener runs, so an answer could not be received.
  EXPECT_FALSE(discover_resolume({"127.0.0.1"}, {server.port()}, 0));
  EXPECT_EQ(discover_json(discover_resolume({"127.0.0.1"}, {silent.port()}, listener.port())),
            "null");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.probes(), 0);  // without a listener nothing was sent
  // Unlike the call without a listener, the second search did send its probe.
  EXPECT_TRUE(silent.receive(0ms));
}

}  // namespace
}  // namespace orv
