// The network and diagnostics commands of the Web Remote panel through the real headless host:
// the address list, the preferred address, the diagnostics reply, the refused firewall fix and
// the probe of a port nothing listens on.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "headless.h"

namespace orv::test {
namespace {

// A TCP port that was free a moment ago and has nothing listening on it now.
uint16_t closed_tcp_port() {
  // The port in `at` stays zero, so bind lets the kernel pick an unused one, and getsockname then
  // tells which. The socket never listens, so even before the close a connection to it would be
  // refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t len = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  ::close(fd);
  // The kernel fills the port in network byte order. Nothing reserves it after the close, so
  // callers use it right away.
  return ntohs(at.sin_port);
}

TEST(WebDiagCommands, AddressesDiagnosticsAndTheRefusedFix) {
  Headless h;
  const Json ips = h.call(1, "web_list_ips")["ok"];
  ASSERT_TRUE(ips.is_array());
  ASSERT_FALSE(ips.empty());
  for (const Json& iface : ips) {
    // The size is checked so that a field added to or dropped from an entry fails here. `port` is
    // empty while no server has been started.
    EXPECT_EQ(iface.size(), 5u);
    EXPECT_EQ(iface["port"], "");
  }
  const Json local_ip = h.call(2, "web_local_ip")["ok"];
  ASSERT_TRUE(local_ip.is_string());

  const Json diag = h.call(3, "web_diag")["ok"];
  ASSERT_TRUE(diag.is_object()) << diag;
  EXPECT_EQ(diag["running"], false);
  EXPECT_EQ(diag["port"], 0);
  // The same list in the same order as web_list_ips gave a moment before, so both commands must
  // agree on the interfaces.
  EXPECT_EQ(diag["ifaces"], ips);
  EXPECT_TRUE(diag["clients"].is_array());
  // The whole object is compared, so an extra key fails too. Null stands apart from false: the
  // state is unknown, not off. The path is made canonical because a link in the build path would
  // otherwise differ from the one expected here.
  EXPECT_EQ(diag["firewall"],
            Json({{"supported", false},
                  {"enabled", nullptr},
                  {"blockAll", nullptr},
                  {"app", "unknown"},
                  {"appPath", std::filesystem::canonical(ORV_HEADLESS_PATH).string()}}));

  EXPECT_EQ(h.call(4, "web_fix_firewall"),
            Json({{"id", 4}, {"err", "not supported on this system"}}));
}

TEST(WebDiagCommands, SelftestOnAClosedPortRejectsWithinThreeSeconds) {
  Headless h;
  const uint16_t port = closed_tcp_port();
  const auto start = std::chrono::steady_clock::now();
  const Json reply = h.call(1, "web_selftest", {{"port", port}});
  // The clock starts once the host is constructed, so its start is not counted. The half second
  // above three leaves room for the command's round trip.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3500ms);
  EXPECT_EQ(reply, Json({{"id", 1},
                         {"err", "no TCP connection to port " + std::to_string(port) +
                                     " (server not listening?)"}}));
}

// ------------------------------------------------------------- the help page over the network

// The namespace of scripts/test.sh: its private LAN address is present.
bool diag_in_test_namespace() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // An interface without an address has a null ifa_addr, which must be ruled out before its
    // family is read.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text,
                sizeof text);
    if (std::string(text) == "10.77.0.1") found = true;
  }
  ::freeifaddrs(list);
  return found;
}

std::string diag_program(const std::string& name) {
  // posix_spawn, unlike posix_spawnp, does not search PATH, so diag_spawn needs a full path. A
  // name found in none of these folders comes back bare, is looked up in the working folder, and
  // normally fails the spawn check.
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    if (std::filesystem::exists(dir + name)) return dir + name;
  }
  return name;
}

// `argv` is taken by value because the raw pointers need writable strings that live until the
// spawn returns. The caller must reap the returned child; -1 means there is none.
pid_t diag_spawn(std::vector<std::string> argv, int out_fd = -1) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 1 loses the close-on-exec flag, so the child keeps its output while
  // both original pipe ends close on exec.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << argv[0];
  return spawned == 0 ? pid : -1;
}

// Runs a program to its end; its standard output.
std::string diag_run(std::vector<std::string> argv) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The parent's write end is closed right after the spawn; while it stayed open, the read loop
  // would never see the end of the output.
  const pid_t pid = diag_spawn(std::move(argv), out[1]);
  ::close(out[1]);
  std::string text;
  char chunk[65536];
  // The pipe is drained before the wait: a child with more output than the pipe holds would block
  // on writing and never exit.
  for (ssize_t n; pid > 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // The exit status is dropped, so a failing command shows only through its missing effect or
  // output.
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return text;
}

// A second network namespace, held by a sleeping child, joined to this one by a veth pair:
// 10.78.0.1 here, 10.78.0.2 there. Gone with the child.
class DiagPeerNamespace {
 public:
  DiagPeerNamespace() {
    // unshare replaces itself with sleep, so the pid stays that of the process inside the new
    // namespace. The 60 s end the namespace even if the destructor never runs.
    holder_ = diag_spawn({diag_program("unshare"), "--net", diag_program("sleep"), "60"});
    // Wait until the child has its own namespace.
    const std::string own = std::filesystem::read_symlink("/proc/self/ns/net").string();
    const std::string theirs = "/proc/" + std::to_string(holder_) + "/ns/net";
    // Until unshare has acted, the child's link still names this namespace, and the veth peer
    // would be created here instead. The wait is at most 200 times 10 ms, about 2 s.
    for (int i = 0; i < 200; ++i) {
      std::error_code error;
      const auto ns = std::filesystem::read_symlink(theirs, error);
      if (!error && ns.string() != own) break;
      std::this_thread::sleep_for(10ms);
    }
    const std::string ip = diag_program("ip");
    const std::string pid = std::to_string(holder_);
    // Both ends are made in one step, with ndiag1 placed directly in the child's namespace.
    diag_run({ip, "link", "add", "ndiag0", "type", "veth", "peer", "name", "ndiag1", "netns", pid});
    diag_run({ip, "addr", "add", "10.78.0.1/24", "dev", "ndiag0"});
    diag_run({ip, "link", "set", "ndiag0", "up"});
    for (std::vector<std::string> args :
         {std::vector<std::string>{"addr", "add", "10.78.0.2/24", "dev", "ndiag1"},
          std::vector<std::string>{"link", "set", "ndiag1", "up"},
          std::vector<std::string>{"link", "set", "lo", "up"}}) {
      // Only the network namespace is entered, so the same `ip` binary is reachable. The last
      // round runs "nsenter -t <pid> -n <ip> link set lo up".
      std::vector<std::string> argv = {diag_program("nsenter"), "-t", pid, "-n", ip};
      argv.insert(argv.end(), args.begin(), args.end());
      diag_run(argv);
    }
  }
  ~DiagPeerNamespace() {
    // Deleting one end removes the other as well, and frees the name at once rather than when the
    // kernel tears the namespace down.
    diag_run({diag_program("ip"), "link", "del", "ndiag0"});
    // The guard matters: kill with -1 would signal every process this one may signal.
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
  }
  DiagPeerNamespace(const DiagPeerNamespace&) = delete;
  DiagPeerNamespace& operator=(const DiagPeerNamespace&) = delete;

  // The body of a GET made from the peer.
  std::string get(const std::string& url) {
    return diag_run({diag_program("nsenter"), "-t", std::to_string(holder_), "-n",
                     diag_program("curl"), "-s", "--max-time", "5", url});
  }

 private:
  pid_t holder_ = -1;
};

TEST(WebDiagCommands, HelpPageNoticeHereConfirmationFromAPeer) {
  if (!diag_in_test_namespace()) {
    GTEST_SKIP() << "needs the test network namespace with lan0 at 10.77.0.1 (scripts/test.sh "
                    "makes it): the web server listens on every interface";
  }
  Headless h;
  const uint16_t port = closed_tcp_port();
  const Json started = h.call(1, "web_start", {{"port", port}});
  ASSERT_TRUE(started.contains("ok")) << started;
  const std::string p = std::to_string(port);

  // The Host header carries port 8080 while the server runs on `p`, so the link expected below
  // shows that the page takes its address from the header.
  const std::string here = diag_run({diag_program("curl"), "-s", "--max-time", "5", "-H",
                                     "Host: 10.77.0.1:8080", "http://127.0.0.1:" + p + "/win"});
  EXPECT_NE(here.find("<p class=warn>This page is meant for the Windows PC that runs Resolume: on "
                      "that PC open http://10.77.0.1:8080/win in a browser.</p>"),
            std::string::npos)
      << here;
  EXPECT_EQ(here.find("class=ok"), std::string::npos);

  // Made after the server started: listening on every interface, it also answers on the address
  // added now.
  DiagPeerNamespace peer;
  const std::string there = peer.get("http://10.78.0.1:" + p + "/win");
  EXPECT_NE(there.find("<p class=ok>"), std::string::npos) << there;
  EXPECT_NE(there.find("This computer's IP: <b>10.78.0.2</b>"), std::string::npos);
  EXPECT_NE(there.find("<b>Outgoing Address = 10.78.0.1</b>"), std::string::npos);
  // The peer already has the page open, so it must not be told to open this address again.
  EXPECT_EQ(there.find("10.78.0.1:" + p), std::string::npos);
  EXPECT_EQ(there.find("class=warn"), std::string::npos);

  // The diagnostics list both browsers: the peer as remote, this machine as local.
  const Json diag = h.call(2, "web_diag")["ok"];
  EXPECT_EQ(diag["running"], true);
  EXPECT_EQ(diag["port"], port);
  // Keyed by address, so repeated entries of one browser fold into one, while an unexpected
  // address still fails the comparison.
  std::map<std::string, bool> local;
  for (const Json& client : diag["clients"]) local[client["ip"]] = client["local"];
  EXPECT_EQ(local, (std::map<std::string, bool>{{"127.0.0.1", true}, {"10.78.0.2", false}}));
  h.call(3, "web_stop");
}

}  // namespace
}  // namespace orv::test
