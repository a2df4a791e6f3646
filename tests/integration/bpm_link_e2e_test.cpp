// The BPM link through the real orvtime-headless: a stand-in BPM program speaks the datagrams
// over loopback (hello, welcome, clock frames, presses, a second program), and curl speaks to
// the link's HTTP server (the checks, the routes, the busy answer, the port it binds).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "headless.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using namespace std::chrono_literals;

sockaddr_in bpm_e2e_loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

uint16_t bpm_e2e_port_of(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

// A UDP port no one holds right now, for the link to bind.
uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = bpm_e2e_loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const uint16_t port = bpm_e2e_port_of(fd);
  ::close(fd);
  return port;
}

// A stand-in BPM program on 127.0.0.1.
class BpmProgram {
 public:
  BpmProgram(uint16_t link_port, std::string app)
      : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
        link_port_(link_port),
        app_(std::move(app)) {
    sockaddr_in addr = bpm_e2e_loopback(0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~BpmProgram() { ::close(fd_); }
  BpmProgram(const BpmProgram&) = delete;
  BpmProgram& operator=(const BpmProgram&) = delete;

  void send(const std::string& text) {
    const sockaddr_in to = bpm_e2e_loopback(link_port_);
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void hello() { send(Json{{"t", "hello"}, {"app", app_}, {"ver", "9.9"}}.dump()); }

  std::optional<std::string> receive(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    std::string buffer(65536, '\0');
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }
  // The next datagram whose "t" is `kind`, skipping others.
  std::optional<std::string> receive_kind(std::string_view kind, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto text = receive(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!text) break;
      if (Json::parse(*text).value("t", "") == kind) return text;
    }
    return std::nullopt;
  }
  // Says hello until the link, which may still be starting, answers.
  std::optional<std::string> link_up() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      hello();
      if (auto welcome = receive_kind("welcome", 100ms)) return welcome;
    }
    return std::nullopt;
  }
  void drain() {
    while (receive(0ms)) {
    }
  }

 private:
  int fd_;
  uint16_t link_port_;
  std::string app_;
};

uint16_t welcome_http_port(const std::string& welcome) {
  return Json::parse(welcome)["http"].get<uint16_t>();
}

struct HttpReply {
  int status = 0;
  std::string headers;
  std::string body;
};

// curl as the HTTP client: `args` after the usual options, then the URL.
HttpReply run_curl(std::vector<std::string> args) {
  std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "5"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char chunk[65536];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(spawned, 0) << "curl could not be started";

  // An interim "100 Continue" before the reply proper is skipped.
  while (text.starts_with("HTTP/1.1 1") && text.find("\r\n\r\n") != std::string::npos) {
    text.erase(0, text.find("\r\n\r\n") + 4);
  }
  HttpReply reply;
  const size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  reply.headers = text.substr(0, head_end);
  reply.body = text.substr(head_end + 4);
  std::smatch status;
  if (std::regex_search(reply.headers, status, std::regex("^HTTP/1\\.1 (\\d{3})"))) {
    reply.status = std::stoi(status[1]);
  }
  return reply;
}

std::string bpm_url(uint16_t port, const std::string& target) {
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

// A request as the BPM program makes it.
HttpReply bpm_get(uint16_t port, const std::string& target, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"-H", "X-OrvBPM: 1"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(bpm_url(port, target));
  return run_curl(std::move(args));
}

std::optional<std::string> header_value(const HttpReply& reply, const std::string& name) {
  std::smatch value;
  if (std::regex_search(reply.headers, value,
                        std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase))) {
    return value[1].str();
  }
  return std::nullopt;
}

Headless bpm_headless(uint16_t udp_port, const std::string& http_port) {
  return Headless(std::vector<std::string>{},
                  {"ORVA_BPM_PORT=" + std::to_string(udp_port), "ORVA_BPM_HTTP=" + http_port});
}

// Stores `bytes` in the audio store through the upload commands; its audio id.
std::string upload_audio(Headless& h, int& id, const std::string& mime, const std::string& bytes) {
  Json begun = h.call(id++, "audio_begin", {{"mime", mime}, {"size", bytes.size()}});
  const std::string upload = begun["ok"];
  constexpr size_t kSlice = 1 << 20;
  for (size_t at = 0; at < bytes.size(); at += kSlice, ++id) {
    h.send({{"id", id},
            {"cmd", "audio_chunk"},
            {"body_b64", orv::base64_encode(std::string_view(bytes).substr(at, kSlice))},
            {"headers", {{"x-upload", upload}}}});
    EXPECT_TRUE(h.reply(id).contains("ok"));
  }
  Json ended = h.call(id++, "audio_end", {{"upload", upload}, {"size", bytes.size()}});
  return ended["ok"];
}

TEST(BpmLinkE2e, ProgramIsWelcomedGetsClockFramesAndItsPressesBecomeMidi) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram program(udp_port, "OrvBPM Test");

  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  // Members in byte order; `http` is the port the server bound, not the 0 it was asked for.
  std::smatch members;
  ASSERT_TRUE(std::regex_match(
      *welcome, members,
      std::regex(R"(\{"app":"Orvalis","http":(\d+),"sv":0,"t":"welcome","ver":"3\.1\.1"\})")))
      << *welcome;
  EXPECT_NE(welcome_http_port(*welcome), 0);
  EXPECT_EQ(bpm_get(welcome_http_port(*welcome), "/ping").body, "Orvalis 3.1.1");
  // The first frame follows the welcome in the same turn of the link.
  const auto first = program.receive(50ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(Json::parse(*first)["seq"], 1);
  Json linked = h.next_where([](const Json& l) { return is_event(l, "bpm-link"); });
  EXPECT_EQ(linked["payload"],
            Json::parse(R"({"connected":true,"app":"OrvBPM Test","ver":"9.9","presses":0})"));

  // Frames 100 ms apart while the clock stands, 10 ms while it runs, by their own `ms`.
  auto frame_steps = [&](bool running, int count) {
    std::vector<double> steps;
    std::optional<double> previous;
    while (static_cast<int>(steps.size()) < count) {
      const auto frame = program.receive_kind("clk", 500ms);
      if (!frame) break;
      const Json clk = Json::parse(*frame);
      if (clk["run"] != running) continue;
      if (previous) steps.push_back(clk["ms"].get<double>() - *previous);
      previous = clk["ms"].get<double>();
    }
    return steps;
  };
  program.drain();
  for (double step : frame_steps(false, 4)) EXPECT_GE(step, 100.0);
  program.hello();
  ASSERT_TRUE(h.call(1, "tc_start").contains("ok"));
  const auto running_steps = frame_steps(true, 30);
  EXPECT_EQ(running_steps.size(), 30u);
  for (double step : running_steps) EXPECT_GE(step, 10.0);
  EXPECT_TRUE(h.call(2, "tc_stop").contains("ok"));

  struct Press {
    const char* datagram;
    const char* kind;
    int ch, num, val;
  };
  const Press presses[] = {
      {R"({"t":"press","k":"on"})", "on", 16, 36, 127},                   // 9F 24 7F
      {R"({"t":"press","k":"on","ch":1,"n":60,"v":0})", "on", 1, 60, 1},  // 90 3C 01
      {R"({"t":"press","k":"off","ch":2,"n":61,"v":99})", "off", 2, 61, 0},
      {R"({"t":"press","k":"cc","ch":20,"n":200,"v":300})", "cc", 16, 127, 127},
      {R"({"t":"press","k":"on","ch":2.0,"n":5})", "on", 16, 5, 127},
  };
  program.hello();
  for (const Press& p : presses) {
    program.send(p.datagram);
    Json midi = h.next_where([](const Json& l) { return is_event(l, "midi-in"); }, 2s);
    ASSERT_TRUE(midi.is_object()) << p.datagram;
    const Json& payload = midi["payload"];
    EXPECT_EQ(payload["port"], "OrvBPM") << p.datagram;
    EXPECT_EQ(payload["kind"], p.kind) << p.datagram;
    EXPECT_EQ(payload["ch"], p.ch) << p.datagram;
    EXPECT_EQ(payload["num"], p.num) << p.datagram;
    EXPECT_EQ(payload["val"], p.val) << p.datagram;
  }
  EXPECT_EQ(h.call(3, "bpm_link_linked")["ok"],
            Json::parse(R"({"app":"OrvBPM Test","connected":true,"presses":5,"ver":"9.9"})"));
}

TEST(BpmLinkE2e, SecondProgramIsIgnoredUntilTheFirstIsSilentForTwoAndAHalfSeconds) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram first(udp_port, "First");
  BpmProgram second(udp_port, "Second");
  ASSERT_TRUE(first.link_up());

  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(900ms);
    first.hello();
    second.hello();
    EXPECT_FALSE(second.receive(300ms)) << "the second program was answered";
  }
  EXPECT_EQ(h.call(1, "bpm_link_linked")["ok"]["app"], "First");

  // The first falls silent; 2.5 s after its last hello the second takes the link.
  std::this_thread::sleep_for(2600ms);
  second.hello();
  EXPECT_TRUE(second.receive_kind("welcome", 1s));
  Json taken = h.next_where(
      [](const Json& l) { return is_event(l, "bpm-link") && l["payload"]["app"] == "Second"; });
  EXPECT_EQ(taken["payload"]["connected"], true);
}

TEST(BpmLinkE2e, HttpServerChecksTheCallerAndServesItsRoutes) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram program(udp_port, "OrvBPM");
  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  const uint16_t port = welcome_http_port(*welcome);
  const std::string at = ":" + std::to_string(port);

  struct Check {
    std::vector<std::string> headers;
    int status;
  };
  const Check checks[] = {
      {{"-H", "X-OrvBPM: 1", "-H", "Host: 127.0.0.1" + at}, 200},
      {{"-H", "Host: 127.0.0.1" + at}, 403},
      {{"-H", "X-OrvBPM: 1", "-H", "Host: LOCALHOST" + at}, 200},
      {{"-H", "X-OrvBPM: 1", "-H", "Host: 10.77.0.1" + at}, 403},
      {{"-H", "X-OrvBPM: 1", "-H", "Host: [::1]" + at}, 200},
      {{"-H", "X-OrvBPM: 1", "-H", "Host: [::1]"}, 403},
  };
  for (const Check& c : checks) {
    std::vector<std::string> args = c.headers;
    args.push_back(bpm_url(port, "/ping"));
    const HttpReply reply = run_curl(args);
    EXPECT_EQ(reply.status, c.status) << c.headers.back();
    EXPECT_EQ(reply.body, c.status == 200 ? "Orvalis 3.1.1" : "forbidden") << c.headers.back();
  }

  HttpReply state = bpm_get(port, "/state");
  EXPECT_EQ(state.body, "{}");
  EXPECT_EQ(header_value(state, "X-SV"), "0");
  EXPECT_EQ(header_value(state, "Content-Type"), "application/json");
  int id = 1;
  h.call(id++, "bpm_link_state", {{"json", R"({"playingFolderId":"f1"})"}});
  h.call(id++, "bpm_link_state", {{"json", R"({"playingFolderId":"f2"})"}});
  state = bpm_get(port, "/state?after=2");
  EXPECT_EQ(state.body, R"({"playingFolderId":"f2"})");
  EXPECT_EQ(header_value(state, "X-SV"), "2");

  std::string song(300000, '\0');
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>(i * 7 + i / 251);
  const std::string audio_id = upload_audio(h, id, "audio/wav", song);
  const HttpReply audio = bpm_get(port, "/audio/" + audio_id + "?x");
  EXPECT_EQ(audio.status, 200);
  EXPECT_EQ(header_value(audio, "Content-Type"), "audio/wav");
  EXPECT_TRUE(audio.body == song) << audio.body.size() << " bytes";
  EXPECT_EQ(bpm_get(port, "/audio/").body, "no such audio");
  EXPECT_EQ(bpm_get(port, "/audio/z999").status, 404);

  auto post_pads = [&](const std::string& body) {
    return bpm_get(port, "/pads", {"--data-binary", body});
  };
  EXPECT_EQ(post_pads("[]").body, "ok");
  EXPECT_EQ(h.next_where([](const Json& l) { return is_event(l, "bpm-pads"); })["payload"],
            Json::array());
  const HttpReply refused = post_pads("{");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "bad json");
  // The next "bpm-pads" is the next good body's: the refused one emitted nothing.
  EXPECT_EQ(post_pads(R"( {"sync":true,"pads":[{"n":1}]} )").body, "ok");
  EXPECT_EQ(h.next_where([](const Json& l) { return is_event(l, "bpm-pads"); })["payload"],
            Json::parse(R"({"pads":[{"n":1}],"sync":true})"));
  const HttpReply get_pads = bpm_get(port, "/pads");
  EXPECT_EQ(get_pads.status, 404);
  EXPECT_EQ(get_pads.body, "not found");
  // Routes compare the target as it was sent, never a decoded form of it.
  EXPECT_EQ(bpm_get(port, "/pin%67").status, 404);
}

// Sends `request` byte for byte on a connection of its own; the reply until the server closes.
std::string bpm_raw_exchange(uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = bpm_e2e_loopback(port);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char chunk[4096];
    pollfd p{fd, POLLIN, 0};
    for (ssize_t n = 1; n > 0 && ::poll(&p, 1, 5000) > 0;) {
      n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) reply.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

TEST(BpmLinkE2e, EmptyOrvBpmOrHostHeaderStillCountsForTheChecks) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram program(udp_port, "OrvBPM");
  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  const uint16_t port = welcome_http_port(*welcome);

  // The HTTP library drops a header whose value is empty: X-OrvBPM is there all the same, and an
  // empty Host names none of the allowed machines.
  struct Case {
    const char* headers;
    const char* status_line;
  };
  const Case cases[] = {
      {"Host: 127.0.0.1\r\nX-OrvBPM:\r\n", "HTTP/1.1 200 "},
      {"x-orvbpm: \t\r\n", "HTTP/1.1 200 "},
      {"Host:\r\nX-OrvBPM: 1\r\n", "HTTP/1.1 403 "},
      {"Host: localhost\r\nHOST:  \r\nX-OrvBPM: 1\r\n", "HTTP/1.1 403 "},
      {"Host: 127.0.0.1\r\nX-OrvBPMs:\r\n", "HTTP/1.1 403 "},
  };
  for (const Case& c : cases) {
    const std::string reply =
        bpm_raw_exchange(port, std::string("GET /ping HTTP/1.1\r\n") + c.headers + "\r\n");
    EXPECT_TRUE(reply.starts_with(c.status_line)) << c.headers << reply;
  }
}

// A pad list body from a file, for bodies too large for a command line.
HttpReply post_pads_file(uint16_t port, const std::string& body) {
  orv::test::TempDir dir("orv-bpm-pads");
  const auto file = dir.path() / "body";
  orv::test::write_file(file, body);
  return bpm_get(port, "/pads", {"--data-binary", "@" + file.string()});
}

TEST(BpmLinkE2e, PadListIsReadUpToItsCapAndJudgedAsRead) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram program(udp_port, "OrvBPM");
  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  const uint16_t port = welcome_http_port(*welcome);

  // Past 2,000,000 bytes nothing more is read: what was read decides, and the library's own
  // "payload too large" never answers.
  const HttpReply within = post_pads_file(port, "[]" + std::string(2'500'000, ' '));
  EXPECT_EQ(within.status, 200);
  EXPECT_EQ(within.body, "ok");
  EXPECT_EQ(h.next_where([](const Json& l) { return is_event(l, "bpm-pads"); })["payload"],
            Json::array());
  const HttpReply cut = post_pads_file(port, std::string(1'999'999, ' ') + "[]");
  EXPECT_EQ(cut.status, 400);
  EXPECT_EQ(cut.body, "bad json");
}

TEST(BpmLinkE2e, DeeplyNestedPadListIsRefusedInsteadOfOverflowingTheStack) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram program(udp_port, "OrvBPM");
  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  const uint16_t port = welcome_http_port(*welcome);

  // Valid JSON within the cap whose writing out as an event would recurse a million levels.
  const HttpReply deep =
      post_pads_file(port, std::string(1'000'000, '[') + std::string(1'000'000, ']'));
  EXPECT_EQ(deep.status, 400);
  EXPECT_EQ(deep.body, "bad json");
  EXPECT_EQ(bpm_get(port, "/ping").body, "Orvalis 3.1.1");
}

TEST(BpmLinkE2e, NinthRequestWhileEightSlowDownloadsRunIsBusy) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram program(udp_port, "OrvBPM");
  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  const uint16_t port = welcome_http_port(*welcome);
  int id = 1;
  // Larger than what the kernel buffers for a client that reads nothing.
  const std::string audio_id = upload_audio(h, id, "audio/wav", std::string(12 << 20, 'x'));

  // Eight downloads whose clients take nothing: each holds its request thread.
  std::vector<int> stalled;
  const std::string request =
      "GET /audio/" + audio_id + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-OrvBPM: 1\r\n\r\n";
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to = bpm_e2e_loopback(port);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    stalled.push_back(fd);
  }
  // Each download has begun: its request was read whole, so its slot is not given up.
  for (int fd : stalled) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
  }
  const HttpReply busy = bpm_get(port, "/ping");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, "busy");

  // One download ends; the next request is served.
  ::close(stalled.back());
  stalled.pop_back();
  HttpReply served;
  for (int attempt = 0; attempt < 20 && served.status != 200; ++attempt) {
    std::this_thread::sleep_for(50ms);
    served = bpm_get(port, "/ping");
  }
  EXPECT_EQ(served.status, 200);
  for (int fd : stalled) ::close(fd);
}

// Ten local clients that connected and dripped their request heads held the 8 request threads,
// and the two beyond them each held the accepting thread for a second: the BPM program's own
// requests were answered "busy" or late. The connection whose head has waited longest now gives
// its slot up to the newcomer.
TEST(BpmLinkE2e, SlowLocalClientsNoLongerHoldTheBpmProgramOut) {
  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, "0");
  BpmProgram program(udp_port, "OrvBPM");
  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  const uint16_t port = welcome_http_port(*welcome);
  std::vector<int> slow;
  for (int i = 0; i < 10; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = bpm_e2e_loopback(port);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string part = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(part.size()));
    slow.push_back(fd);
  }
  for (int i = 0; i < 5; ++i) {
    const HttpReply reply = bpm_get(port, "/ping");
    EXPECT_EQ(reply.status, 200) << i << " " << reply.body;
  }
  for (int fd : slow) ::close(fd);
}

TEST(BpmLinkE2e, TakenFirstPortMovesTheServerToTheNext) {
  // A port that another listener holds, with a free neighbour.
  int holder = -1;
  uint16_t taken = 0;
  for (int attempt = 0; attempt < 50 && holder < 0; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = bpm_e2e_loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(fd, 1);
    taken = bpm_e2e_port_of(fd);
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in next = bpm_e2e_loopback(static_cast<uint16_t>(taken + 1));
    const bool next_free =
        taken < UINT16_MAX && ::bind(probe, reinterpret_cast<sockaddr*>(&next), sizeof next) == 0;
    ::close(probe);
    if (next_free) {
      holder = fd;
    } else {
      ::close(fd);
    }
  }
  ASSERT_GE(holder, 0);

  const uint16_t udp_port = free_udp_port();
  Headless h = bpm_headless(udp_port, std::to_string(taken));
  BpmProgram program(udp_port, "OrvBPM");
  const auto welcome = program.link_up();
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome_http_port(*welcome), taken + 1);
  EXPECT_EQ(bpm_get(taken + 1, "/ping").body, "Orvalis 3.1.1");
  ::close(holder);
}

}  // namespace
