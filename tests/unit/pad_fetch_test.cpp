// The pad-light link's pad fetch: the pad list read from a reply, and whole fetches from a real
// TCP server on the loopback interface.
#include "pad_link/pad_fetch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/fake/fake_host.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// ------------------------------------------------------------ the pad list

std::string pads_of(int count) {
  // Builds a JSON array of valid pads. The first number of a key stays within 1 to 16 and the
  // second within 0 to 127: i = 300 gives 300 / 128 % 16 + 1 = 3 and 300 % 128 = 44, so "n:3:44".
  // The member "i" tells a test which pads were kept.
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += R"({"key":"n:)" + std::to_string(i / 128 % 16 + 1) + ":" + std::to_string(i % 128) +
           R"(","i":)" + std::to_string(i) + "}";
  }
  return out + "]";
}

// Of the seven entries, four are dropped without failing the reply: a bare string, an object with
// no key, a key whose first number is 0, and a key that is a number.
TEST(PadListReply, KeepsLayoutTextsValidPadsAndTheCounter) {
  auto list = read_pad_list(
      R"({"sv":7,"midiPort":"Orv MIDI Pad","extra":1,
          "layout":{"id":"grid","name":"Main grid","controller":"Pads 64","x":[1]},
          "pads":["n:1:1",{"name":"no key"},{"key":"n:0:1"},{"key":7},
                  {"key":"n:1:36","color":"red","label":{"text":"Kick"}},
                  {"key":"cc:16:127"},{"key":"pb:1:0","z":null}]})");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->sv, 7u);
  EXPECT_EQ(list->pad_count, 3u);
  EXPECT_EQ(list->layout_name, "Main grid");
  EXPECT_EQ(list->layout_controller, "Pads 64");
  // The payload is written anew with its members in alphabetical order. Unknown members of the
  // reply and of the layout are gone, but a kept pad keeps all of its own, even a null one.
  EXPECT_EQ(list->payload_json,
            R"({"layout":{"controller":"Pads 64","id":"grid","name":"Main grid"},)"
            R"("midiPort":"Orv MIDI Pad","pads":[{"color":"red","key":"n:1:36",)"
            R"("label":{"text":"Kick"}},{"key":"cc:16:127"},{"key":"pb:1:0","z":null}],"sv":7})");
}

TEST(PadListReply, KeepsTheFirst600ValidPads) {
  // All 700 are valid, so the cap alone decides: the pads numbered 0 to 599 stay and the rest are
  // dropped without an error.
  auto list = read_pad_list(R"({"pads":)" + pads_of(700) + "}");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->pad_count, 600u);
  auto payload = PadJson::parse(list->payload_json);
  EXPECT_EQ(payload["pads"].size(), 600u);
  EXPECT_EQ(payload["pads"].back()["i"], 599);

  // Invalid entries between them do not count.
  const PadJson pads = PadJson::parse(R"(["x",{"key":"n:1:1"},{},{"key":"n:1:2"}])");
  // The iterator steps over invalid entries by itself and gives nullopt at the end of the array,
  // so a caller that counts its results counts valid pads.
  NextValidPad valid(pads);
  EXPECT_EQ(valid.next(), PadJson::parse(R"({"key":"n:1:1"})"));
  EXPECT_EQ(valid.next(), PadJson::parse(R"({"key":"n:1:2"})"));
  EXPECT_EQ(valid.next(), std::nullopt);
}

TEST(PadListReply, CutsTextsToCharacters) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xE2\x82\xAC";  // €, three bytes each
  auto list = read_pad_list(R"({"pads":[],"midiPort":")" + std::string(130, 'p') +
                            R"(","layout":{"id":")" + std::string(50, 'i') + R"(","name":")" +
                            name + R"(","controller":")" + name + R"("}})");
  ASSERT_TRUE(list);
  // The limit is 80 characters, not bytes: 80 signs of three bytes make 240. A cut at 80 bytes
  // would split the 27th sign and leave invalid UTF-8.
  EXPECT_EQ(list->layout_name, name.substr(0, 240));
  EXPECT_EQ(list->layout_controller, name.substr(0, 240));
  EXPECT_EQ(list->layout_id, std::string(40, 'i'));
  EXPECT_EQ(list->midi_port, std::string(120, 'p'));
}

// A member of the wrong type counts as missing: an array for the layout, a number for a name, a
// negative or fractional sv, a null port. The payload still carries every member, so its readers
// need not test for absence.
TEST(PadListReply, MissingMembersTakeTheirDefaults) {
  for (const char* body : {R"({"pads":[]})", R"({"pads":[],"layout":[],"sv":-1})",
                           R"({"pads":[],"layout":{"name":5},"sv":1.5,"midiPort":null})"}) {
    auto list = read_pad_list(body);
    ASSERT_TRUE(list) << body;
    EXPECT_EQ(list->payload_json,
              R"({"layout":{"controller":"","id":"","name":""},"midiPort":"","pads":[],"sv":0})")
        << body;
  }
}

TEST(PadListReply, RefusesWhatIsNoPadList) {
  // Refused are an empty body, cut-off JSON, a top level that is no object, "pads" that is no
  // array or is spelled with a capital, and a body that opens with a byte order mark.
  for (const char* body :
       {"", "{", "[]", R"({"pads":{}})", R"({"Pads":[]})", "\xEF\xBB\xBF{\"pads\":[]}"}) {
    EXPECT_FALSE(read_pad_list(body)) << body;
  }
  // The brackets balance, so it is the depth that refuses this reply. A lone invalid entry would
  // merely be skipped.
  EXPECT_FALSE(
      read_pad_list(R"({"pads":[)" + std::string(200, '[') + std::string(200, ']') + "]}"));
}

// ------------------------------------------------------------ fetches from a real server

// An HTTP server on 127.0.0.1 that answers every connection with the same pieces, each after
// its pause; it closes the connection after the last piece unless told to hold it open.
class PadHttpStub {
 public:
  // A pause between two pieces makes it likely that the client gets them in separate receives,
  // which is how the tests place the splits.
  struct Piece {
    std::chrono::milliseconds pause;
    std::string bytes;
  };

  explicit PadHttpStub(std::vector<Piece> pieces, bool hold_open = false)
      : pieces_(std::move(pieces)), hold_open_(hold_open) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind takes a free one and getsockname below reads back which. Tests
    // running side by side therefore cannot collide on a port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket and port_ are set. A client may connect before this thread
    // first runs, since the kernel queues connections from listen() on.
    thread_ = std::thread([this] { serve(); });
  }
  ~PadHttpStub() {
    // The order matters: the flag ends the loop, the join waits for it, and only then may the
    // socket that serve() polls be closed.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }

  uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  // Returns a copy made under the lock, because serve() replaces the text from its own thread on
  // every connection.
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  // Serves one connection at a time, so a later client waits until the current one has had all its
  // pieces.
  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The short timeout lets the loop look at stop_ again, where a plain accept would block the
      // destructor's join.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Counted before the request is read, so a connection that sends nothing still shows.
      ++connections_;
      std::string got;
      char buffer[4096];
      // Reads up to the blank line that ends the request head. Closing a socket with unread input
      // can reset the connection and cost the client the reply.
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
      }
      {
        // Stored before the first piece goes out, so a test that has received its reply can
        // already read the request.
        std::lock_guard lock(mutex_);
        request_ = got;
      }
      // MSG_NOSIGNAL matters where the client hangs up early, as at the body limit: without it the
      // failed send would raise SIGPIPE and end the test program.
      for (const Piece& piece : pieces_) {
        std::this_thread::sleep_for(piece.pause);
        (void)::send(fd, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
      }
      while (hold_open_ && !stop_) std::this_thread::sleep_for(10ms);
      ::close(fd);
    }
  }

  std::vector<Piece> pieces_;
  bool hold_open_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// It has no "midiPort", which is why the payloads expected below show an empty one.
const std::string kThreePads = R"({"sv":7,"layout":{"id":"g","name":"Grid","controller":"Pad 8"},)"
                               R"("pads":[{"key":"n:1:36"},{"key":"n:1:37"},{"key":"cc:1:1"}]})";

// Passes an end instant rather than a duration, taken anew at each call.
Result<std::string> fetch_now(uint16_t port) {
  return fetch_pad_body(port, PadClock::now() + kPadFetchTimeout);
}

TEST(PadFetch, ReadsRepliesByLengthByChunksAndToClose) {
  const std::string length_reply =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kThreePads.size()) + "\r\n\r\n" +
      kThreePads;
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  char first_size[16];
  std::snprintf(first_size, sizeof first_size, "%zx", size_t{10});
  // The chunked reply breaks in awkward places: inside the first chunk's ten bytes, then between
  // the CR and LF that end it. Its size line also carries an extension, which must be ignored.
  const std::vector<std::pair<std::string, std::vector<PadHttpStub::Piece>>> servers = {
      {"length", {{0ms, length_reply}}},
      {"chunks split across receives",
       {{0ms, head + first_size + ";ext=1\r\n" + kThreePads.substr(0, 5)},
        {30ms, kThreePads.substr(5, 5) + "\r"},
        {30ms, "\n"},
        {30ms,
         [&] {
           char size[16];
           // The second chunk holds the rest: kThreePads is 123 bytes, so 113 remain and the size
           // reads 71 in hex. The chunk of size zero then ends the body.
           std::snprintf(size, sizeof size, "%zX", kThreePads.size() - 10);
           return std::string(size) + "\r\n" + kThreePads.substr(10) + "\r\n0\r\n\r\n";
         }()}}},
      {"to close",
       {{0ms, "HTTP/1.1 200 OK\r\n\r\n" + kThreePads.substr(0, 20)},
        {30ms, kThreePads.substr(20)}}},
  };
  for (const auto& [name, pieces] : servers) {
    PadHttpStub server(pieces);
    auto body = fetch_now(server.port());
    ASSERT_TRUE(body) << name << ": " << body.error();
    EXPECT_EQ(*body, kThreePads) << name;
    const std::string request = server.request();
    EXPECT_TRUE(request.starts_with("GET /pads HTTP/1.1\r\n")) << request;
    // Searching with the line breaks on both sides matches whole header lines, so a longer name or
    // value does not pass.
    for (const auto& [header, value] : pad_list_request_headers(server.port())) {
      EXPECT_NE(request.find("\r\n" + header + ": " + value + "\r\n"), std::string::npos)
          << name << ": " << header;
    }
  }
  // The headers the pad-light program checks, as it knows them.
  EXPECT_EQ(pad_list_request_headers(47407),
            (std::vector<std::pair<std::string, std::string>>{{"Host", "127.0.0.1:47407"},
                                                              {"X-Orv-Link", "1"},
                                                              {"Accept", "*/*"},
                                                              {"User-Agent", "Orvalis/3.1.1"},
                                                              {"Connection", "close"}}));
}

TEST(PadFetch, FailsOnOtherStatusNoServerAndSilence) {
  PadHttpStub failing({{0ms, "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\n{}"}});
  auto status = fetch_now(failing.port());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "HTTP 500");

  uint16_t closed_port;
  {
    // The stub lives just long enough to name a port. Once it is destroyed nothing listens there,
    // so the connection cannot succeed.
    PadHttpStub gone({});
    closed_port = gone.port();
  }
  EXPECT_FALSE(fetch_now(closed_port));

  // The stub takes the request, sends nothing and keeps the connection open, so the deadline alone
  // can end this fetch.
  PadHttpStub silent({}, /*hold_open=*/true);
  const auto start = PadClock::now();
  auto silence = fetch_now(silent.port());
  const auto waited = PadClock::now() - start;
  ASSERT_FALSE(silence);
  // The lower bound shows that the fetch really waited; the upper one leaves room for a slow
  // machine.
  EXPECT_GE(waited, 1400ms);
  EXPECT_LT(waited, 2500ms);
}

TEST(PadFetch, RefusesABodyPastItsLimit) {
  const std::string too_long = "reply longer than " + std::to_string(kMaxPadBody) + " bytes";
  // The limit is reached in four ways with one error text. "announced" fails on the length header,
  // as no body follows. The two chunks are 2 MiB and 2 MiB plus one byte, 4'194'305 together, so
  // the count must run across chunks. "endless head" never sends the blank line.
  const std::vector<std::pair<const char*, std::string>> replies = {
      {"to close", "HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxPadBody + 1, ' ')},
      {"announced",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxPadBody + 1) + "\r\n\r\n"},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" +
                     std::string(0x200000, 'a') + "\r\n200001\r\n" + std::string(0x200001, 'a') +
                     "\r\n0\r\n\r\n"},
      {"endless head", "HTTP/1.1 200 OK\r\n" + std::string(100'000, 'X')},
  };
  for (const auto& [name, reply] : replies) {
    // Held open so that the limit has to end the fetch, not the server closing the connection.
    PadHttpStub server({{0ms, reply}}, /*hold_open=*/true);
    // Every reply passes the cap long before it ends: a deadline far off keeps a loaded machine,
    // slow to move 4 MiB, from ending the fetch first.
    auto body = fetch_pad_body(server.port(), PadClock::now() + 60s);
    ASSERT_FALSE(body) << name;
    EXPECT_EQ(body.error(), too_long) << name;
  }
}

// A record of its own for each test, its events going to a fake host.
class PadFetchStateTest : public ::testing::Test {
 protected:
  // The record keeps a plain pointer to the fake host. A fetch still running after the test would
  // use both, hence the wait in TearDown.
  void SetUp() override { state.events.store(&events); }
  void TearDown() override {
    // A fetch thread still holds the record: wait for its end.
    for (int i = 0; i < 400 && state.fetch_running.load(); ++i) std::this_thread::sleep_for(10ms);
  }
  // Waits up to four seconds, 400 rounds of 10 ms, and gives false if the fetch is still running
  // then.
  bool wait_fetch_end() {
    for (int i = 0; i < 400; ++i) {
      if (!state.fetch_running.load()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : events.events()) names.push_back(e.name);
    return names;
  }

  PadLinkState state;
  FakeHost events;
};

TEST_F(PadFetchStateTest, SuccessStoresTheListAndTellsTheFrontEnd) {
  PadHttpStub server({{0ms, "HTTP/1.1 200 OK\r\n\r\n" + kThreePads}});
  // With the link up, a success also sends the link event. The three values set next are leftovers
  // that a success has to clear.
  state.connected.store(true);
  state.pad_seen.emplace("n:1:36", 1);
  state.last_failed_fetch = PadClock::now() - 10s;
  state.fetch_running.store(true);
  // Runs the fetch on the calling thread, so the results can be checked right after it. It also
  // lowers fetch_running, which was raised here in place of start_pad_fetch.
  pad_link_fetch_pads(state, server.port());

  EXPECT_FALSE(state.fetch_running.load());
  EXPECT_FALSE(state.last_failed_fetch);
  EXPECT_TRUE(state.pad_seen.empty());
  EXPECT_EQ(state.fetched_sv.load(), 7u);
  EXPECT_EQ(state.record.layout, "Grid");
  EXPECT_EQ(state.record.controller, "Pad 8");
  EXPECT_EQ(state.record.pads, 3u);
  const std::string payload =
      R"({"layout":{"controller":"Pad 8","id":"g","name":"Grid"},"midiPort":"",)"
      R"("pads":[{"key":"n:1:36"},{"key":"n:1:37"},{"key":"cc:1:1"}],"sv":7})";
  EXPECT_EQ(state.pad_list, payload);
  // The pads go out before the link event, whose layout, controller and pad count already come
  // from the new list.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"padlight-pads", "padlight-link"}));
  EXPECT_EQ(events.events()[0].payload, payload);
  EXPECT_EQ(
      events.events()[1].payload,
      R"({"connected":true,"app":"","ver":"","layout":"Grid","controller":"Pad 8","pads":3,"presses":0})");
}

TEST_F(PadFetchStateTest, SuccessWhileDownTellsOnlyThePads) {
  PadHttpStub server({{0ms, "HTTP/1.1 200 OK\r\n\r\n" + kThreePads}});
  // The link was never marked connected, so the list is stored and announced without a link event.
  pad_link_fetch_pads(state, server.port());
  EXPECT_EQ(event_names(), (std::vector<std::string>{"padlight-pads"}));
}

TEST_F(PadFetchStateTest, FailureOnlyNotesWhenItFailed) {
  // The HTTP exchange succeeds and the list is what fails, so this covers a refused reply rather
  // than a broken connection. The values set below must all survive it.
  PadHttpStub server({{0ms, "HTTP/1.1 200 OK\r\n\r\n{\"pads\":7}"}});
  state.pad_list = "old";
  state.record.pads = 5;
  state.fetched_sv.store(3);
  state.pad_seen.emplace("n:1:36", 1);
  state.fetch_running.store(true);
  pad_link_fetch_pads(state, server.port());
  EXPECT_TRUE(state.last_failed_fetch);
  EXPECT_FALSE(state.fetch_running.load());
  EXPECT_EQ(state.pad_list, "old");
  EXPECT_EQ(state.record.pads, 5u);
  EXPECT_EQ(state.fetched_sv.load(), 3u);
  EXPECT_EQ(state.pad_seen.size(), 1u);
  EXPECT_TRUE(events.events().empty());
}

TEST_F(PadFetchStateTest, AFailureHoldsTheNextFetchBackForThreeSeconds) {
  PadHttpStub server({{0ms, "HTTP/1.1 200 OK\r\n\r\n" + kThreePads}});
  state.http_port.store(server.port());
  // Two seconds after a failure is too early, so the call returns without a fetch. The single
  // connection counted at the end confirms it.
  state.last_failed_fetch = PadClock::now() - 2s;
  start_pad_fetch(state);
  EXPECT_FALSE(state.fetch_running.load());
  state.last_failed_fetch = PadClock::now() - 3s;
  // Three seconds are enough. This fetch runs on its own thread, and fetch_running must be up by
  // the time the call returns, or the wait below would end at once.
  start_pad_fetch(state);
  ASSERT_TRUE(wait_fetch_end());
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(state.fetched_sv.load(), 7u);
}

TEST_F(PadFetchStateTest, OneFetchAtATime) {
  // The 300 ms pause keeps the first fetch running while the second call arrives, which must then
  // do nothing.
  PadHttpStub server({{300ms, "HTTP/1.1 200 OK\r\n\r\n" + kThreePads}});
  state.http_port.store(server.port());
  start_pad_fetch(state);
  start_pad_fetch(state);
  ASSERT_TRUE(wait_fetch_end());
  EXPECT_EQ(server.connections(), 1);
}

// The link's thread, the commands, the quit step and fetch threads all at once on one record,
// as they run in the program; the thread sanitizer build runs this.
TEST(PadLinkRace, DatagramsCommandsQuitAndFetchesShareTheRecord) {
  PadHttpStub server({{0ms, "HTTP/1.1 200 OK\r\n\r\n" + kThreePads}});
  uint16_t sink_port = 0;
  // A local UDP socket to take what the link sends; nothing reads it. Its port goes into the
  // environment before the three threads below start, because setenv must not run beside a getenv
  // in another thread.
  const int sink = [&sink_port] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    sink_port = ntohs(addr.sin_port);
    return fd;
  }();
  ::setenv("ORVA_PADLIGHT_PORT", std::to_string(sink_port).c_str(), 1);
  const int link_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

  PadLinkState state;
  FakeHost events;
  state.events.store(&events);
  state.link_socket.store(link_fd);
  state.connected.store(true);
  state.http_port.store(server.port());
  std::atomic<int> passed{0};
  PadLinkHooks hooks;
  // With these answers every press is passed on, so the count at the end can be exact.
  hooks.midi_enabled = [] { return true; };
  hooks.clock_running = [] { return false; };
  hooks.pass_press = [&passed](const std::array<uint8_t, 3>&, std::optional<PadJson>) { ++passed; };
  // The real function, so fetch threads join in. No thread here calls it directly; it is reached
  // through handle_pad_datagram.
  hooks.start_fetch = start_pad_fetch;

  constexpr int kRounds = 300;
  std::thread datagrams([&] {
    // Belongs to this thread alone and is not part of the shared record, so it needs no lock.
    std::optional<PadInstant> last_welcome;
    for (int i = 0; i < kRounds; ++i) {
      const auto now = PadClock::now();
      // The name alternates, so each welcome changes the app text while the commands thread is
      // reading the status.
      const std::string app = i % 2 ? "A" : "B";
      handle_pad_datagram(state, hooks, PadJson::parse(R"({"t":"welcome","app":")" + app + "\"}"),
                          last_welcome, now);
      handle_pad_datagram(state, hooks,
                          PadJson::parse(R"({"t":"press","k":"on","ch":1,"n":1,"v":1,)"
                                         R"("pad":{"key":"n:1:1","i":)" +
                                         std::to_string(i % 3) + "}}"),
                          last_welcome, now);
      handle_pad_datagram(state, hooks,
                          PadJson::parse(R"({"t":"pads","sv":)" + std::to_string(i) + "}"),
                          last_welcome, now);
    }
  });
  std::thread commands([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The keys wrap after 128 and every third call turns a light off. Every fiftieth round, six
      // in all, also darkens everything.
      pad_link_light(state, "n:1:" + std::to_string(i % 128), i % 3 != 0);
      if (i % 50 == 0) pad_link_dark(state);
      (void)pad_link_status_json(state);
      (void)pad_link_pads(state);
    }
  });
  // The short sleeps spread the 20 calls over the time in which the other two threads work.
  std::thread quit([&] {
    for (int i = 0; i < 20; ++i) {
      send_pad_bye(state);
      std::this_thread::sleep_for(1ms);
    }
  });
  datagrams.join();
  commands.join();
  quit.join();
  // A fetch thread can outlive the three joined ones and still uses the record, so it must end
  // before the sockets close and the record goes out of scope.
  for (int i = 0; i < 400 && state.fetch_running.load(); ++i) std::this_thread::sleep_for(10ms);
  ::unsetenv("ORVA_PADLIGHT_PORT");
  ::close(link_fd);
  ::close(sink);

  EXPECT_FALSE(state.fetch_running.load());
  // Exact counts: one press in each of the 300 rounds, so a lost update would show.
  EXPECT_EQ(passed.load(), kRounds);
  EXPECT_EQ(state.presses.load(), static_cast<uint64_t>(kRounds));
  // How many fetches ran depends on timing, as a start during a running fetch does nothing, so
  // just a minimum is certain.
  EXPECT_GE(server.connections(), 1);
  // The value comes from the stub's reply, whatever sv the datagrams named.
  EXPECT_EQ(state.fetched_sv.load(), 7u);
}

}  // namespace
}  // namespace orv
