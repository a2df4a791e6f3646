// The BPM link: the press table and the reading of the BPM program's datagrams, the rules of
// its hello, the link's timing, the texts it writes, the show description and its counter, the
// HTTP server's checks, routes and ports, and the link over real loopback sockets.
#include "bpm_link/bpm_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json_read.h"
#include "base/text.h"
#include "bpm_link/bpm_http.h"
#include "bpm_link/bpm_messages.h"
#include "hosts/fake/fake_host.h"
#include "resolume_test_env.h"

namespace orv {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A fixed instant from which the cases count forwards and backwards, so the time rules are checked
// to the nanosecond without sleeping.
const BpmInstant kBpmT0 = BpmInstant() + std::chrono::hours(1);

// The text must be valid JSON, as parse throws otherwise; what is tested here is the reading of a
// parsed value, not of broken text.
BpmMessage read_bpm_text(std::string_view text) {
  return read_bpm_message(json::parse(text));
}

// Fills the generic storage as an IPv4 address, with port and address in network byte order and
// the length that bind and sendto need. Port 0 asks the system for a free port when bound.
UdpAddress bpm_loopback_address(uint16_t port) {
  UdpAddress address;
  auto& v4 = reinterpret_cast<sockaddr_in&>(address.storage);
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.length = sizeof v4;
  return address;
}

TEST(BpmPress, TableGivesOneMidiMessage) {
  struct Case {
    std::string datagram;
    std::array<uint8_t, 3> bytes;
  };
  // The first byte is the kind plus the channel less one: channel 2 with "off" gives 0x80 + 1 =
  // 0x81. Values out of range are pulled to the nearest limit, so channel 20 becomes 16 (0xBF),
  // channel 0 becomes 1 (0xB0) and note 200 becomes 127. A note off carries velocity 0 whatever
  // was sent.
  const Case cases[] = {
      // Missing members: channel 16, note 36, velocity 127.
      {R"({"t":"press","k":"on"})", {0x9F, 36, 127}},
      // A velocity of 0 would read as a note off.
      {R"({"t":"press","k":"on","ch":1,"n":60,"v":0})", {0x90, 60, 1}},
      {R"({"t":"press","k":"off","ch":2,"n":61,"v":99})", {0x81, 61, 0}},
      {R"({"t":"press","k":"cc","ch":20,"n":200,"v":300})", {0xBF, 127, 127}},
      {R"({"t":"press","k":"cc","ch":0,"n":7,"v":64})", {0xB0, 7, 64}},
      // Numbers that are not non-negative integers count as missing.
      {R"({"t":"press","k":"on","ch":-3})", {0x9F, 36, 127}},
      {R"({"t":"press","k":"on","ch":2.0})", {0x9F, 36, 127}},
      {R"({"t":"press","k":"on","ch":2e0,"n":"5","v":true})", {0x9F, 36, 127}},
      {R"({"t":"press","k":"on","ch":99999999999999999999999})", {0x9F, 36, 127}},
  };
  for (const Case& c : cases) {
    const BpmMessage message = read_bpm_text(c.datagram);
    // Points into message, which therefore has to be a named variable that lives as long as the
    // checks.
    const auto* press = std::get_if<BpmPress>(&message);
    ASSERT_NE(press, nullptr) << c.datagram;
    EXPECT_EQ(press->bytes, c.bytes) << c.datagram;
  }
}

TEST(BpmPress, PositionAndFrameAsTheyAreWritten) {
  struct Case {
    std::string members;
    std::optional<double> pos;
    std::optional<int64_t> frame;
  };
  // The position takes a number of either kind, while the frame must be written as an integer:
  // 12.0 and 1e2 are whole in value but parsed as floating point, so they count as missing. The
  // frame 9223372036854775808 is one above the 64-bit maximum and is dropped instead of wrapping
  // to a negative number.
  const Case cases[] = {
      {R"("pos":12)", 12.0, std::nullopt},
      {R"("pos":12.5,"frame":12)", 12.5, 12},
      {R"("frame":12.0)", std::nullopt, std::nullopt},
      {R"("frame":-4)", std::nullopt, -4},
      {R"("frame":9223372036854775807)", std::nullopt, std::numeric_limits<int64_t>::max()},
      {R"("frame":9223372036854775808)", std::nullopt, std::nullopt},
      {R"("frame":1e2,"pos":"3")", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The members are added to a press that is valid by itself, so a bad position or frame costs
    // only that member and not the press.
    const std::string datagram = R"({"t":"press","k":"on",)" + c.members + "}";
    const BpmMessage message = read_bpm_text(datagram);
    const auto* press = std::get_if<BpmPress>(&message);
    ASSERT_NE(press, nullptr) << datagram;
    EXPECT_EQ(press->pos, c.pos) << datagram;
    EXPECT_EQ(press->frame, c.frame) << datagram;
  }
}

TEST(BpmMessage, HelloNamesKeptToTheirCharacterCount) {
  // std::get throws when the message is not a hello, which fails the test.
  auto hello_of = [](std::string_view text) { return std::get<BpmHello>(read_bpm_text(text)); };
  EXPECT_EQ(hello_of(R"({"t":"hello"})").app, "OrvBPM");
  EXPECT_EQ(hello_of(R"({"t":"hello","app":7,"ver":null})").app, "OrvBPM");
  EXPECT_EQ(hello_of(R"({"t":"hello"})").ver, "");
  // An empty name that was sent is kept; the default stands in only for a missing name or one that
  // is not a string.
  EXPECT_EQ(hello_of(R"({"t":"hello","app":""})").app, "");

  // Characters, not bytes: fifty two-byte letters keep forty, thirty keep twenty.
  std::string fifty;
  // Each letter takes two bytes, so the text is 100 bytes long and its first 60 bytes are thirty
  // letters. The expected 80 and 40 bytes are forty and twenty whole letters; a cut counted in
  // bytes would keep only half of that.
  for (int i = 0; i < 50; ++i) fifty += "\xC3\xA9";
  const BpmHello long_names =
      hello_of(json{{"t", "hello"}, {"app", fifty}, {"ver", fifty.substr(0, 60)}}.dump());
  EXPECT_EQ(long_names.app, fifty.substr(0, 80));
  EXPECT_EQ(long_names.ver, fifty.substr(0, 40));
}

// Type and kind are compared exactly, upper and lower case included. JSON that is not an object,
// or whose type is not a string, gives the ignored message and no exception, and so does "clk",
// the type of the frames the link itself sends.
TEST(BpmMessage, AnythingElseIsIgnored) {
  for (const char* text :
       {R"([])", R"("hello")", R"({})", R"({"t":1})", R"({"t":"HELLO"})", R"({"t":"press"})",
        R"({"t":"press","k":"On"})", R"({"t":"press","k":"pb"})", R"({"t":"clk"})"}) {
    EXPECT_TRUE(std::holds_alternative<BpmIgnored>(read_bpm_text(text))) << text;
  }
  // Unknown members do not spoil a message.
  EXPECT_TRUE(std::holds_alternative<BpmBye>(read_bpm_text(R"({"t":"bye","x":1})")));
}

// The peer is passed in and changed in place, so each step builds on the one before. The outcome
// tells the caller whether a new link began, the present one was renewed or nothing happened.
TEST(BpmPeer, HelloFromAnotherProgramWaitsUntilTheLinkedOneIsSilent) {
  const UdpAddress first = bpm_loopback_address(5001);
  const UdpAddress second = bpm_loopback_address(5002);
  std::optional<BpmPeer> peer;

  EXPECT_EQ(accept_bpm_hello(peer, {"A", "1"}, first, kBpmT0), HelloOutcome::Linked);
  // The linked program again: its names change without a new link.
  EXPECT_EQ(accept_bpm_hello(peer, {"A2", "2"}, first, kBpmT0 + milliseconds(1000)),
            HelloOutcome::Refreshed);
  EXPECT_EQ(peer->app, "A2");
  // The renewed time is what the next steps count from: 3500 - 1000 = 2500 ms, exactly the limit.
  EXPECT_EQ(peer->last_heard, kBpmT0 + milliseconds(1000));

  // 2.5 s after the last hello is still in time.
  EXPECT_EQ(accept_bpm_hello(peer, {"B", ""}, second, kBpmT0 + milliseconds(3500)),
            HelloOutcome::Ignored);
  EXPECT_EQ(peer->app, "A2");
  // One nanosecond past the limit the second program takes over. This also shows that the ignored
  // hello did not renew the time of the linked one, or it would still be in time here.
  EXPECT_EQ(accept_bpm_hello(peer, {"B", ""}, second, kBpmT0 + milliseconds(3500) + nanoseconds(1)),
            HelloOutcome::Linked);
  EXPECT_EQ(peer->app, "B");
  EXPECT_TRUE(same_udp_address(peer->addr, second));
}

// Uses the same limit as the takeover by another program: exactly 2.5 s still counts as heard.
TEST(BpmPeer, DroppedOnlyAfterTwoAndAHalfSecondsOfSilence) {
  std::optional<BpmPeer> peer;
  (void)accept_bpm_hello(peer, {"A", ""}, bpm_loopback_address(5001), kBpmT0);
  EXPECT_FALSE(drop_silent_bpm_peer(peer, kBpmT0 + milliseconds(2500)));
  EXPECT_TRUE(peer);
  EXPECT_TRUE(drop_silent_bpm_peer(peer, kBpmT0 + milliseconds(2500) + nanoseconds(1)));
  EXPECT_FALSE(peer);
  // With the peer already gone the answer is false, so a caller that reports on true reports the
  // loss once.
  EXPECT_FALSE(drop_silent_bpm_peer(peer, kBpmT0 + milliseconds(9000)));
}

TEST(BpmPeer, AddressesCompareByFamilyAddressAndPort) {
  EXPECT_TRUE(same_udp_address(bpm_loopback_address(5001), bpm_loopback_address(5001)));
  EXPECT_FALSE(same_udp_address(bpm_loopback_address(5001), bpm_loopback_address(5002)));
  UdpAddress other_host = bpm_loopback_address(5001);
  reinterpret_cast<sockaddr_in&>(other_host.storage).sin_addr.s_addr = htonl(0x7F000002);
  EXPECT_FALSE(same_udp_address(bpm_loopback_address(5001), other_host));
  EXPECT_TRUE(is_loopback_sender(other_host));  // any 127.x.y.z

  UdpAddress lan = bpm_loopback_address(5001);
  reinterpret_cast<sockaddr_in&>(lan.storage).sin_addr.s_addr = htonl(0x0A4D0001);
  EXPECT_FALSE(is_loopback_sender(lan));
  UdpAddress v6;
  auto& six = reinterpret_cast<sockaddr_in6&>(v6.storage);
  six.sin6_family = AF_INET6;
  six.sin6_addr = in6addr_loopback;
  EXPECT_TRUE(is_loopback_sender(v6));
  // Both are loopback addresses, but an IPv6 one does not equal an IPv4 one.
  EXPECT_FALSE(same_udp_address(v6, bpm_loopback_address(0)));
}

TEST(BpmTiming, ReceiveTimeoutWakesForTheNextFrame) {
  struct Case {
    nanoseconds since_last_sent;
    nanoseconds period;
    nanoseconds timeout;
  };
  // The timeout is the period less the time since the last frame, held between 1 ms and 50 ms.
  // With 10 ms and 3 ms gone, 7 ms are left; with 40 ms gone the rest is -30 ms, which becomes 1
  // ms. The last case passes through unchanged, as 100 - 51.3 = 48.7 ms lies inside the limits.
  const Case cases[] = {
      {milliseconds(3), milliseconds(10), milliseconds(7)},
      {nanoseconds(9'500'000), milliseconds(10), milliseconds(1)},  // below 1 ms
      {milliseconds(40), milliseconds(10), milliseconds(1)},        // overdue
      {milliseconds(10), milliseconds(100), milliseconds(50)},      // above 50 ms
      {nanoseconds(51'300'000), milliseconds(100), nanoseconds(48'700'000)},
  };
  for (const Case& c : cases) {
    // The first argument is when the last frame was sent and the last one is the present time.
    EXPECT_EQ(bpm_receive_timeout(kBpmT0, c.period, kBpmT0 + c.since_last_sent), c.timeout)
        << c.since_last_sent.count() << " ns after, period " << c.period.count();
  }
}

TEST(BpmTexts, DatagramsAndStatusInTheirMemberOrder) {
  EXPECT_EQ(bpm_welcome_json(47406, 3),
            R"({"app":"Orvalis","http":47406,"sv":3,"t":"welcome","ver":"3.1.1"})");

  BpmClockFrame frame;
  frame.age_ms = 12.5;
  frame.folder = "f\"1";
  frame.fps = 25;
  frame.frame = 250;
  frame.ms = 1000.25;
  // JSON has no infinity, so this position has to come out as null for the text to stay valid.
  frame.pos = std::numeric_limits<double>::infinity();
  frame.running = true;
  frame.seq = 1;
  frame.src = "ltc";
  frame.sv = 2;
  // Comparing parsed values checks the content but not the order of the members, which is why the
  // raw text is searched separately further down.
  const json parsed = json::parse(bpm_clock_frame_json(frame));
  EXPECT_EQ(parsed, json::parse(R"({"age":12.5,"folder":"f\"1","fps":25,"frame":250,"ms":1000.25,
                                    "pos":null,"run":true,"seq":1,"src":"ltc","sv":2,"t":"clk"})"));
  // Members in byte order of their names, no blanks.
  const std::string text = bpm_clock_frame_json(frame);
  EXPECT_LT(text.find("\"age\""), text.find("\"folder\""));
  EXPECT_LT(text.find("\"sv\""), text.find("\"t\""));
  EXPECT_EQ(text.find(' '), std::string::npos);

  const BpmLinkStatus status{true, "OrvBPM", "2.0", 7};
  // The same status has two texts with different member orders: the event begins with "connected",
  // while the other is sorted by name. Both are compared as text, so the writers cannot be swapped
  // for one another.
  EXPECT_EQ(bpm_link_event_json(status),
            R"({"connected":true,"app":"OrvBPM","ver":"2.0","presses":7})");
  EXPECT_EQ(bpm_link_linked_json(status),
            R"({"app":"OrvBPM","connected":true,"presses":7,"ver":"2.0"})");
}

// With the source "clock" the folder is the one passed in and the age is zero. With "ltc" the
// folder comes from the snapshot alone, so a snapshot without one gives none even though "song-1"
// is passed, and the age runs from the last update.
TEST(BpmClockFrame, FolderAndAgeFollowTheTimeSource) {
  ClockSnapshot clock;
  clock.src = "clock";
  ClockSnapshot ltc_with_folder;
  ltc_with_folder.src = "ltc";
  ltc_with_folder.folder = "song-2";
  ClockSnapshot ltc_without_folder;
  ltc_without_folder.src = "ltc";
  const std::optional<BpmInstant> updated = kBpmT0 - milliseconds(40);

  struct Case {
    // A reference, so the snapshots above have to outlive the table.
    const ClockSnapshot& snapshot;
    std::optional<std::string> folder;
    double age_ms;
  };
  const Case cases[] = {
      {clock, "song-1", 0.0},
      {ltc_with_folder, "song-2", 40.0},
      {ltc_without_folder, std::nullopt, 40.0},
  };
  for (const Case& c : cases) {
    // The instants are, in order, the last update, the present and the starting point from which
    // ms counts: the update lies 40 ms back and the start 1500 ms back, hence the ages and the
    // 1500.0 below.
    const BpmClockFrame frame = make_bpm_clock_frame(c.snapshot, "song-1", updated, kBpmT0,
                                                     kBpmT0 - milliseconds(1500), 4, 9);
    EXPECT_EQ(frame.folder, c.folder) << c.snapshot.src;
    EXPECT_DOUBLE_EQ(frame.age_ms, c.age_ms) << c.snapshot.src;
    EXPECT_DOUBLE_EQ(frame.ms, 1500.0);
    EXPECT_EQ(frame.seq, 4u);
    EXPECT_EQ(frame.sv, 9u);
  }
  // LTC time without a live position: no age.
  EXPECT_EQ(make_bpm_clock_frame(ltc_with_folder, {}, {}, kBpmT0, kBpmT0, 1, 0).age_ms, 0.0);
}

// The counter goes 1 for the first text, stays 1 for its repetition, then 2 for the broken text, 3
// for the null folder, 4 for f3 and 5 for the array.
TEST(BpmStateText, EachChangeRaisesTheCounterOnce) {
  BpmLinkState state;
  EXPECT_EQ(*state.state_text, "{}");

  store_bpm_state_text(state, R"({"playingFolderId":"f1","songs":[]})");
  store_bpm_state_text(state, R"({"playingFolderId":"f1","songs":[]})");
  EXPECT_EQ(state.sv.load(), 1u);
  EXPECT_EQ(state.playing_folder, "f1");

  // Not JSON: kept as it is and counted, the playing folder left alone.
  store_bpm_state_text(state, "{\"playingFolderId\":\"f2\"");
  EXPECT_EQ(state.sv.load(), 2u);
  EXPECT_EQ(*state.state_text, "{\"playingFolderId\":\"f2\"");
  EXPECT_EQ(state.playing_folder, "f1");

  store_bpm_state_text(state, R"({"playingFolderId":null})");
  EXPECT_EQ(state.playing_folder, std::nullopt);
  store_bpm_state_text(state, R"({"playingFolderId":"f3"})");
  // Valid JSON that is not an object clears the playing folder, unlike text that cannot be parsed,
  // which leaves it alone.
  store_bpm_state_text(state, R"(["f4"])");
  EXPECT_EQ(state.playing_folder, std::nullopt);
  EXPECT_EQ(state.sv.load(), 5u);
}

TEST(BpmStateReaders, CounterIsAtLeastAsNewAsTheTextReadBeforeIt) {
  // The HTTP server sends a text with the counter read after it; the counter must never be
  // older than that text, or the BPM program would keep a stale description.
  BpmLinkState state;
  constexpr int kTexts = 3000;
  std::atomic<bool> done{false};
  std::atomic<int> stale{0};
  auto reader = [&] {
    // Reads in the order the server does, text first and counter second. The other way round, a
    // store between the two reads would pair a new text with an old counter and the check would
    // fail without cause.
    while (!done.load()) {
      std::shared_ptr<const std::string> text;
      {
        // The lock covers only the copy of the pointer. Shared ownership keeps that text alive
        // while it is parsed, even after the writer has put another in its place.
        std::lock_guard lock(state.text_mutex);
        text = state.state_text;
      }
      const uint64_t sv = state.sv.load();
      const json value = json::parse(*text);
      // Text n is the nth change, so whoever has seen it must find a counter of at least n. The
      // starting text "{}" has no number and is passed over.
      if (value.contains("n") && sv < value["n"].get<uint64_t>()) ++stale;
    }
  };
  std::thread first(reader);
  std::thread second(reader);
  for (int n = 1; n <= kTexts; ++n)
    store_bpm_state_text(state, "{\"n\":" + std::to_string(n) + "}");
  // Set after the last store, so the readers overlap with the whole run of changes; without it the
  // joins would not return.
  done.store(true);
  first.join();
  second.join();
  EXPECT_EQ(stale.load(), 0);
  EXPECT_EQ(state.sv.load(), static_cast<uint64_t>(kTexts));
}

TEST(BpmHttp, HostHeaderTable) {
  struct Case {
    std::string host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:47405", true},  {"localhost", true},         {"LOCALHOST:80", true},
      {"[::1]:47405", true},      {"127.0.0.1", true},         {"[::1]", false},
      {"10.77.0.1:47405", false}, {"localhost.evil:1", false}, {"", false},
      {"127.0.0.1 :1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bpm_host_allowed(c.host), c.allowed) << c.host;
}

TEST(BpmHttp, RoutesByTheBeginningOfTheRawTarget) {
  struct Case {
    std::string method;
    std::string target;
    BpmRoute route;
  };
  // Only the start of the target is compared, so "/pingpong" is a ping and a query does no harm.
  // "/audio" lacks the slash that an id follows and is not found. Pads need POST, whereas ping
  // answers GET and POST alike. The target is taken as sent: a doubled slash or a full URL does
  // not match.
  const Case cases[] = {
      {"GET", "/ping", BpmRoute::Ping},
      {"POST", "/pingpong", BpmRoute::Ping},
      {"GET", "/state?sv=3", BpmRoute::State},
      {"HEAD", "/audio/a1", BpmRoute::Audio},
      {"GET", "/audio", BpmRoute::NotFound},
      {"POST", "/pads", BpmRoute::Pads},
      {"POST", "/pads?x", BpmRoute::Pads},
      {"GET", "/pads", BpmRoute::NotFound},
      {"GET", "/PING", BpmRoute::NotFound},
      {"GET", "//ping", BpmRoute::NotFound},
      {"GET", "http://127.0.0.1/ping", BpmRoute::NotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bpm_route(c.method, c.target), c.route) << c.method << ' ' << c.target;
  }
}

TEST(BpmHttp, AudioIdEndsAtTheFirstOtherCharacter) {
  struct Case {
    std::string target;
    std::string id;
  };
  // Letters, digits, underscore and hyphen belong to the id. Percent codes are not decoded: "%61"
  // would stand for "a", but the percent sign ends the id at once and leaves it empty.
  const Case cases[] = {
      {"/audio/a12", "a12"},       {"/audio/a12?x=1", "a12"}, {"/audio/a12.wav", "a12"},
      {"/audio/a_1-B/x", "a_1-B"}, {"/audio/", ""},           {"/audio/%61", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bpm_audio_id(c.target), c.id) << c.target;
}

// The range covers ten ports after the first. From 65530 the sum would be 65540, which in 16 bits
// wraps to 4, so the end is held at 65535.
TEST(BpmHttp, PortRangeStopsAtTheLastPort) {
  EXPECT_EQ(bpm_http_last_port(47405), 47415);
  EXPECT_EQ(bpm_http_last_port(65525), 65535);
  EXPECT_EQ(bpm_http_last_port(65530), 65535);
  EXPECT_EQ(bpm_http_last_port(65535), 65535);
  EXPECT_EQ(bpm_http_last_port(0), 10);
}

// ------------------------------------------------------------- over real loopback sockets

// A stand-in BPM program: a UDP socket on 127.0.0.1.
class BpmTestPeer {
 public:
  // Binds to port 0, so several peers in one test get different ports and count as different
  // senders. The check is an EXPECT because a fatal assertion cannot return from a constructor.
  BpmTestPeer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const UdpAddress any = bpm_loopback_address(0);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&any.storage), any.length), 0);
  }
  // The cases call pass() straight after this, relying on a loopback datagram being queued at the
  // receiver once sendto returns.
  void send(uint16_t port, std::string_view text) {
    const UdpAddress to = bpm_loopback_address(port);
    ::sendto(fd_.get(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to.storage),
             to.length);
  }
  // A limit of 0 looks once without waiting. No value means that nothing was queued or the read
  // failed; an empty datagram would give an empty string. The buffer is larger than the largest
  // UDP payload, so nothing is cut.
  std::optional<std::string> receive(milliseconds limit) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    std::string buffer(65536, '\0');
    const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }

 private:
  UniqueFd fd_;
};

// A link state and context of their own for each test, so counters and ports of one do not show in
// another. The context points back into this object, which therefore has to stay where it is and
// outlive the link's calls.
struct BpmLinkFixture {
  BpmLinkState state;
  FakeHost events;
  std::mutex presses_mutex;
  std::vector<BpmPress> presses;
  BpmLinkContext context;

  BpmLinkFixture() {
    context.events = &events;
    context.press = [this](const BpmPress& press) {
      // Guards the list in case presses arrive on another thread; the tests here run pass() on
      // their own thread and read the list after it has returned.
      std::lock_guard lock(presses_mutex);
      presses.push_back(press);
    };
  }
  std::vector<std::string> link_events() {
    std::vector<std::string> out;
    for (const auto& e : events.events_named("bpm-link")) out.push_back(e.payload);
    return out;
  }
};

TEST(BpmUdpLink, FirstHelloIsWelcomedAndFollowedByTheFirstFrameInOnePass) {
  BpmLinkFixture f;
  // The welcome passes this port on to the BPM program, so a value set by hand makes the expected
  // text fixed.
  f.state.http_port.store(47999);
  auto link = BpmUdpLink::bind(0);
  ASSERT_TRUE(link) << link.error();
  BpmTestPeer peer;

  // Nothing leaves the socket before a hello.
  link->pass(f.state, f.context);
  // A limit of 0 is enough here and below, because pass() sends on the calling thread before it
  // returns.
  EXPECT_FALSE(peer.receive(milliseconds(0)));

  peer.send(link->port(), R"({"t":"hello","app":"OrvBPM","ver":"1.2"})");
  // The hello waits in the link's socket: without a pass nobody reads it, so no answer can have
  // come.
  ASSERT_TRUE(peer.receive(milliseconds(0)) == std::nullopt);
  link->pass(f.state, f.context);
  EXPECT_EQ(peer.receive(milliseconds(0)),
            R"({"app":"Orvalis","http":47999,"sv":0,"t":"welcome","ver":"3.1.1"})");
  const auto frame = peer.receive(milliseconds(0));
  ASSERT_TRUE(frame);
  // The numbering of the frames starts at 1, and the first frame follows the welcome without
  // waiting a period.
  EXPECT_EQ(json::parse(*frame)["seq"], 1);
  EXPECT_EQ(json::parse(*frame)["t"], "clk");
  EXPECT_EQ(f.link_events(), std::vector<std::string>{
                                 R"({"connected":true,"app":"OrvBPM","ver":"1.2","presses":0})"});
}

TEST(BpmUdpLink, PressesAndByeCountOnlyFromTheLinkedPeer) {
  BpmLinkFixture f;
  auto link = BpmUdpLink::bind(0);
  ASSERT_TRUE(link) << link.error();
  BpmTestPeer peer;
  BpmTestPeer stranger;

  // A press before any hello changes nothing.
  peer.send(link->port(), R"({"t":"press","k":"on"})");
  link->pass(f.state, f.context);
  peer.send(link->port(), R"({"t":"hello"})");
  link->pass(f.state, f.context);

  // Sent while a link exists, so what is refused here is the sender and not the lack of a link.
  // Its bye below must not end the link of the other program either.
  stranger.send(link->port(), R"({"t":"press","k":"on","n":1})");
  link->pass(f.state, f.context);
  stranger.send(link->port(), R"({"t":"bye"})");
  link->pass(f.state, f.context);
  peer.send(link->port(), R"({"t":"press","k":"cc","ch":3,"n":7,"v":64,"pos":12})");
  link->pass(f.state, f.context);

  // Fatal, as the next lines read the first element. The presses before the hello and from the
  // stranger would make the list longer.
  ASSERT_EQ(f.presses.size(), 1u);
  // A controller change on channel 3: 0xB0 + 2 = 0xB2.
  EXPECT_EQ(f.presses[0].bytes, (std::array<uint8_t, 3>{0xB2, 7, 64}));
  EXPECT_EQ(f.presses[0].pos, 12.0);
  EXPECT_EQ(bpm_link_status(f.state).presses, 1u);
  EXPECT_TRUE(bpm_link_status(f.state).connected);

  peer.send(link->port(), R"({"t":"bye"})");
  link->pass(f.state, f.context);
  EXPECT_FALSE(bpm_link_status(f.state).connected);
  // Ending the link empties the names but keeps the number of presses.
  EXPECT_EQ(f.link_events().back(), R"({"connected":false,"app":"","ver":"","presses":1})");
}

TEST(BpmUdpLink, DatagramLargerThanTheBufferIsDroppedWhole) {
  BpmLinkFixture f;
  auto link = BpmUdpLink::bind(0);
  ASSERT_TRUE(link) << link.error();
  BpmTestPeer peer;

  // A hello padded with blanks to the buffer's size and one byte more: the longer one is not
  // read cut short to a hello that still parses.
  const std::string hello = R"({"t":"hello"})";
  // Blanks after a JSON value are allowed, so this text is still a valid hello that fills the
  // buffer to the last byte. A plain read of a longer datagram would cut it silently to just this
  // text, which is why one blank more has to be noticed by its size.
  std::string fits = hello + std::string(BpmUdpLink::kReceiveBuffer - hello.size(), ' ');
  peer.send(link->port(), fits + " ");
  link->pass(f.state, f.context);
  EXPECT_FALSE(peer.receive(milliseconds(0)));
  EXPECT_FALSE(bpm_link_status(f.state).connected);

  // Shows that the limit itself is allowed and that the dropped datagram left the link working.
  peer.send(link->port(), fits);
  link->pass(f.state, f.context);
  EXPECT_TRUE(peer.receive(milliseconds(0)));
  EXPECT_TRUE(bpm_link_status(f.state).connected);
}

TEST(BpmUdpLink, TakenPortIsNotShared) {
  auto first = BpmUdpLink::bind(0);
  ASSERT_TRUE(first) << first.error();
  // The first link is still open at this point, which is what makes the port taken.
  auto second = BpmUdpLink::bind(first->port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Address already in use");
}

// Gives an invalid descriptor when the port cannot be had, so callers use it both to hold a port
// and to probe one. A probe used as a temporary closes again at the end of its expression. No
// address reuse is asked for, so a port on which someone listens is seen as taken.
UniqueFd bpm_tcp_listener(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const UdpAddress at = bpm_loopback_address(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at.storage), at.length) != 0 ||
      ::listen(fd.get(), 1) != 0) {
    return UniqueFd();
  }
  return fd;
}

// The way to learn which port the system chose after a bind to 0. The address starts zeroed, so a
// descriptor that is not valid gives port 0.
uint16_t bpm_tcp_port_of(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

TEST(BpmHttpServer, PortZeroStoresThePortActuallyBound) {
  BpmLinkFixture f;
  auto server = BpmHttpServer::bind(0, 10, f.state, f.context);
  ASSERT_TRUE(server) << server.error();
  EXPECT_NE((*server)->port(), 0);
  // The state has to hold the real port and not the 0 that was asked for, as the welcome sends the
  // number from there.
  EXPECT_EQ(f.state.http_port.load(), (*server)->port());
  // Bound for good: no one else listens on it.
  EXPECT_FALSE(bpm_tcp_listener((*server)->port()).valid());
}

TEST(BpmHttpServer, TakenPortGoesToTheNextAndNoneLeftFails) {
  // Two neighbouring ports, the first taken by another listener.
  UniqueFd taken;
  uint16_t first = 0;
  // The system picks the first port, and the one after it may be in use, so the search is repeated
  // up to 50 times.
  for (int attempt = 0; attempt < 50 && !taken.valid(); ++attempt) {
    UniqueFd probe = bpm_tcp_listener(0);
    first = bpm_tcp_port_of(probe.get());
    // The first test keeps first + 1 from wrapping to 0, which would ask for any free port and
    // seem to succeed. The listener on the neighbour is a temporary, so that port is free again
    // for the server.
    if (first == UINT16_MAX || !bpm_tcp_listener(static_cast<uint16_t>(first + 1)).valid())
      continue;
    // Moving the descriptor out keeps the port held after the loop; left in probe, it would close
    // at the end of the round.
    taken = std::move(probe);
  }
  ASSERT_TRUE(taken.valid());

  BpmLinkFixture f;
  auto server = BpmHttpServer::bind(first, static_cast<uint16_t>(first + 1), f.state, f.context);
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ((*server)->port(), first + 1);
  EXPECT_EQ(f.state.http_port.load(), first + 1);

  BpmLinkFixture g;
  // Both ports are taken now, the first by the listener and the second by the server above. The
  // failure leaves this state's port at 0.
  auto none = BpmHttpServer::bind(first, static_cast<uint16_t>(first + 1), g.state, g.context);
  EXPECT_FALSE(none);
  EXPECT_EQ(g.state.http_port.load(), 0);
}

// The console lines of a link that could not bind, on the process's own state: the thread
// bodies end after them.
TEST(BpmLinkConsole, NoFreeHttpPortLineNamesTheLastPortTriedNotOnePastTheTop) {
  // Near the top of the port range the server tries up to 65535 and says so.
  std::vector<UniqueFd> held;
  // Counted in 32 bits, as a 16-bit number is at most 65535 and the loop would not end.
  for (uint32_t port = 65530; port <= 65535; ++port) {
    // Kept in the vector until the test ends, so all six ports are taken when the server tries
    // them.
    held.push_back(bpm_tcp_listener(static_cast<uint16_t>(port)));
    if (!held.back().valid()) GTEST_SKIP() << "port " << port << " is in use on this machine";
  }
  // Ten ports after 65530 would go past the top, so the range named in the message has to end at
  // 65535.
  test::ScopedEnv first("ORVA_BPM_HTTP", "65530");
  // The process's record is shared with the link the program's set-up started, which may hold
  // a port of its own: the failed bind must leave it as it was, announcing nothing.
  const uint16_t announced = bpm_link_record().http_port.load();
  testing::internal::CaptureStderr();
  EXPECT_EQ(bind_bpm_link_http_server(BpmLinkContext{}), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[bpm-link] no free HTTP port 65530..65535\n");
  EXPECT_EQ(bpm_link_record().http_port.load(), announced);
}

TEST(BpmLinkConsole, TakenUdpPortTurnsTheLinkOffWithOneLine) {
  auto holder = BpmUdpLink::bind(0);
  ASSERT_TRUE(holder) << holder.error();
  const std::string port = std::to_string(holder->port());
  test::ScopedEnv taken("ORVA_BPM_PORT", port);
  testing::internal::CaptureStderr();
  // On a thread of its own, as the link raises its thread's priority.
  std::thread([] { bpm_link_udp_loop(BpmLinkContext{}); }).join();
  // The whole of stderr is compared, so a second line or a repeated attempt would show.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[bpm-link] UDP " + port +
                " busy (Address already in use) — OrvBPM link off in this instance\n");
  EXPECT_FALSE(bpm_link_status(bpm_link_record()).connected);
}

}  // namespace
}  // namespace orv
