// This machine's addresses as the remote web server lists them: kinds, ranks, the order, the
// fallback entry and the preferred address, on tables and on real interfaces made in a
// network namespace of the test's own.
#include "web_server/net_interfaces.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/os.h"
#include "base/result.h"

namespace orv {
namespace {

TEST(NetInterfaceKinds, NamesAndAddressesGiveTheirKindAndRank) {
  struct Case {
    const char* name;
    const char* ip;
    const char* kind;
    unsigned rank;
  };
  const Case cases[] = {
      {"Ethernet 2", "192.168.1.20", "ethernet", 0},
      {"Ethernet 2", "100.64.0.5", "ethernet", 4},
      {"vEthernet (Default Switch)", "172.24.0.1", "ethernet", 0},
      {"Wireless LAN adapter", "10.0.0.5", "wifi", 0},  // Wi-Fi is tried before " lan"
      {"USB Ethernet", "192.168.7.2", "usb", 2},        // usb is tried before ethernet
      {"LAN 2", "10.1.1.1", "ethernet", 0},
      {"Local Area Connection", "10.1.1.2", "lan", 0},
      {"Wi-Fi", "169.254.3.4", "direct", 3},
      {"Mobile Device Ethernet", "172.20.10.2", "hotspot", 1},
      {"Apple iPhone USB", "172.20.10.2", "iphone", 1},  // iPhone before the hotspot address
      {"ipheth0", "10.2.2.2", "iphone", 1},
      {"eth0", "10.0.0.2", "ethernet", 0},
      {"en0", "192.168.0.3", "ethernet", 0},
      {"enp3s0", "172.16.0.4", "ethernet", 0},
      {"wlan0", "192.168.0.5", "wifi", 0},
      {"wlp2s0", "192.168.0.6", "wifi", 0},
      {"MyWLAN", "192.168.0.7", "wifi", 0},     // through the lower-cased text
      {"Wl-custom", "192.168.0.8", "lan", 0},   // the "wl" prefix is case-sensitive
      {"Eth-uplink", "192.168.0.9", "lan", 0},  // so is "eth"
      {"bridge0", "192.168.0.10", "bridge", 2},
      {"docker0", "172.17.0.1", "lan", 0},
      {"rndis0", "8.8.4.4", "usb", 2},
      {"eth1", "8.8.8.8", "ethernet", 4},
      {"airport", "1.2.3.4", "wifi", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.ip);
    NetInterface iface{c.name, c.ip, "", "", interface_kind(c.name, c.ip)};
    EXPECT_EQ(iface.kind, c.kind);
    EXPECT_EQ(interface_rank(iface), c.rank);
  }
}

// The rows with 172.15 and 172.32 fix the bounds of the middle range. Leading zeros are accepted,
// as 0001 reads as 1, but signs, spaces and empty parts are not. 4294967297 is 2^32 + 1 and would
// wrap to 1 in 32 bits, so the overflow has to be noticed instead of passing as 10.0.0.1.
TEST(NetInterfaceKinds, PrivateMeansFourDecimalNumbersInTheThreeRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"10.0.0.1", true},     {"172.16.0.1", true},  {"172.31.255.255", true},
      {"192.168.0.1", true},  {"172.15.0.1", false}, {"172.32.0.1", false},
      {"192.169.0.1", false}, {"11.0.0.1", false},   {"10.0.0", false},
      {"10.0.0.1.2", false},  {"10.0.0.256", false}, {"10.0..1", false},
      {" 10.0.0.1", false},   {"10.0.0.1 ", false},  {"10.x.0.1", false},
      {"10.0.0.0001", true},  {"", false},           {"fd00::1", false},
      {"+10.0.0.1", false},   {"10.-0.0.1", false},  {"10.0.0.4294967297", false},
  };
  for (const auto& [ip, expected] : cases) EXPECT_EQ(is_private_ipv4(ip), expected) << ip;
}

TEST(NetInterfaceList, DropsLoopbackAndDuplicatesAndSortsStablyByRank) {
  const std::vector<LocalIface> enumerated = {
      {"Ethernet 2", "100.64.0.5", "255.192.0.0"},         // rank 4
      {"lo", "127.0.0.1", "255.0.0.0"},                    // dropped
      {"Apple iPhone", "172.20.10.2", "255.255.255.240"},  // rank 1
      {"none", "0.0.0.0", "0.0.0.0"},                      // dropped
      {"eth0", "10.0.0.2", "255.0.0.0"},                   // rank 0
      {"eth1", "10.0.0.2", "255.0.0.0"},                   // the same address again: dropped
      {"eth0", "192.168.4.4", "255.255.255.0"},            // a second address of eth0, rank 0
  };
  const std::vector<NetInterface> list = build_interface_list(enumerated, "unused");
  std::vector<std::string> seen;
  for (const NetInterface& iface : list) seen.push_back(iface.name + " " + iface.ip);
  EXPECT_EQ(seen, (std::vector<std::string>{"eth0 10.0.0.2", "eth0 192.168.4.4",
                                            "Apple iPhone 172.20.10.2", "Ethernet 2 100.64.0.5"}));
  EXPECT_EQ(list[0].netmask, "255.0.0.0");
  EXPECT_EQ(
      net_interfaces_json({list[0]}),
      R"([{"name":"eth0","ip":"10.0.0.2","netmask":"255.0.0.0","port":"","kind":"ethernet"}])");
}

TEST(NetInterfaceList, NothingUsableGivesTheLocalEntry) {
  const std::vector<NetInterface> list =
      build_interface_list({{"lo", "127.0.0.1", "255.0.0.0"}}, "127.0.0.1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(net_interfaces_json(list),
            R"([{"name":"local","ip":"127.0.0.1","netmask":"","port":"","kind":"lan"}])");
}

TEST(PreferredLanIp, FirstPrivateAddressThenDefaultRouteThenLoopback) {
  const std::vector<LocalIface> mixed = {{"wan", "203.0.113.5", ""},
                                         {"ll", "169.254.1.1", ""},
                                         {"eth0", "192.168.1.9", ""},
                                         {"eth1", "10.0.0.9", ""}};
  EXPECT_EQ(choose_lan_ip(mixed, {"203.0.113.5"}), "192.168.1.9");
  EXPECT_EQ(choose_lan_ip({{"wan", "203.0.113.5", ""}, {"ll", "169.254.1.1", ""}}, {"203.0.113.5"}),
            "203.0.113.5");
  EXPECT_EQ(choose_lan_ip({{"ll", "169.254.1.1", ""}}, {}), "127.0.0.1");
}

TEST(PreferredLanIp, DefaultRouteAddressesComeFromTheRoutingTable) {
  // The layout is that of Linux's /proc/net/route, with addresses in hexadecimal as a
  // little-endian machine prints them: 0071A8C0 is 192.168.113.0. A default route has destination
  // 00000000, so the first wan1 row must not count.
  const std::string route =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wan1\t0071A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "wan0\t00000000\t0171A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wan1\t00000000\t0171A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n";
  const std::vector<LocalIface> addresses = {
      {"wan1", "198.51.100.7", ""}, {"wan0", "203.0.113.5", ""}, {"wan0", "203.0.113.6", ""}};
  // The routes set the order, not the address list: the wan0 route with metric 100 brings in both
  // wan0 addresses before the wan1 route with metric 200 adds its own, although wan1 is listed
  // first.
  EXPECT_EQ(default_route_ips(route, addresses),
            (std::vector<std::string>{"203.0.113.5", "203.0.113.6", "198.51.100.7"}));
  EXPECT_TRUE(default_route_ips("", addresses).empty());
}

TEST(LocalClient, LoopbackOrOneOfOurAddresses) {
  const std::vector<NetInterface> own = {{"eth0", "10.77.0.1", "", "", "ethernet"}};
  EXPECT_TRUE(is_local_client("127.0.0.1", own));
  EXPECT_TRUE(is_local_client("127.8.9.10", own));
  EXPECT_TRUE(is_local_client("::1", own));
  EXPECT_TRUE(is_local_client("10.77.0.1", own));
  EXPECT_FALSE(is_local_client("10.77.0.2", own));
  EXPECT_FALSE(is_local_client("fe80::1", own));
  EXPECT_FALSE(is_local_client("", own));
}

// ------------------------------------------------------------- real interfaces

std::optional<std::string> ip_program() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return std::nullopt;
}

// Runs `body` on a thread of its own moved into a new network namespace (the rest of the
// process stays where it is; the namespace goes with the thread). The reason when it cannot.
std::optional<std::string> in_fresh_net_namespace(
    const std::function<void(const std::string&)>& body) {
  auto ip = ip_program();
  if (!ip) return "the ip program (iproute2) is not installed";
  std::optional<std::string> why;
  std::thread thread([&] {
    // unshare() with CLONE_NEWNET moves just the calling thread, which is why the body gets a
    // thread of its own. The new namespace starts with a loopback interface that is down, and
    // processes started from this thread inherit the namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
      why = "cannot make a network namespace (needs root or user namespaces): " + errno_text(errno);
      return;
    }
    body(*ip);
  });
  // The lambda holds references to ip, why and body, so the thread must end before this function
  // returns. The join also makes reading why safe without a lock.
  thread.join();
  return why;
}

void run_ip(const std::string& ip, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ip};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string line;
  for (const auto& a : argv) line += a + " ";
  // A failed ASSERT_EQ leaves run_ip but not its caller, so the body goes on with its next command
  // and one failed ip call can bring further failures after it.
  ASSERT_EQ(os::run_and_wait(argv), 0) << line;
}

TEST(NetInterfacesNamespace, VethEndsGiveTheirKindsInRankOrder) {
  auto why = in_fresh_net_namespace([](const std::string& ip) {
    run_ip(ip, {"link", "set", "lo", "up"});
    // Made in this order, so they are enumerated in it: usb0 first, yet it sorts after both.
    for (const char* name : {"usb0", "eth9", "wlp9s0"}) {
      run_ip(ip, {"link", "add", name, "type", "veth", "peer", "name", std::string(name) + "p"});
    }
    run_ip(ip, {"addr", "add", "172.16.5.2/24", "dev", "usb0"});
    run_ip(ip, {"addr", "add", "10.9.0.2/16", "dev", "eth9"});
    run_ip(ip, {"addr", "add", "169.254.7.7/16", "dev", "eth9"});
    run_ip(ip, {"addr", "add", "192.168.9.2/24", "dev", "wlp9s0"});
    // A veth end has a carrier only while its peer is up too, so both ends are raised. The p ends
    // get no IPv4 address and therefore stay out of the list.
    for (const char* name : {"usb0", "usb0p", "eth9", "eth9p", "wlp9s0", "wlp9s0p"}) {
      run_ip(ip, {"link", "set", name, "up"});
    }
    std::vector<std::string> seen;
    for (const NetInterface& iface : list_interfaces()) {
      seen.push_back(iface.name + " " + iface.ip + " " + iface.netmask + " " + iface.kind);
    }
    // The kind belongs to an address rather than to an interface: eth9 appears as ethernet with
    // rank 0 and again as direct with rank 3, with usb0 at rank 2 between them.
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "eth9 10.9.0.2 255.255.0.0 ethernet", "wlp9s0 192.168.9.2 255.255.255.0 wifi",
                  "usb0 172.16.5.2 255.255.255.0 usb", "eth9 169.254.7.7 255.255.0.0 direct"}));
    EXPECT_EQ(preferred_lan_ip(), "172.16.5.2");  // the first private one enumerated
  });
  // GTEST_SKIP returns from the function it stands in, so it belongs in the test body and not in
  // the lambda.
  if (why) GTEST_SKIP() << *why;
}

TEST(NetInterfacesNamespace, LoopbackAloneGivesLocalThenADefaultRouteIsPreferred) {
  auto why = in_fresh_net_namespace([](const std::string& ip) {
    run_ip(ip, {"link", "set", "lo", "up"});
    EXPECT_EQ(net_interfaces_json(list_interfaces()),
              R"([{"name":"local","ip":"127.0.0.1","netmask":"","port":"","kind":"lan"}])");
    EXPECT_EQ(preferred_lan_ip(), "127.0.0.1");

    // A public address only: not private, but it carries the default route.
    run_ip(ip, {"link", "add", "wan0", "type", "veth", "peer", "name", "wan0p"});
    run_ip(ip, {"addr", "add", "203.0.113.5/24", "dev", "wan0"});
    run_ip(ip, {"link", "set", "wan0", "up"});
    run_ip(ip, {"link", "set", "wan0p", "up"});
    run_ip(ip, {"route", "add", "default", "dev", "wan0"});
    EXPECT_EQ(preferred_lan_ip(), "203.0.113.5");
    const auto list = list_interfaces();
    ASSERT_EQ(list.size(), 1u);
    // The name wan0 fits none of the more specific kinds and becomes lan; its public address then
    // gives rank 4 instead of 0.
    EXPECT_EQ(list[0].kind, "lan");
    EXPECT_EQ(interface_rank(list[0]), 4u);
  });
  if (why) GTEST_SKIP() << *why;
}

}  // namespace
}  // namespace orv
