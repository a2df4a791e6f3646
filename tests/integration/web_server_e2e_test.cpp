// The remote web server through the real orvtime-headless: curl as the phone, dig as the
// device looking for the show by mDNS, a listener of the test's own holding a port. These run
// only in the test network namespace (scripts/test.sh makes it): the server listens on every
// interface and the responder multicasts, which must never reach a real network.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.h"
#include "headless.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using namespace std::chrono_literals;

// The namespace of scripts/test.sh: its private LAN address is present.
bool web_in_test_namespace() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text,
                sizeof text);
    if (std::string(text) == "10.77.0.1") found = true;
  }
  ::freeifaddrs(list);
  return found;
}

#define WEB_REQUIRE_TEST_NAMESPACE()                                                          \
  if (!web_in_test_namespace())                                                               \
  GTEST_SKIP() << "needs the test network namespace with lan0 at 10.77.0.1 (scripts/test.sh " \
                  "makes it): the web server listens on every interface and mDNS multicasts"

// A TCP listener of the test's own on 0.0.0.0; port 0 takes a free one.
class WebHeldPort {
 public:
  explicit WebHeldPort(uint16_t port = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  ~WebHeldPort() { release(); }
  WebHeldPort(const WebHeldPort&) = delete;
  WebHeldPort& operator=(const WebHeldPort&) = delete;
  uint16_t port() const { return port_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A port no one listens on right now (five digits: the system's ephemeral range).
uint16_t web_free_port() {
  WebHeldPort held;
  return held.port();
}

// Runs a program and returns its standard output.
std::string web_run(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char chunk[65536];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(spawned, 0) << argv[0] << " could not be started";
  return text;
}

// The status line and body of a request made with curl (`more` before the URL).
std::string web_curl(uint16_t port, const std::string& target, std::vector<std::string> more = {}) {
  // A generous limit: a loaded machine may take seconds to start curl and answer it.
  std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "30"};
  argv.insert(argv.end(), more.begin(), more.end());
  argv.push_back("http://127.0.0.1:" + std::to_string(port) + target);
  return web_run(std::move(argv));
}

std::string web_dig(const std::string& name, const std::string& type) {
  return web_run({"dig", "@127.0.0.1", "-p", "5353", name, type, "+short", "+time=1", "+tries=1"});
}

// Asks until `done` holds for the answer or the time is up (generous: a loaded machine may
// take seconds to start dig and the responder to answer it); the last answer.
template <class Done>
std::string web_dig_until(const std::string& name, const std::string& type, Done done,
                          std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string answer;
  do {
    answer = web_dig(name, type);
    if (done(answer)) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return answer;
}

// The token the served page carries.
std::string web_page_token(uint16_t port) {
  const std::string page = web_curl(port, "/");
  std::smatch found;
  if (!std::regex_search(page, found,
                         std::regex(R"re(<meta name="orv-token" content="([0-9a-f]+)">)re"))) {
    return {};
  }
  return found[1];
}

// A TCP connection of the test's own to 127.0.0.1:`port`, from the loopback address `from`.
class WebRawClient {
 public:
  WebRawClient(uint16_t port, const char* from = "127.0.0.1")
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~WebRawClient() { ::close(fd_); }
  WebRawClient(const WebRawClient&) = delete;
  WebRawClient& operator=(const WebRawClient&) = delete;

  bool connected() const { return connected_; }
  // False once the server has closed or reset the connection.
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Everything the server sends until it closes, or until `limit` passes.
  std::string read_to_close(std::chrono::milliseconds limit = 5s) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }
  // What has arrived so far, without waiting.
  std::string read_available() {
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) {
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }
  // Whether the server has closed the connection (what it sent before is read away).
  bool closed_by_server() {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The resident memory of a process, in KiB.
long web_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

Json web_start(Headless& app, int id, uint16_t port) {
  return app.call(id, "web_start", {{"port", port}});
}

std::string web_address(uint16_t port) {
  return "http://10.77.0.1:" + std::to_string(port);
}

// Starts the remote on a free port and returns it (0 when it could not). A port found free may
// be taken by another test running beside this one before the program binds it: then another.
uint16_t web_start_on_free_port(Headless& app, int id) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t port = web_free_port();
    const Json reply = web_start(app, id, port);
    if (reply.value("ok", "") == web_address(port)) return port;
    if (reply.value("err", "").find("could not start web server") == std::string::npos) {
      ADD_FAILURE() << "web_start: " << reply.dump();
      return 0;
    }
  }
  ADD_FAILURE() << "no free port took the remote in 5 tries";
  return 0;
}

TEST(WebServerE2e, CmdByPostAndHeadDeliversEachActionInOrder) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t port = web_start_on_free_port(app, 1);
  ASSERT_NE(port, 0);

  const std::string token = web_page_token(port);
  ASSERT_EQ(token.size(), 32u);
  const std::vector<std::string> with_token = {"-H", "X-Orv-Token: " + token};
  for (const char* method : {"-XPOST", "-I"}) {
    SCOPED_TRACE(method);
    std::vector<std::string> more = with_token;
    more.push_back(method);
    const std::string reply = web_curl(port, "/cmd?action=sel%3A3&action=play", more);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    const Json first = app.next_where([](const Json& l) { return is_event(l, "web-remote-cmd"); });
    const Json second = app.next_where([](const Json& l) { return is_event(l, "web-remote-cmd"); });
    EXPECT_EQ(first.value("payload", ""), "sel:3");
    EXPECT_EQ(second.value("payload", ""), "play");
  }

  // Without the page's token, from a page of another site, or by a name that is not this
  // machine's, "/cmd" is refused and drives nothing; the next request of the page is the next
  // event.
  const std::string refusals[][4] = {
      {"-H", "X-Orv-Token: 0", "-H", "Origin: http://127.0.0.1"},
      {"-H", "X-Orv-Token: " + token, "-H", "Origin: http://evil.example"},
      {"-H", "X-Orv-Token: " + token, "-H", "Host: evil.example"},
  };
  for (const auto& refusal : refusals) {
    const std::string reply =
        web_curl(port, "/cmd?action=stop", std::vector<std::string>(refusal, refusal + 4));
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << reply;
  }
  EXPECT_TRUE(web_curl(port, "/state", {"-H", "Host: evil.example"}).starts_with("HTTP/1.1 403"));
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  web_curl(port, "/cmd?action=pause",
           {"-H", "X-Orv-Token: " + token, "-H", "Origin: " + own, "-H", "Referer: " + own + "/"});
  const Json next = app.next_where([](const Json& l) { return is_event(l, "web-remote-cmd"); });
  EXPECT_EQ(next.value("payload", ""), "pause");

  // The page's own requests are counted as one phone, not favicon fetches.
  const std::string page = web_curl(port, "/", {"-A", "Mozilla/5.0 (iPhone)"});
  EXPECT_NE(page.find("Cache-Control: no-store"), std::string::npos) << page.substr(0, 400);
  const std::string font = web_curl(port, "/font/montserrat-latin.woff2", {"-I"});
  EXPECT_NE(font.find("Content-Length: 37956"), std::string::npos) << font;
  EXPECT_NE(font.find("Cache-Control: public, max-age=86400"), std::string::npos) << font;
  const std::string script = web_curl(port, "/win/Orvalis-Resolume-Firewall.bat", {"-I"});
  EXPECT_NE(
      script.find("Content-Disposition: attachment; filename=\"Orvalis-Resolume-Firewall.bat\""),
      std::string::npos)
      << script;
  EXPECT_EQ(app.call(2, "web_stop")["ok"], nullptr);
}

// One connection sending "GET /tc" and then header lines without end took the program from 55
// to 682 MB: the whole head is bounded (16 KiB), answered 431 and closed; eight such clients at
// once leave the memory where it was.
TEST(WebServerRegression, EndlessHeaderLinesAreCutAtTheHeadLimit) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t port = web_start_on_free_port(app, 1);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(web_curl(port, "/tc").starts_with("HTTP/1.1 200"));
  const long before = web_rss_kib(app.pid());
  const std::string line = "X-Pad: " + std::string(4000, 'a') + "\r\n";
  std::vector<std::unique_ptr<WebRawClient>> clients;
  for (int i = 0; i < 8; ++i) {
    auto client = std::make_unique<WebRawClient>(port);
    ASSERT_TRUE(client->connected());
    client->send("GET /tc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    clients.push_back(std::move(client));
  }
  for (auto& client : clients) {
    // Sent until the server answers or stops taking them; before, it took them all.
    size_t sent = 0;
    std::string reply;
    while (sent < (size_t{64} << 20) && reply.find("\r\n\r\n") == std::string::npos &&
           client->send(line)) {
      sent += line.size();
      if (sent % (64 * line.size()) == 0) reply += client->read_available();
    }
    reply += client->read_to_close(1s);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 431")) << sent << " " << reply.substr(0, 80);
  }
  EXPECT_LT(web_rss_kib(app.pid()) - before, 32 * 1024);
  EXPECT_TRUE(web_curl(port, "/tc").starts_with("HTTP/1.1 200"));
}

// 300 connections dripping one header line every 2 s held all 128 connection slots, and a normal
// "GET /tc" was closed unanswered: one client address holds at most its share of the slots, and
// each head must be whole within 10 s.
TEST(WebServerRegression, DrippingClientsCannotLockTheRemoteOut) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t port = web_start_on_free_port(app, 1);
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<WebRawClient>> drippers;
  for (int i = 0; i < 300; ++i) {
    auto dripper = std::make_unique<WebRawClient>(port, "127.0.0.2");
    if (!dripper->connected()) continue;
    dripper->send("GET /tc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    drippers.push_back(std::move(dripper));
  }
  ASSERT_GT(drippers.size(), 200u);
  const auto start = std::chrono::steady_clock::now();
  int answered = 0;
  for (int i = 0; i < 15; ++i) {
    for (auto& dripper : drippers) dripper->send("X-Drip: 1\r\n");
    if (web_curl(port, "/tc").starts_with("HTTP/1.1 200")) ++answered;
  }
  EXPECT_EQ(answered, 15);
  // Every dripper is let go: at once beyond its address's share, within the head's 10 s else.
  bool all_closed = false;
  while (!all_closed && std::chrono::steady_clock::now() - start < 30s) {
    std::this_thread::sleep_for(500ms);
    all_closed = true;
    for (auto& dripper : drippers) {
      dripper->send("X-Drip: 1\r\n");
      if (!dripper->closed_by_server()) all_closed = false;
    }
  }
  EXPECT_TRUE(all_closed);
}

// 10 addresses dripping 16 connections each (each address within its share) held all 128 slots,
// and a normal "GET /tc" was answered 1 of 15: with every slot taken, the connection whose head
// has waited longest gives its slot up to the newcomer.
TEST(WebServerRegression, DrippingClientsFromManyAddressesCannotLockTheRemoteOut) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t port = web_start_on_free_port(app, 1);
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<WebRawClient>> drippers;
  for (int address = 2; address < 14; ++address) {
    const std::string from = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 16; ++i) {
      auto dripper = std::make_unique<WebRawClient>(port, from.c_str());
      if (!dripper->connected()) continue;
      dripper->send("GET /tc HTTP/1.1\r\nHost: 127.0.0.1\r\n");
      drippers.push_back(std::move(dripper));
    }
  }
  ASSERT_GT(drippers.size(), 128u);
  int answered = 0;
  for (int i = 0; i < 15; ++i) {
    for (auto& dripper : drippers) dripper->send("X-Drip: 1\r\n");
    if (web_curl(port, "/tc").starts_with("HTTP/1.1 200")) ++answered;
  }
  EXPECT_EQ(answered, 15);
}

// A method outside the HTTP library's list, or a target with a second "?", got the library's 400:
// every request is routed by its target, and a query runs to the next "?".
TEST(WebServerRegression, MethodsAndTargetsTheLibraryRefusedAreRouted) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t port = web_start_on_free_port(app, 1);
  ASSERT_NE(port, 0);
  const std::string token = web_page_token(port);
  ASSERT_FALSE(token.empty());
  const struct {
    const char* line;
    const char* action;  // delivered, or nothing
    const char* body;    // the start of the body
  } cases[] = {
      {"BREW /cmd?action=play HTTP/1.1", "play", "ok"},
      {"GET /cmd?action=stop?action=pause HTTP/1.1", "stop", "ok"},
      {"PROPFIND /tc?a?b HTTP/1.1", nullptr, R"({"tc":")"},
      {"M-SEARCH /clock?x=1?y=2 HTTP/1.1", nullptr, R"({"frame":)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WebRawClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(std::string(c.line) + "\r\nHost: 127.0.0.1\r\nX-Orv-Token: " + token +
                "\r\nConnection: close\r\n\r\n");
    const std::string reply = client.read_to_close();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 200);
    const size_t body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(reply.substr(body + 4).starts_with(c.body)) << reply.substr(body + 4, 40);
    if (c.action) {
      const Json event =
          app.next_where([](const Json& l) { return is_event(l, "web-remote-cmd"); });
      EXPECT_EQ(event.value("payload", ""), c.action);
    }
  }
}

TEST(WebServerE2e, TakenPortRejectsAfterTheRetriesWhileTheRunningServerServes) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t running = web_start_on_free_port(app, 1);
  ASSERT_NE(running, 0);

  WebHeldPort held;
  const auto before = std::chrono::steady_clock::now();
  const Json refused = web_start(app, 2, held.port());
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(refused.value("err", ""), "could not start web server on port " +
                                          std::to_string(held.port()) + ": Address already in use");
  EXPECT_GE(took, 800ms);
  EXPECT_TRUE(web_curl(running, "/clock").starts_with("HTTP/1.1 200"));

  // Port 0 changes nothing either.
  EXPECT_EQ(web_start(app, 3, 0).value("err", ""), "port 0 is not valid");
  // The running port again: the same address at once.
  EXPECT_EQ(web_start(app, 4, running).value("ok", ""), web_address(running));

  // Stopped and started again at once on the same port: the retries outlast the old thread.
  EXPECT_EQ(app.call(5, "web_stop")["ok"], nullptr);
  EXPECT_EQ(web_start(app, 6, running).value("ok", ""), web_address(running));
  EXPECT_TRUE(web_curl(running, "/tc").starts_with("HTTP/1.1 200"));
  EXPECT_EQ(app.call(7, "web_stop")["ok"], nullptr);
  EXPECT_EQ(app.call(8, "web_stop")["ok"], nullptr);
}

// "web-remote-" and a five-digit port is 16 bytes, one over what Linux keeps of a thread name:
// the name is shortened and the server starts.
TEST(WebServerRegression, FiveDigitPortThreadNameIsShortenedNotRefused) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t port = web_free_port();
  ASSERT_GE(port, 10000);
  ASSERT_EQ(web_start(app, 1, port).value("ok", ""), web_address(port));
  // The thread names itself once it runs, which on a loaded machine can be after the start's
  // reply: the name is looked for until it shows.
  const std::filesystem::path tasks = "/proc/" + std::to_string(app.pid()) + "/task";
  EXPECT_TRUE(orv::test::eventually(
      [&] {
        std::error_code gone;
        for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
          std::ifstream comm(task.path() / "comm");
          std::string name;
          std::getline(comm, name);
          if (name == "web-remote" + std::to_string(port)) return true;
        }
        return false;
      },
      10s));
  EXPECT_TRUE(web_curl(port, "/state").starts_with("HTTP/1.1 200"));
}

TEST(WebServerE2e, MdnsAdvertisesThePortMovesWithItAndEndsWithTheServer) {
  WEB_REQUIRE_TEST_NAMESPACE();
  Headless app;
  const uint16_t first = web_start_on_free_port(app, 1);
  ASSERT_NE(first, 0);
  const std::string instance = "Orvalis._http._tcp.local";
  const auto srv_port = [](uint16_t port) {
    return [port](const std::string& answer) {
      return answer.find(" " + std::to_string(port) + " Orvalis") != std::string::npos;
    };
  };
  std::string srv = web_dig_until(instance, "SRV", srv_port(first));
  EXPECT_TRUE(srv_port(first)(srv)) << srv;
  EXPECT_TRUE(std::regex_search(srv, std::regex("^0 0 [0-9]+ Orvalis-[A-Za-z0-9-]+\\.local\\.")))
      << srv;
  const std::string txt =
      web_dig_until(instance, "TXT", [](const std::string& a) { return a.starts_with("\""); });
  EXPECT_EQ(txt, "\"path=/\"\n");
  const std::string ptr = web_dig_until(
      "_http._tcp.local", "PTR", [](const std::string& a) { return a.starts_with("Orvalis"); });
  EXPECT_EQ(ptr, "Orvalis._http._tcp.local.\n");

  const uint16_t second = web_start_on_free_port(app, 2);
  ASSERT_NE(second, 0);
  srv = web_dig_until(instance, "SRV", srv_port(second));
  EXPECT_TRUE(srv_port(second)(srv)) << srv;

  EXPECT_EQ(app.call(3, "web_stop")["ok"], nullptr);
  // No record of ours is left. Other tests running beside this one in the same namespace may
  // advertise servers of their own under the same name, so only our two ports tell ours apart.
  const auto unanswered = [&](const std::string& a) {
    return !srv_port(first)(a) && !srv_port(second)(a);
  };
  srv = web_dig_until(instance, "SRV", unanswered);
  EXPECT_TRUE(unanswered(srv)) << srv;
}

// Loopback alone, without multicast: the responder cannot start, the server serves
// unadvertised, and the start still answers, while its input is open, instead of waiting for
// the responder for ever. The input stays open until the answer is read, up to 30 s; the
// bound on the time is generous, as a loaded machine may take seconds to start the host.
TEST(WebServerE2e, WithoutMulticastTheStartStillRepliesInTime) {
  WEB_REQUIRE_TEST_NAMESPACE();
  const std::string script =
      "ip link set lo up || exit 3; export HOME=$(mktemp -d) XDG_DATA_HOME=$HOME TMPDIR=$HOME; "
      "start=$(date +%s%N); "
      "{ echo '{\"id\":1,\"cmd\":\"web_start\",\"args\":{\"port\":8080}}'; i=0; "
      "while [ ! -e \"$HOME/answered\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done; } "
      "| \"$0\" 2>/dev/null | { read -r line; end=$(date +%s%N); touch \"$HOME/answered\"; "
      "echo \"$line\"; echo $(( (end - start) / 1000000 )); }";
  const std::string out = web_run({"unshare", "-n", "sh", "-c", script, ORV_HEADLESS_PATH});
  const size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  EXPECT_EQ(Json::parse(out.substr(0, nl)).value("ok", ""), "http://127.0.0.1:8080");
  EXPECT_LT(std::stoi(out.substr(nl + 1)), 20000) << out;
}

}  // namespace
