// The pad-light link of the real orvtime-headless against a test peer that speaks the pad-light
// program's side: its UDP datagrams on ORVA_PADLIGHT_PORT and its pad list over HTTP, served by
// Content-Length, chunked, to close, or not at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "headless.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::is_event;
using namespace std::chrono_literals;
using PeerClock = std::chrono::steady_clock;

// `port` is in host byte order. Port 0 leaves the choice to `bind`, which is how
// `bound_loopback_socket` gets a free one.
sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Binds to port 0 and reads the kernel's choice back into `port`, in host byte order, so no fixed
// port has to be free. The caller owns the descriptor.
int bound_loopback_socket(int type, uint16_t& port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback_address(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// The pad-light program as the link sees it. Its UDP socket keeps every datagram it hears
// (and where the link's come from); its HTTP server answers GET "/pads" with `pad_list` in the
// way `serving` says; a thread of its own can say "welcome" once a second.
class PadLightPeer {
 public:
  // The modes differ in how the end of the body is known: by a byte count, by a chunk of size
  // zero, by the connection closing, or never, since Silent sends no byte.
  enum class Serving { Length, Chunked, ToClose, Silent };

  // `at` is read from the steady clock after the datagram is received, so the difference of two is
  // an interval that wall clock changes cannot disturb.
  struct Heard {
    std::string text;
    Json json;
    PeerClock::time_point at;
  };

  // Both sockets are bound before the threads start, so `env()` and `http_port()` hold real ports
  // as soon as the object exists, and the program can be launched with them.
  PadLightPeer() {
    udp_fd_ = bound_loopback_socket(SOCK_DGRAM, udp_port_);
    http_fd_ = bound_loopback_socket(SOCK_STREAM, http_port_);
    ::listen(http_fd_, 8);
    udp_thread_ = std::thread([this] { hear(); });
    http_thread_ = std::thread([this] { serve(); });
  }
  // The welcome thread goes first because it sends on `udp_fd_`. The descriptors are closed only
  // after every thread that uses them is joined.
  ~PadLightPeer() {
    stop_welcoming();
    stop_ = true;
    udp_thread_.join();
    http_thread_.join();
    ::close(udp_fd_);
    ::close(http_fd_);
  }

  uint16_t udp_port() const { return udp_port_; }
  uint16_t http_port() const { return http_port_; }
  std::string env() const { return "ORVA_PADLIGHT_PORT=" + std::to_string(udp_port_); }
  // Counts connections accepted, whatever was asked on them and whether or not they were answered.
  int fetches() const { return fetches_; }

  // Mode and list change under one lock, and `serve()` copies both under the same lock, so a
  // request cannot get the old mode with the new list. Call it before announcing the new `sv`, or
  // the link may fetch the old list.
  void serve_pads(Serving serving, std::string pad_list) {
    std::lock_guard lock(mutex_);
    serving_ = serving;
    pad_list_ = std::move(pad_list);
  }

  // The next datagram from the link that `match` accepts, skipping the others; nothing after
  // `limit`.
  std::optional<Heard> next(const std::function<bool(const Heard&)>& match,
                            std::chrono::milliseconds limit = 5s) {
    // The lock is held while `match` runs, so `match` must not call a method of this peer that
    // takes `mutex_`, such as `link_port()`.
    std::unique_lock lock(mutex_);
    // Fixed once, so datagrams that are skipped do not extend the limit.
    const auto deadline = PeerClock::now() + limit;
    for (;;) {
      while (cursor_ < heard_.size()) {
        // The cursor moves on before the match, so a datagram is looked at once, accepted or not;
        // a later call starts behind it.
        const Heard& h = heard_[cursor_++];
        if (match(h)) return h;
      }
      // A timeout alone does not end the search: a datagram may have been stored just as the limit
      // passed, and then the loop looks at it first.
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && cursor_ >= heard_.size()) {
        return std::nullopt;
      }
    }
  }
  std::optional<Heard> next_of_type(const std::string& type, std::chrono::milliseconds limit = 5s) {
    return next([&](const Heard& h) { return h.json.value("t", "") == type; }, limit);
  }
  // Forgets what was heard so far.
  void skip_heard() {
    std::lock_guard lock(mutex_);
    // Only the cursor moves; `link_port_` is kept, so `send()` still works afterwards.
    cursor_ = heard_.size();
  }

  // A datagram to the link's socket, once a hello has told where it is.
  void send(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Until a datagram has been heard there is no port to send to and the text is dropped
    // silently, so the tests wait for a hello before their first send.
    if (link_port_ == 0) return;
    const sockaddr_in to = loopback_address(link_port_);
    ::sendto(udp_fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
  }
  uint16_t link_port() {
    std::lock_guard lock(mutex_);
    return link_port_;
  }

  // The previous thread is joined first, since assigning to a `std::thread` that is still joinable
  // terminates the process. The first welcome goes out at once, not after a second.
  void keep_welcoming(std::string welcome) {
    stop_welcoming();
    welcoming_ = true;
    welcome_thread_ = std::thread([this, welcome = std::move(welcome)] {
      while (welcoming_) {
        send(welcome);
        // 100 naps of 10 ms make the second, so that `stop_welcoming()` waits for about one nap
        // instead of a whole period.
        for (int i = 0; i < 100 && welcoming_; ++i) std::this_thread::sleep_for(10ms);
      }
    });
  }
  void stop_welcoming() {
    welcoming_ = false;
    if (welcome_thread_.joinable()) welcome_thread_.join();
  }

 private:
  void hear() {
    // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut.
    std::vector<char> buffer(70000);
    while (!stop_) {
      pollfd p{udp_fd_, POLLIN, 0};
      // The timeout bounds how long the thread takes to notice `stop_`.
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(udp_fd_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      Heard h{std::string(buffer.data(), static_cast<size_t>(n)), Json(), PeerClock::now()};
      // With exceptions off, text that is not JSON gives a discarded value instead of throwing on
      // this thread, which would terminate the process.
      h.json = Json::parse(h.text, nullptr, false);
      std::lock_guard lock(mutex_);
      link_port_ = ntohs(from.sin_port);
      heard_.push_back(std::move(h));
      cv_.notify_all();
    }
  }

  // Serves one connection at a time: while a Silent answer holds one, later ones wait in the
  // listen backlog and are not yet in `fetches_`.
  void serve() {
    while (!stop_) {
      pollfd p{http_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(http_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++fetches_;
      std::string request;
      char chunk[4096];
      // The request may arrive in several pieces, so it is read until the blank line that ends its
      // headers, or until the link closes.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<size_t>(n));
      }
      Serving serving;
      std::string body;
      {
        // Copied out so that the answer is sent without the lock; a Silent or Chunked answer takes
        // long and would otherwise stall `hear()` and the test.
        std::lock_guard lock(mutex_);
        serving = serving_;
        body = pad_list_;
      }
      answer(fd, request.starts_with("GET /pads HTTP/1.1\r\n") ? serving : Serving::ToClose, body);
      ::close(fd);
    }
  }

  void answer(int fd, Serving serving, const std::string& body) {
    // The link may have closed already; without MSG_NOSIGNAL the write could raise SIGPIPE and
    // kill the test process.
    const auto put = [fd](const std::string& bytes) {
      (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
    switch (serving) {
      case Serving::Length:
        put("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
        break;
      case Serving::Chunked: {
        put("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // A body of 2500 bytes goes out as pieces of 1000, 1000 and 500, headed "3e8;n=1",
        // "3e8;n=1" and "1f4;n=1". The ";n=1" is a chunk extension, which the link has to skip to
        // read the size.
        for (size_t at = 0; at < body.size(); at += 1000) {
          const std::string piece = body.substr(at, 1000);
          char size[32];
          std::snprintf(size, sizeof size, "%zx;n=1\r\n", piece.size());
          put(size + piece + "\r\n");
          std::this_thread::sleep_for(2ms);
        }
        put("0\r\n\r\n");
        break;
      }
      case Serving::ToClose:
        // No length is given; the body ends when `serve()` closes the descriptor after this
        // returns.
        put("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        put(body);
        break;
      case Serving::Silent: {
        // Holds the connection until the link gives up on it.
        char chunk[256];
        // Also ends on `stop_`, so the destructor can join this thread while the link still holds
        // on.
        while (!stop_) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 20) > 0 && ::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
        }
        break;
      }
    }
  }

  int udp_fd_ = -1;
  int http_fd_ = -1;
  uint16_t udp_port_ = 0;
  uint16_t http_port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> welcoming_{false};
  std::atomic<int> fetches_{0};
  // Guards `heard_`, `cursor_`, `link_port_`, `serving_` and `pad_list_`, which the test and the
  // peer's threads share.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Heard> heard_;
  size_t cursor_ = 0;
  uint16_t link_port_ = 0;
  Serving serving_ = Serving::Length;
  // Its `sv` of 1 is the one that `link_up` names in its welcomes.
  std::string pad_list_ = R"({"sv":1,"pads":[]})";
  std::thread udp_thread_;
  std::thread http_thread_;
  std::thread welcome_thread_;
};

std::string welcome_of(const PadLightPeer& peer, uint64_t sv) {
  return R"({"t":"welcome","app":"PadTest","ver":"1.0","http":)" +
         std::to_string(peer.http_port()) + R"(,"sv":)" + std::to_string(sv) + "}";
}

// Brings the link up and waits until it says so and has fetched its (empty) pad list.
void link_up(Headless& h, PadLightPeer& peer) {
  ASSERT_TRUE(peer.next_of_type("hello"));
  peer.keep_welcoming(welcome_of(peer, 1));
  Json pads = h.next_where([](const Json& l) { return is_event(l, "padlight-pads"); });
  ASSERT_FALSE(pads.is_null());
}

Json next_event(Headless& h, const char* name, std::chrono::milliseconds limit = 5s) {
  return h.next_where([name](const Json& l) { return is_event(l, name); }, limit);
}

// More than the link keeps, in pads and in name length, and over 22,000 bytes, so the chunked
// answer takes more than 20 pieces.
std::string big_pad_list(uint64_t sv) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xC3\xA9";  // é: 100 characters, 200 bytes
  Json pads = Json::array();
  for (int i = 0; i < 700; ++i) {
    // Keys stay within 128 numbers per group: pad 599 is "n:5:87", as 599 = 4 * 128 + 87.
    pads.push_back({{"key", "n:" + std::to_string(i / 128 + 1) + ":" + std::to_string(i % 128)},
                    {"label", "pad " + std::to_string(i)}});
  }
  Json list = {{"sv", sv},
               {"midiPort", "Orv MIDI Pad"},
               {"layout", {{"id", "main"}, {"name", name}, {"controller", "Grid 64"}}},
               {"pads", pads}};
  return list.dump();
}

TEST(PadLinkE2E, HelloAtOnceEverySecondAndOnEveryChange) {
  PadLightPeer peer;
  Headless h(std::vector<std::string>{}, {peer.env()});
  auto first = peer.next_of_type("hello");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, R"({"app":"Orvalis","rec":false,"run":false,"t":"hello","ver":"3.1.1"})");
  auto second = peer.next_of_type("hello");
  ASSERT_TRUE(second);
  EXPECT_GE(second->at - first->at, 900ms);
  EXPECT_LE(second->at - first->at, 1500ms);

  peer.skip_heard();
  // Taken before the call, so the time measured below includes the command's own round trip.
  auto asked = PeerClock::now();
  ASSERT_EQ(h.call(1, "midi_set_enabled", {{"on", true}})["ok"], nullptr);
  auto rec = peer.next([](const auto& d) { return d.json.value("rec", false); });
  ASSERT_TRUE(rec);
  EXPECT_LT(rec->at - asked, 500ms);  // the next pass, not the next second

  asked = PeerClock::now();
  ASSERT_EQ(h.call(2, "tc_start")["ok"], nullptr);
  auto run = peer.next([](const auto& d) { return d.json.value("run", false); });
  ASSERT_TRUE(run);
  EXPECT_EQ(run->text, R"({"app":"Orvalis","rec":true,"run":true,"t":"hello","ver":"3.1.1"})");
  EXPECT_LT(run->at - asked, 500ms);
}

TEST(PadLinkE2E, WelcomeLinksAndTheListIsFetchedInEveryFraming) {
  PadLightPeer peer;
  peer.serve_pads(PadLightPeer::Serving::Length, big_pad_list(7));
  Headless h(std::vector<std::string>{}, {peer.env()});
  ASSERT_TRUE(peer.next_of_type("hello"));

  // From a stranger's port, or of 16385 bytes, a welcome counts for nothing.
  uint16_t stranger_port;
  const int stranger = bound_loopback_socket(SOCK_DGRAM, stranger_port);
  const std::string welcome = welcome_of(peer, 7);
  const sockaddr_in link = loopback_address(peer.link_port());
  ::sendto(stranger, welcome.data(), welcome.size(), 0, reinterpret_cast<const sockaddr*>(&link),
           sizeof link);
  ::close(stranger);
  // Trailing spaces leave the JSON valid, so only the size can be the reason to ignore it.
  peer.send(welcome + std::string(16385 - welcome.size(), ' '));
  EXPECT_TRUE(next_event(h, "padlight-link", 500ms).is_null());

  // One byte less is accepted, which puts the limit at exactly 16384. The event still shows no
  // pads, as it comes before the fetch.
  peer.send(welcome + std::string(16384 - welcome.size(), ' '));
  Json up = next_event(h, "padlight-link");
  ASSERT_FALSE(up.is_null());
  EXPECT_EQ(up["payload"], Json::parse(R"({"connected":true,"app":"PadTest","ver":"1.0",
      "layout":"","controller":"","pads":0,"presses":0})"));
  peer.keep_welcoming(welcome);

  Json pads = next_event(h, "padlight-pads");
  ASSERT_FALSE(pads.is_null());
  const Json& payload = pads["payload"];
  EXPECT_EQ(payload["sv"], 7);
  // Of the 700 served the first 600 are kept, in order, as the label of the last one shows.
  EXPECT_EQ(payload["pads"].size(), 600u);
  EXPECT_EQ(payload["pads"][599]["label"], "pad 599");
  EXPECT_EQ(payload["layout"]["name"].get<std::string>().size(), 160u);  // 80 characters
  EXPECT_EQ(payload["midiPort"], "Orv MIDI Pad");
  Json linked = next_event(h, "padlight-link");
  EXPECT_EQ(linked["payload"]["pads"], 600);
  EXPECT_EQ(linked["payload"]["controller"], "Grid 64");
  EXPECT_EQ(h.call(1, "pad_link_pads")["ok"], payload);
  EXPECT_EQ(peer.fetches(), 1);  // welcomes of the list fetched fetch nothing

  // A new list is announced, and named by every welcome after.
  peer.serve_pads(PadLightPeer::Serving::Chunked, big_pad_list(8));
  peer.send(R"({"t":"pads","sv":8})");
  peer.keep_welcoming(welcome_of(peer, 8));
  EXPECT_EQ(next_event(h, "padlight-pads")["payload"]["sv"], 8);
  peer.serve_pads(PadLightPeer::Serving::ToClose, big_pad_list(9));
  peer.send(R"({"t":"pads","sv":9})");
  peer.keep_welcoming(welcome_of(peer, 9));
  EXPECT_EQ(next_event(h, "padlight-pads")["payload"]["sv"], 9);

  // Silence for 3 s takes the link down; what it fetched stays.
  peer.stop_welcoming();
  const auto last_welcome = PeerClock::now();
  // Events with `connected` true may still be queued from the fetches above, so the predicate asks
  // for the one that says false.
  Json down = h.next_where([](const Json& l) {
    return is_event(l, "padlight-link") && l["payload"]["connected"] == false;
  });
  EXPECT_LT(PeerClock::now() - last_welcome, 4s);
  EXPECT_EQ(down["payload"]["connected"], false);
  EXPECT_EQ(down["payload"]["pads"], 600);
  EXPECT_EQ(h.call(2, "pad_link_status")["ok"], down["payload"]);
}

TEST(PadLinkE2E, PressesReachMidiInWithTheirPadOncePerDescription) {
  PadLightPeer peer;
  Headless h(std::vector<std::string>{}, {peer.env()});
  link_up(h, peer);
  ASSERT_EQ(h.call(1, "midi_set_enabled", {{"on", true}})["ok"], nullptr);
  const std::string bend =
      R"({"t":"press","k":"pb","ch":1,"v":8192,"pad":{"key":"pb:1:0","name":"Bend"}})";
  const auto press_note = [&peer](int note) {
    peer.send(R"({"t":"press","k":"on","ch":1,"v":100,"n":)" + std::to_string(note) + "}");
  };

  peer.send(bend);
  Json first = next_event(h, "midi-in");
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first["payload"]["port"], "Orv MIDI Pad");
  EXPECT_EQ(first["payload"]["kind"], "pb");
  EXPECT_EQ(first["payload"]["fine"], 8192);
  // `val` is the upper seven bits of the 14-bit bend, 8192 / 128 = 64, while `fine` keeps it
  // whole.
  EXPECT_EQ(first["payload"]["val"], 64);
  EXPECT_EQ(first["payload"]["link"], "padlight");
  EXPECT_EQ(first["payload"]["pad"], Json::parse(R"({"key":"pb:1:0","name":"Bend"})"));

  peer.send(bend);
  Json again = next_event(h, "midi-in");
  EXPECT_EQ(again["payload"]["link"], "padlight");
  EXPECT_FALSE(again["payload"].contains("pad"));

  // Asking for the list also makes the link describe pads anew: the same bend carries its `pad`
  // again below.
  ASSERT_EQ(
      h.call(2, "pad_link_pads")["ok"],
      Json::parse(
          R"({"layout":{"controller":"","id":"","name":""},"midiPort":"","pads":[],"sv":1})"));
  peer.send(bend);
  EXPECT_TRUE(next_event(h, "midi-in")["payload"].contains("pad"));
  EXPECT_EQ(h.call(3, "pad_link_status")["ok"]["presses"], 3);

  // With MIDI off a press is dropped: the next "midi-in" is the press after it.
  ASSERT_EQ(h.call(4, "midi_set_enabled", {{"on", false}})["ok"], nullptr);
  press_note(60);
  // The press and the commands travel by different sockets, so without the pause MIDI could be on
  // again before the press is read.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(h.call(5, "midi_set_enabled", {{"on", true}})["ok"], nullptr);
  press_note(61);
  EXPECT_EQ(next_event(h, "midi-in")["payload"]["num"], 61);

  // While the link is down, likewise.
  peer.stop_welcoming();
  ASSERT_EQ(next_event(h, "padlight-link")["payload"]["connected"], false);
  press_note(62);
  // The press before it left by the same socket, so the link reads that one while still down.
  peer.send(welcome_of(peer, 1));
  ASSERT_EQ(next_event(h, "padlight-link")["payload"]["connected"], true);
  press_note(63);
  EXPECT_EQ(next_event(h, "midi-in")["payload"]["num"], 63);
  // Three bends and notes 61 and 63; the dropped 60 and 62 are not counted.
  EXPECT_EQ(h.call(6, "pad_link_status")["ok"]["presses"], 5);
}

TEST(PadLinkE2E, LightsAreListedOnceAndQuitDarkensThemThenSaysBye) {
  PadLightPeer peer;
  Headless h(std::vector<std::string>{}, {peer.env()});
  link_up(h, peer);
  const auto light = [&h](int id, const char* key, bool on) {
    ASSERT_EQ(h.call(id, "pad_link_light", {{"key", key}, {"on", on}})["ok"], nullptr);
  };
  light(1, "n:1:36", true);
  // Lighting a lit pad sends again but lists it once, so the single "off" that follows clears it.
  light(2, "n:1:36", true);
  light(3, "n:1:36", false);
  light(4, "n:1:36", false);  // no longer lit: nothing
  light(5, "cc:2:7", true);
  const std::vector<std::string> expected = {
      R"({"ch":1,"k":"on","n":36,"t":"fb","v":127})",
      R"({"ch":1,"k":"on","n":36,"t":"fb","v":127})",
      R"({"ch":1,"k":"off","n":36,"t":"fb"})",
      R"({"ch":2,"k":"cc","n":7,"t":"fb","v":127})",
  };
  for (const auto& text : expected) {
    auto fb = peer.next_of_type("fb");
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->text, text);
  }

  h.send({{"id", 6}, {"cmd", "confirm_quit"}});
  // Only "cc:2:7" is still lit, so one message darkens it, a controller by value 0 rather than by
  // "off". Hellos may come in between and are skipped.
  auto off = peer.next([](const auto& d) { return d.json.value("t", "") != "hello"; });
  ASSERT_TRUE(off);
  EXPECT_EQ(off->text, R"({"ch":2,"k":"cc","n":7,"t":"fb","v":0})");
  auto bye = peer.next([](const auto& d) { return d.json.value("t", "") != "hello"; });
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->text, R"({"t":"bye"})");
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(PadLinkE2E, ASilentServerFailsAndHoldsFetchesBackUnlessANewListIsAnnounced) {
  PadLightPeer peer;
  peer.serve_pads(PadLightPeer::Serving::Silent, "");
  Headless h(std::vector<std::string>{}, {peer.env()});
  ASSERT_TRUE(peer.next_of_type("hello"));
  peer.keep_welcoming(welcome_of(peer, 1));
  ASSERT_EQ(next_event(h, "padlight-link")["payload"]["connected"], true);
  const auto first_fetch = PeerClock::now();
  // Welcomes keep coming each second; the failure at 1.5 s holds every fetch back for 3 s.
  std::this_thread::sleep_until(first_fetch + 4s);
  EXPECT_EQ(peer.fetches(), 1);

  peer.serve_pads(PadLightPeer::Serving::Length, R"({"sv":2,"pads":[{"key":"n:1:1"}]})");
  peer.keep_welcoming(welcome_of(peer, 2));  // still held back: its fetch waits for 4.5 s
  peer.send(R"({"t":"pads","sv":2})");
  Json pads = next_event(h, "padlight-pads", 1s);
  ASSERT_FALSE(pads.is_null());
  EXPECT_EQ(pads["payload"]["pads"].size(), 1u);
  EXPECT_EQ(peer.fetches(), 2);
}

}  // namespace
