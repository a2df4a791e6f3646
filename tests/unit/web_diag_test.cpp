// The Web Remote panel's diagnostics on an injected clock: which clients are listed and how,
// the firewall status cache, the program's path, and the TCP probe of the server's port.
#include "web_server/web_diag.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;

// A fixed instant that stands in for the present. It lies far enough from the clock's epoch that
// every age subtracted below leaves a positive time.
const DiagClock::time_point kDiagNow = DiagClock::time_point(100000s);

// Builds a table entry in which the time matters most; hits and path have defaults for the tests
// that do not look at them.
WebClient seen_at(DiagClock::time_point when, uint64_t hits = 1, std::string path = "/") {
  WebClient client;
  client.device = "android";
  client.hits = hits;
  client.last_seen = when;
  client.path = std::move(path);
  return client;
}

// The limit is exclusive: an age of 1,799,900 ms is listed, one of exactly 1,800 s is not. Ages
// are cut to whole milliseconds, so 1,234,567 µs gives 1234.
TEST(WebDiagClients, ListedWhileSeenWithinHalfAnHour) {
  const WebClientMap table = {
      {"10.77.0.2", seen_at(kDiagNow - 1799900ms, 4, "/state")},
      {"10.77.0.3", seen_at(kDiagNow - 1800s)},
      {"10.77.0.4", seen_at(kDiagNow + 5s)},  // a future instant counts as just now
      {"10.77.0.5", seen_at(kDiagNow - 1234567us)},
  };
  const auto clients = web_clients_status(table, {}, kDiagNow);
  ASSERT_EQ(clients.size(), 3u);
  // The result runs from the most recent to the oldest, so the client 5 s in the future comes
  // first, with its age held at 0.
  EXPECT_EQ(clients[0].ip, "10.77.0.4");
  EXPECT_EQ(clients[0].ago_ms, 0u);
  EXPECT_EQ(clients[1].ip, "10.77.0.5");
  EXPECT_EQ(clients[1].ago_ms, 1234u);
  EXPECT_EQ(clients[2].ip, "10.77.0.2");
  EXPECT_EQ(clients[2].ago_ms, 1799900u);
  EXPECT_EQ(clients[2].hits, 4u);
  EXPECT_EQ(clients[2].path, "/state");
  EXPECT_EQ(clients[2].device, "android");
}

TEST(WebDiagClients, ThirteenGiveTheTwelveMostRecentEqualAgesInTableOrder) {
  WebClientMap table;
  for (int i = 0; i < 13; ++i) {
    table["10.0.0." + std::to_string(10 + i)] = seen_at(kDiagNow - std::chrono::seconds(100 - i));
  }
  // Two more of one age: the table (address) order stays among them.
  table["10.0.1.2"] = seen_at(kDiagNow - 1s);
  table["10.0.1.1"] = seen_at(kDiagNow - 1s);
  const auto clients = web_clients_status(table, {}, kDiagNow);
  ASSERT_EQ(clients.size(), kWebDiagMaxClients);
  EXPECT_EQ(clients[0].ip, "10.0.1.1");
  EXPECT_EQ(clients[1].ip, "10.0.1.2");
  EXPECT_EQ(clients[2].ip, "10.0.0.22");
  EXPECT_EQ(clients[11].ip, "10.0.0.13");  // 10.0.0.10 .. 12, the oldest, are left out
}

TEST(WebDiagClients, LocalMeansLoopbackOrOneOfOurAddresses) {
  const std::vector<NetInterface> own = {{"lan0", "10.77.0.1", "255.255.255.0", "", "ethernet"}};
  const WebClientMap table = {{"127.0.0.1", seen_at(kDiagNow - 1s)},
                              {"::1", seen_at(kDiagNow - 2s)},
                              {"10.77.0.1", seen_at(kDiagNow - 3s)},
                              {"10.77.0.2", seen_at(kDiagNow - 4s)}};
  // The ages of 1 to 4 s fix the order of the result, so the pairs can be compared as one list.
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& c : web_clients_status(table, own, kDiagNow)) seen.emplace_back(c.ip, c.local);
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, bool>>{
                {"127.0.0.1", true}, {"::1", true}, {"10.77.0.1", true}, {"10.77.0.2", false}}));
}

TEST(WebDiagReply, StoppedServerStillListsAddressesAndClients) {
  const std::vector<NetInterface> ifaces = {{"lan0", "10.77.0.1", "255.255.255.0", "", "ethernet"}};
  FirewallStatus firewall;
  firewall.app_path = "/opt/orvalis/orvtime";
  // An empty port means that the server is stopped, which the reply gives as running false and
  // port 0.
  const WebDiag diag =
      diagnose_web(std::nullopt, {{"10.77.0.2", seen_at(kDiagNow - 1500ms, 7, "/")}}, ifaces,
                   ifaces, firewall, kDiagNow);
  // Comparing the whole text also pins the order of the members, and that the unset enabled and
  // block_all are written as null rather than left out.
  EXPECT_EQ(
      web_diag_json(diag),
      R"({"running":false,"port":0,)"
      R"("ifaces":[{"name":"lan0","ip":"10.77.0.1","netmask":"255.255.255.0","port":"","kind":"ethernet"}],)"
      R"("clients":[{"ip":"10.77.0.2","device":"android","agoMs":1500,"hits":7,"path":"/","local":false}],)"
      R"("firewall":{"supported":false,"enabled":null,"blockAll":null,"app":"unknown","appPath":"/opt/orvalis/orvtime"}})");
  const WebDiag running = diagnose_web(uint16_t{8080}, {}, ifaces, ifaces, firewall, kDiagNow);
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.port, 8080);
}

TEST(WebDiagFirewall, StatusIsMadeAtMostOncePerEightSeconds) {
  FirewallCache cache;
  int made = 0;
  // Numbers each status it makes, so the path shows whether the cache called it again or gave back
  // the stored one.
  auto make = [&] {
    FirewallStatus status;
    status.app_path = "made " + std::to_string(++made);
    return status;
  };
  const auto t0 = kDiagNow;
  EXPECT_EQ(cache.get(t0, make).app_path, "made 1");
  EXPECT_EQ(cache.get(t0 + 3s, make).app_path, "made 1");
  EXPECT_EQ(cache.get(t0 + 7999ms, make).app_path, "made 1");
  EXPECT_EQ(cache.get(t0 - 60s, make).app_path, "made 1");  // a clock behind counts as 0 s old
  // The new status restarts the period at t0 + 9 s: at 12 s it is 3 s old and kept, at 17 s
  // exactly 8 s old and made anew.
  EXPECT_EQ(cache.get(t0 + 9s, make).app_path, "made 2");
  EXPECT_EQ(cache.get(t0 + 12s, make).app_path, "made 2");
  EXPECT_EQ(cache.get(t0 + 17s, make).app_path, "made 3");
}

TEST(WebDiagFirewall, UnsupportedWithThisProgramsPathAndFixRefused) {
  const FirewallStatus status = make_firewall_status();
  EXPECT_FALSE(status.supported);
  EXPECT_FALSE(status.enabled.has_value());
  EXPECT_FALSE(status.block_all.has_value());
  EXPECT_EQ(status.app, "unknown");
  // The link names the running test program, so the expected path holds wherever the tests were
  // built.
  EXPECT_EQ(status.app_path, std::filesystem::read_symlink("/proc/self/exe").string());
  const auto fixed = fix_firewall();
  // Stops here if the fix was accepted, since there would be no error to read.
  ASSERT_FALSE(fixed.ok());
  EXPECT_EQ(fixed.error(), "not supported on this system");
}

TEST(WebDiagFirewall, AppPathIsTheNearestAppFolderOrTheProgram) {
  // The innermost folder ending in ".app" wins, so Inner.app is chosen over Outer.app. The ending
  // must match in case and close the path component, which rules out "Show.App", "Show.apps" and
  // "Show.app.bak"; without a match the path comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/orvtime", "/usr/bin/orvtime"},
      {"/Applications/Show.app/Contents/MacOS/show", "/Applications/Show.app"},
      {"/a/Outer.app/Inner.app/Contents/MacOS/x", "/a/Outer.app/Inner.app"},
      {"/a/b.c.app/x", "/a/b.c.app"},
      {"/a/run.app", "/a/run.app"},
      {"/a/.app/Contents/MacOS/x", "/a/.app/Contents/MacOS/x"},  // a bare ".app" is no bundle
      {"/a/Show.App/x", "/a/Show.App/x"},
      {"/a/Show.apps/x", "/a/Show.apps/x"},
      {"/a/Show.app.bak/x", "/a/Show.app.bak/x"},
      {"relative/Show.app/x", "relative/Show.app"},
      {"", ""},
  };
  for (const auto& [exe, expected] : cases) EXPECT_EQ(app_path_for(exe), expected) << exe;
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, written as EF BF BD.
  EXPECT_EQ(app_path_for(std::string("/a/bad\xff/x")), "/a/bad\xEF\xBF\xBD/x");
}

// A TCP listener on 127.0.0.1 only, on a port the system picks.
struct LoopbackListener {
  int fd = -1;
  uint16_t port = 0;
  LoopbackListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind lets the system pick a free one.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // Nobody calls accept: the kernel completes connections into the backlog by itself, which is
    // enough for a probe that just connects.
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    // The port is known only after bind, and getsockname gives it in network byte order.
    port = ntohs(at.sin_port);
  }
  // Frees the port, which the closed-port test relies on.
  ~LoopbackListener() { ::close(fd); }
};

TEST(WebSelftestProbe, NamesTheLanAddressEvenWhenOnlyLoopbackAnswers) {
  LoopbackListener listener;
  const std::string lan = preferred_lan_ip();
  auto probed = probe_web_port(listener.port);
  ASSERT_TRUE(probed.ok()) << probed.error();
  EXPECT_EQ(*probed, "http://" + lan + ":" + std::to_string(listener.port));
}

TEST(WebSelftestProbe, ClosedPortRejectsNamingThePortWithinThreeSeconds) {
  uint16_t closed = 0;
  {
    // The inner scope ends the listener before the probe runs and leaves a port number on which
    // nothing listens.
    LoopbackListener listener;  // a port that was free a moment ago, closed again
    closed = listener.port;
  }
  // Port 0 is no port to connect to, and must give the same message as a closed one.
  for (uint16_t port : {closed, uint16_t{0}}) {
    const auto start = std::chrono::steady_clock::now();
    const auto probed = probe_web_port(port);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(probed.ok());
    EXPECT_EQ(probed.error(),
              "no TCP connection to port " + std::to_string(port) + " (server not listening?)");
    // Allows half a second beyond the three seconds for a slow machine.
    EXPECT_LT(took, 3500ms);
  }
}

}  // namespace
}  // namespace orv
