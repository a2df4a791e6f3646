// The pad-light link's datagram side: the pad key grammar, the datagrams it writes, the
// presses it turns into MIDI bytes, what a received datagram does to the link's record, and the
// light, dark and goodbye datagrams it sends through its socket to a real UDP peer.
#include "pad_link/pad_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/fake/fake_host.h"
#include "pad_link/pad_datagrams.h"
#include "udp_peer.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Length counts as well as value: 01 and 000 pass, while 0001 is refused although it reads as
// channel 1. Channels run from 1 to 16 and numbers from 0 to 127; the kind is lower case, and a
// sign, an empty part or a trailing colon spoils the key.
TEST(PadKey, AcceptsThreePartsOfKindChannelAndNumber) {
  struct Case {
    const char* key;
    bool valid;
  };
  const Case cases[] = {
      {"n:1:36", true},    {"cc:16:127", true}, {"pb:01:000", true}, {"n:0:36", false},
      {"n:17:1", false},   {"n:1:128", false},  {"x:1:1", false},    {"n:1", false},
      {"n:1:1234", false}, {"n:1:1:", false},   {"n:+1:36", false},  {"n::36", false},
      {"N:1:36", false},   {"", false},         {"n:0001:1", false}, {"cc:1:-0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_pad_key(c.key), c.valid) << c.key;
}

// The numbers are judged by value here, so 0001 and 036 pass, but the ranges still hold. The row
// with 256 matters because that number cut to eight bits would be 0, a valid note: the range has
// to be checked before the value is narrowed.
TEST(PadKey, LightKeyIsLooserButNamesOnlyNotesAndControllers) {
  struct Case {
    const char* key;
    std::optional<LitPad> pad;
  };
  const Case cases[] = {
      {"n:1:36", LitPad{PadKind::Note, 1, 36}},
      {"cc:16:127", LitPad{PadKind::Cc, 16, 127}},
      {"n:+1:36", LitPad{PadKind::Note, 1, 36}},       // a "+" the pad key refuses
      {"n:1:36:extra", LitPad{PadKind::Note, 1, 36}},  // parts after the third are ignored
      {"n:0001:036", LitPad{PadKind::Note, 1, 36}},
      {"pb:1:0", std::nullopt},  // no feedback for pitch bend
      {"n:0:36", std::nullopt},
      {"n:17:36", std::nullopt},
      {"n:1:128", std::nullopt},
      {"n:1:256", std::nullopt},
      {"n:1", std::nullopt},
      {"n:-1:36", std::nullopt},
      {"n:1:+", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_light_key(c.key), c.pad) << c.key;
}

// A released note has no "v" at all, while a controller has no off message and is darkened by the
// value 0. The comparison is of whole strings, so a change in key order or spacing fails here too.
TEST(PadDatagrams, HelloAndFeedbackAreWrittenByteForByte) {
  // The first argument becomes "rec" and the second "run"; the two differ here so that a swap
  // would show.
  EXPECT_EQ(build_pad_hello(false, true),
            R"({"app":"Orvalis","rec":false,"run":true,"t":"hello","ver":"3.1.1"})");
  EXPECT_EQ(build_pad_feedback({PadKind::Note, 1, 36}, true),
            R"({"ch":1,"k":"on","n":36,"t":"fb","v":127})");
  EXPECT_EQ(build_pad_feedback({PadKind::Note, 16, 0}, false),
            R"({"ch":16,"k":"off","n":0,"t":"fb"})");
  EXPECT_EQ(build_pad_feedback({PadKind::Cc, 2, 7}, true),
            R"({"ch":2,"k":"cc","n":7,"t":"fb","v":127})");
  EXPECT_EQ(build_pad_feedback({PadKind::Cc, 2, 7}, false),
            R"({"ch":2,"k":"cc","n":7,"t":"fb","v":0})");
}

// How the number is written decides, not its value: 1e2 and 7.0 are whole but count as absent, as
// does -0. The top of the range is 2^64 - 1, which "g" holds exactly; "h" is one more and is
// absent rather than rounded or wrapped.
TEST(PadDatagrams, OnlyNonNegativeIntegersCountAsIntegers) {
  const PadJson message = PadJson::parse(
      R"({"a":7,"b":-0,"c":1e2,"d":7.0,"e":"7","f":-3,"g":18446744073709551615,"h":18446744073709551616})");
  EXPECT_EQ(datagram_integer(message, "a"), 7u);
  EXPECT_EQ(datagram_integer(message, "g"), UINT64_MAX);
  for (const char* absent : {"b", "c", "d", "e", "f", "h", "missing"}) {
    EXPECT_EQ(datagram_integer(message, absent), std::nullopt) << absent;
  }
}

TEST(PadDatagrams, DeeplyNestedTextIsNoDatagram) {
  // 128 levels are the deepest accepted and 129 the first refused. Both texts are well formed, so
  // only their depth can tell them apart.
  EXPECT_TRUE(parse_pad_json(std::string(128, '[') + std::string(128, ']')));
  EXPECT_FALSE(parse_pad_json(std::string(129, '[') + std::string(129, ']')));
  EXPECT_FALSE(parse_pad_json(std::string(16000, '[')));
  // Text that breaks off gives an empty result and not an exception, which would fail this test.
  EXPECT_FALSE(parse_pad_json(R"({"t":)"));
}

// The status byte is the kind's base plus the channel less one: a note on for channel 16 is 0x90 +
// 15 = 0x9F. A press without "v" gets the value 0, and a note off sends 0 whatever "v" says, even
// 999, which would be out of range for other kinds.
TEST(PadPress, BecomesTheMidiMessageOfItsKind) {
  using Bytes = std::array<uint8_t, 3>;
  struct Case {
    const char* press;
    std::optional<Bytes> bytes;
  };
  // Pitch bend is split into seven low bits, then seven high ones: 8192 is 64 * 128 + 0, giving
  // 0x00 and 0x40, and 16383 fills both with 0x7F. One more, 16384, no longer fits in fourteen
  // bits and gives no message.
  const Case cases[] = {
      {R"({"k":"pb","ch":1,"v":8192})", Bytes{0xE0, 0x00, 0x40}},
      {R"({"k":"pb","ch":1,"v":16383})", Bytes{0xE0, 0x7F, 0x7F}},
      {R"({"k":"on","ch":16,"n":60})", Bytes{0x9F, 60, 0}},  // a note off downstream
      {R"({"k":"on","ch":1,"n":60,"v":1})", Bytes{0x90, 60, 1}},
      {R"({"k":"off","ch":2,"n":61,"v":999})", Bytes{0x81, 61, 0}},
      {R"({"k":"cc","ch":16,"n":127,"v":127})", Bytes{0xBF, 127, 127}},
      {R"({"k":"on","ch":1,"n":128,"v":1})", std::nullopt},
      {R"({"k":"cc","ch":0,"n":1})", std::nullopt},
      {R"({"k":"on","ch":1.0,"n":1})", std::nullopt},
      {R"({"k":"on","ch":17,"n":1})", std::nullopt},
      {R"({"k":"on","n":1})", std::nullopt},
      {R"({"k":"on","ch":1,"v":128})", std::nullopt},
      {R"({"k":"cc","ch":1,"v":128})", std::nullopt},
      {R"({"k":"pb","ch":1,"v":16384})", std::nullopt},
      {R"({"k":"pc","ch":1,"n":1})", std::nullopt},
      {R"({"k":1,"ch":1})", std::nullopt},
      {R"({"ch":1})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(press_midi_bytes(PadJson::parse(c.press)), c.bytes) << c.press;
}

// ------------------------------------------------------------ received datagrams

// Stands in for the rest of the program: MIDI input's switch and handler, the fetch.
struct PadLinkFakes {
  bool midi_on = true;
  // The presses handed on, in order. The second part is empty when no pad description travelled
  // with the press.
  std::vector<std::pair<std::array<uint8_t, 3>, std::optional<PadJson>>> presses;
  int fetches = 0;

  // The hooks capture this object by pointer, so it must outlive them. They read midi_on at each
  // call, so a test can flip it between datagrams.
  PadLinkHooks hooks() {
    PadLinkHooks h;
    h.midi_enabled = [this] { return midi_on; };
    h.clock_running = [] { return false; };
    h.pass_press = [this](const std::array<uint8_t, 3>& bytes, std::optional<PadJson> pad) {
      presses.emplace_back(bytes, std::move(pad));
    };
    // Only counts. Nothing is fetched and fetched_sv stays as it was, so a test that needs a
    // finished fetch stores that number itself.
    h.start_fetch = [this](PadLinkState&) { ++fetches; };
    return h;
  }
};

// Drives the datagram handler directly, with no socket and no loop. The fixture keeps what the
// loop would keep, the time of the last welcome and the connected flag, and each datagram is given
// its own arrival time.
class PadDatagramTest : public ::testing::Test {
 protected:
  void SetUp() override { state.events.store(&events); }

  // The handler gets last_welcome by reference: a welcome sets it and a bye empties it, so the
  // state carries over from one call to the next.
  void receive(const std::string& text, PadInstant at) {
    hooks_ = fakes.hooks();
    handle_pad_datagram(state, hooks_, PadJson::parse(text), last_welcome, at);
  }
  // The link as the loop would set it after a welcome at `at`.
  void come_up(PadInstant at, const std::string& welcome = R"({"t":"welcome"})") {
    receive(welcome, at);
    // Set after the welcome is handled, so that the first welcome still meets a link not marked
    // connected.
    state.connected.store(true);
  }
  std::string status() { return pad_link_status_json(state); }

  PadLinkState state;
  FakeHost events;
  PadLinkFakes fakes;
  std::optional<PadInstant> last_welcome;
  // The clock is read once. Later times are this one plus some seconds, so the tests reach the 3 s
  // limit without waiting.
  const PadInstant t0 = PadClock::now();

 private:
  PadLinkHooks hooks_;
};

// A field of the wrong type or out of range falls back to its default, but an empty "app" is a
// string and is kept. 70000 must be caught before it is narrowed, since in sixteen bits it would
// become port 4464.
TEST_F(PadDatagramTest, WelcomeStoresNameVersionAndHttpPort) {
  struct Case {
    const char* welcome;
    const char* app;
    const char* ver;
    uint16_t http_port;
  };
  const Case cases[] = {
      {R"({"t":"welcome"})", "OrvPadLight", "", 47407},
      {R"({"t":"welcome","app":"","ver":"2.0","http":5000})", "", "2.0", 5000},
      {R"({"t":"welcome","app":7,"ver":null,"http":0})", "OrvPadLight", "", 47407},
      {R"({"t":"welcome","http":70000})", "OrvPadLight", "", 47407},
      {R"({"t":"welcome","http":65535})", "OrvPadLight", "", 65535},
      {R"({"t":"welcome","http":"5000"})", "OrvPadLight", "", 47407},
  };
  for (const Case& c : cases) {
    // Each row has its own state, so a value stored by an earlier row cannot pass for a default.
    PadLinkState fresh;
    std::optional<PadInstant> welcome_at;
    auto hooks = fakes.hooks();
    handle_pad_datagram(fresh, hooks, PadJson::parse(c.welcome), welcome_at, t0);
    EXPECT_EQ(welcome_at, t0);
    std::lock_guard lock(fresh.record_mutex);
    EXPECT_EQ(fresh.record.app, c.app) << c.welcome;
    EXPECT_EQ(fresh.record.ver, c.ver) << c.welcome;
    EXPECT_EQ(fresh.http_port.load(), c.http_port) << c.welcome;
  }
}

// The limits are 40 characters for the name and 24 for the version. Fifty two-byte characters make
// 100 bytes, and 40 of them are the 80 bytes expected below; a limit counted in bytes could cut a
// character in half.
TEST_F(PadDatagramTest, WelcomeKeepsCharactersNotBytes) {
  std::string app;
  for (int i = 0; i < 50; ++i) app += "\xC3\xA9";  // é, two bytes each
  receive(R"({"t":"welcome","app":")" + app + R"(","ver":")" + std::string(30, 'v') + "\"}", t0);
  std::lock_guard lock(state.record_mutex);
  EXPECT_EQ(state.record.app, app.substr(0, 80));
  EXPECT_EQ(state.record.ver, std::string(24, 'v'));
}

TEST_F(PadDatagramTest, WelcomeFetchesWhenTheLinkComesUpOrTheListChanged) {
  come_up(t0, R"({"t":"welcome","sv":7})");
  EXPECT_EQ(fakes.fetches, 1);  // down to up always fetches
  receive(R"({"t":"welcome"})", t0 + 1s);
  EXPECT_EQ(fakes.fetches, 2);  // no "sv" and nothing fetched yet
  // Plays the part of a fetch that has finished with list 7.
  state.fetched_sv.store(7);
  receive(R"({"t":"welcome","sv":7})", t0 + 2s);
  receive(R"({"t":"welcome"})", t0 + 3s);
  EXPECT_EQ(fakes.fetches, 2);  // the list fetched is the list announced
  // The fake leaves fetched_sv at 7, so the welcome with 7 that follows names the list already
  // fetched. Its fetch can then come only from the 3 s gap between 4 s and 7 s, although the
  // connected flag is still true.
  receive(R"({"t":"welcome","sv":8})", t0 + 4s);
  EXPECT_EQ(fakes.fetches, 3);
  // Silent for 3 s: the next welcome finds the link down and fetches again.
  receive(R"({"t":"welcome","sv":7})", t0 + 7s);
  EXPECT_EQ(fakes.fetches, 4);
}

// One event comes from three welcomes: the first brings the link up, the second repeats what is
// stored, and only the third differs, in its version.
TEST_F(PadDatagramTest, WelcomeThatChangesNameOrVersionWhileUpIsAnnounced) {
  come_up(t0, R"({"t":"welcome","app":"Pads","ver":"1"})");
  EXPECT_TRUE(events.events_named("padlight-link").empty());  // coming up is the loop's to tell
  receive(R"({"t":"welcome","app":"Pads","ver":"1"})", t0 + 1s);
  EXPECT_TRUE(events.events_named("padlight-link").empty());
  receive(R"({"t":"welcome","app":"Pads","ver":"2"})", t0 + 2s);
  auto told = events.events_named("padlight-link");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(
      told[0].payload,
      R"({"connected":true,"app":"Pads","ver":"2","layout":"","controller":"","pads":0,"presses":0})");
}

TEST_F(PadDatagramTest, PadsAsksForAFetchOnlyWhileUpAndForANewList) {
  receive(R"({"t":"pads","sv":1})", t0);
  EXPECT_EQ(fakes.fetches, 0);  // down
  come_up(t0);
  state.fetched_sv.store(5);
  {
    std::lock_guard lock(state.failed_mutex);
    // Planted after the link came up, to see which datagram clears it.
    state.last_failed_fetch = t0;
  }
  receive(R"({"t":"pads","sv":5})", t0 + 1s);
  // This one fetch is the welcome's own. The announcement of list 5, already fetched, adds none
  // and leaves the recorded failure alone.
  EXPECT_EQ(fakes.fetches, 1);
  EXPECT_TRUE(state.last_failed_fetch);
  receive(R"({"t":"pads","sv":6})", t0 + 1s);
  EXPECT_EQ(fakes.fetches, 2);
  EXPECT_FALSE(state.last_failed_fetch);  // a new list is not held back by a failure
  receive(R"({"t":"pads"})", t0 + 1s);
  EXPECT_EQ(fakes.fetches, 3);
}

// The press comes 1 s after the welcome, within the time limit, and the connected flag is still
// true. Only the emptied last_welcome can be what stops it.
TEST_F(PadDatagramTest, ByeForgetsTheWelcome) {
  come_up(t0);
  receive(R"({"t":"bye"})", t0 + 1s);
  EXPECT_FALSE(last_welcome);
  receive(R"({"t":"press","k":"on","ch":1,"n":1,"v":1})", t0 + 1s);
  EXPECT_TRUE(fakes.presses.empty());
}

// The type is compared with case, and "hello", which the link itself sends, means nothing when
// received.
TEST_F(PadDatagramTest, UnknownOrMissingTypeIsIgnored) {
  for (const char* text :
       {R"({"t":"Welcome"})", R"({"t":1})", R"({"app":"x"})", R"({"t":"hello"})"}) {
    receive(text, t0);
  }
  EXPECT_FALSE(last_welcome);
  EXPECT_EQ(fakes.fetches, 0);
}

// A press is counted only when it is handed on: those that arrive while the link is down or MIDI
// is off, or that make no MIDI message, leave the counter alone.
TEST_F(PadDatagramTest, PressPassesOnlyWhileUpWithMidiOn) {
  const std::string press = R"({"t":"press","k":"pb","ch":1,"v":8192})";
  receive(press, t0);  // down
  come_up(t0);
  fakes.midi_on = false;
  receive(press, t0 + 1s);
  EXPECT_TRUE(fakes.presses.empty());
  EXPECT_EQ(state.presses.load(), 0u);
  fakes.midi_on = true;
  receive(press, t0 + 1s);
  receive(R"({"t":"press","k":"on","ch":1,"n":128,"v":1})", t0 + 1s);  // dropped
  ASSERT_EQ(fakes.presses.size(), 1u);
  EXPECT_EQ(fakes.presses[0].first, (std::array<uint8_t, 3>{0xE0, 0x00, 0x40}));
  EXPECT_EQ(state.presses.load(), 1u);
  receive(press, t0 + 3s);  // the welcome is 3 s old: down
  EXPECT_EQ(fakes.presses.size(), 1u);
  EXPECT_TRUE(events.events().empty());  // a press is never an event of the link
}

// The memory is kept per pad key and compares descriptions: red and blue share the key n:1:36, so
// blue travels because it differs from what was last seen. A bad key or a "pad" that is no object
// costs only the description; the MIDI bytes still pass.
TEST_F(PadDatagramTest, PadDescriptionTravelsWithTheFirstPressOfEachDescription) {
  come_up(t0);
  const std::string red =
      R"({"t":"press","k":"on","ch":1,"n":36,"v":9,"pad":{"key":"n:1:36","color":"red"}})";
  const std::string blue =
      R"({"t":"press","k":"on","ch":1,"n":36,"v":9,"pad":{"color":"blue","key":"n:1:36"}})";
  const std::string bad_key =
      R"({"t":"press","k":"on","ch":1,"n":36,"v":9,"pad":{"key":"n:0:36"}})";
  const std::string not_object = R"({"t":"press","k":"on","ch":1,"n":36,"v":9,"pad":"n:1:36"})";
  for (const auto* press : {&red, &red, &blue, &blue, &bad_key, &not_object}) receive(*press, t0);
  // With the memory empty, the same blue description travels once more.
  clear_pad_seen(state);
  receive(blue, t0);
  std::vector<std::optional<PadJson>> pads;
  for (auto& [bytes, pad] : fakes.presses) pads.push_back(pad);
  const std::vector<std::optional<PadJson>> expected = {
      PadJson::parse(R"({"key":"n:1:36","color":"red"})"),
      std::nullopt,
      PadJson::parse(R"({"key":"n:1:36","color":"blue"})"),
      std::nullopt,
      std::nullopt,
      std::nullopt,
      PadJson::parse(R"({"key":"n:1:36","color":"blue"})"),
  };
  EXPECT_EQ(pads, expected);
  EXPECT_EQ(state.presses.load(), 7u);
}

// The bound is tested before a new key is added. The 16 * 128 = 2048 notes do not exceed it, so
// one controller still gets in as the 2049th; the next new key finds 2049, empties the memory and
// is stored alone.
TEST_F(PadDatagramTest, PadMemoryStartsAfreshPastItsBound) {
  come_up(t0);
  const auto press_of = [](const std::string& kind, int ch, int num) {
    const std::string key = kind + ":" + std::to_string(ch) + ":" + std::to_string(num);
    // A key names a note "n", but the press datagram names it "on"; the other kinds use one word
    // for both.
    return R"({"t":"press","k":")" + (kind == "n" ? std::string("on") : kind) + R"(","ch":)" +
           std::to_string(ch) + R"(,"n":)" + std::to_string(num) + R"(,"pad":{"key":")" + key +
           "\"}}";
  };
  for (int ch = 1; ch <= 16; ++ch) {
    for (int note = 0; note < 128; ++note) receive(press_of("n", ch, note), t0);
  }
  receive(press_of("cc", 1, 1), t0);  // 2049 descriptions remembered
  receive(press_of("n", 1, 0), t0);
  EXPECT_FALSE(fakes.presses.back().second);  // still remembered
  receive(press_of("cc", 1, 2), t0);          // more than 2048: the memory starts afresh
  receive(press_of("n", 1, 0), t0);
  EXPECT_TRUE(fakes.presses.back().second);
  std::lock_guard lock(state.seen_mutex);
  // The two are cc:1:2, which caused the clearing, and n:1:0, which was described again after it.
  EXPECT_EQ(state.pad_seen.size(), 2u);
}

// ------------------------------------------------------------ light, dark and bye

// A UDP socket on 127.0.0.1 with a port of the system's choice.
class PadLoopbackSocket {
 public:
  PadLoopbackSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr = test::UdpPeer::loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // After bind, addr still holds the port 0 that was asked for. getsockname overwrites it with
    // the real one, and needs len set to the buffer's size beforehand.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~PadLoopbackSocket() { ::close(fd_); }
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// The pad-light program's end: keeps every datagram that reaches its socket, read by a thread
// of its own so that a burst of a thousand feedback datagrams is not lost in the socket.
class PadFeedbackPeer {
 public:
  PadFeedbackPeer() {
    // Forcing 8 MiB needs a privilege the test may not have, so the result is ignored; without it
    // the reading thread alone has to keep up.
    const int size = 8 << 20;
    (void)::setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    // Started last, when the socket, the mutex, the list and the stop flag it uses all exist.
    thread_ = std::thread([this] {
      char buffer[2048];
      while (!stop_) {
        // recv would block for good on a quiet socket. Waiting at most 20 ms in poll lets the loop
        // look at stop_ again, which bounds the wait in the destructor.
        pollfd p{socket_.fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(socket_.fd(), buffer, sizeof buffer, 0);
        if (n < 0) continue;
        std::lock_guard lock(mutex_);
        got_.emplace_back(buffer, static_cast<size_t>(n));
      }
    });
  }
  // The thread must be joined before the members go: it uses the socket and the list, and
  // destroying a std::thread that is still joinable ends the program.
  ~PadFeedbackPeer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return socket_.port(); }

  // What arrived until 150 ms passed without a datagram; taken out.
  std::vector<std::string> take() {
    // A value no size can equal, so at least two rounds run and an empty answer takes 300 ms. With
    // three datagrams waiting, the first round notes 3 and the second, finding 3 again, returns
    // them.
    size_t count = SIZE_MAX;
    for (;;) {
      // The sleep comes before the lock, so the reader can add datagrams meanwhile.
      std::this_thread::sleep_for(150ms);
      std::lock_guard lock(mutex_);
      if (got_.size() == count) return std::exchange(got_, {});
      count = got_.size();
    }
  }

 private:
  PadLoopbackSocket socket_;
  std::mutex mutex_;
  std::vector<std::string> got_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A link whose socket is bound and whose peer is the test's, named by ORVA_PADLIGHT_PORT as the
// pad-light program's port would be.
class PadFeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVA_PADLIGHT_PORT", std::to_string(peer.port()).c_str(), 1);
    // The state holds only the number; link_socket owns the descriptor and closes it.
    state.link_socket.store(link_socket.fd());
    state.connected.store(true);
  }
  // The variable belongs to the whole process and would otherwise send later tests to this peer's
  // port.
  void TearDown() override { ::unsetenv("ORVA_PADLIGHT_PORT"); }

  std::vector<std::string> heard() { return peer.take(); }
  size_t lit() {
    std::lock_guard lock(state.lit_mutex);
    return state.lit_pads.size();
  }

  PadFeedbackPeer peer;
  PadLoopbackSocket link_socket;
  PadLinkState state;
};

// Six calls make four datagrams. Lighting sends each time, whether or not the pad is listed, while
// darkening sends only for a listed pad. The key "n:+1:37" goes out as plain channel 1.
TEST_F(PadFeedbackTest, LightingTwiceSendsTwiceAndListsOnce) {
  pad_link_light(state, "n:1:36", true);
  pad_link_light(state, "n:1:36", true);
  EXPECT_EQ(lit(), 1u);
  pad_link_light(state, "n:1:36", false);
  pad_link_light(state, "n:1:36", false);  // no longer lit: nothing
  pad_link_light(state, "pb:1:0", true);   // no feedback for pitch bend
  pad_link_light(state, "n:+1:37", true);
  const std::string on = R"({"ch":1,"k":"on","n":36,"t":"fb","v":127})";
  EXPECT_EQ(heard(), (std::vector<std::string>{on, on, R"({"ch":1,"k":"off","n":36,"t":"fb"})",
                                               R"({"ch":1,"k":"on","n":37,"t":"fb","v":127})"}));
}

// Either condition alone is enough to stop a light, and a light that was not sent is not listed
// either. Without a socket even the goodbye is dropped.
TEST_F(PadFeedbackTest, NothingIsSentWhileTheLinkIsDownOrUnbound) {
  state.connected.store(false);
  pad_link_light(state, "n:1:36", true);
  state.connected.store(true);
  state.link_socket.store(-1);
  pad_link_light(state, "n:1:36", true);
  send_pad_bye(state);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(lit(), 0u);
}

TEST_F(PadFeedbackTest, AFullListStillLightsButCannotDarken) {
  for (int ch = 1; ch <= 8; ++ch) {
    for (int note = 0; note < 128; ++note) {
      pad_link_light(state, "n:" + std::to_string(ch) + ":" + std::to_string(note), true);
    }
  }
  // Eight channels of 128 notes fill the list exactly.
  ASSERT_EQ(lit(), 1024u);
  (void)heard();
  // The 1025th pad: its datagram goes out, but there is no room to remember it, so the darkening
  // below sends 1024 datagrams and none for this controller.
  pad_link_light(state, "cc:9:1", true);
  EXPECT_EQ(heard().size(), 1u);
  EXPECT_EQ(lit(), 1024u);
  pad_link_dark(state);
  const auto offs = heard();
  EXPECT_EQ(offs.size(), 1024u);
  EXPECT_EQ(std::count(offs.begin(), offs.end(), R"({"ch":9,"k":"cc","n":1,"t":"fb","v":0})"), 0);
  EXPECT_EQ(lit(), 0u);
}

// The list is emptied even though no off datagram went out, so nothing is left to darken when the
// link returns.
TEST_F(PadFeedbackTest, DarkWhileDownForgetsWithoutSending) {
  pad_link_light(state, "n:1:36", true);
  (void)heard();
  state.connected.store(false);
  pad_link_dark(state);
  EXPECT_EQ(lit(), 0u);
  EXPECT_TRUE(heard().empty());
}

TEST_F(PadFeedbackTest, ByeDarkensInOrderThenSaysGoodbyeEvenWhileDown) {
  pad_link_light(state, "n:1:36", true);
  pad_link_light(state, "cc:2:7", true);
  pad_link_light(state, "n:3:1", true);
  // The list was n:1:36, cc:2:7, n:3:1. Removing the first moves the last into its place, which is
  // why channel 3 is darkened before channel 2 below.
  pad_link_light(state, "n:1:36", false);  // the last entry takes its place
  (void)heard();
  // Unlike pad_link_dark, the goodbye ignores this flag and still sends the off datagrams; it
  // needs only the bound socket.
  state.connected.store(false);
  send_pad_bye(state);
  EXPECT_EQ(heard(), (std::vector<std::string>{R"({"ch":3,"k":"off","n":1,"t":"fb"})",
                                               R"({"ch":2,"k":"cc","n":7,"t":"fb","v":0})",
                                               R"({"t":"bye"})"}));
}

// Asking for the list also empties the memory of descriptions, so the next press of each pad
// carries its description again. The answer is the stored text unchanged, or "null" while there is
// no list.
TEST_F(PadFeedbackTest, PadsCommandForgetsDescriptionsAndAnswersTheList) {
  state.pad_seen.emplace("n:1:36", 1);
  EXPECT_EQ(pad_link_pads(state), "null");
  EXPECT_TRUE(state.pad_seen.empty());
  state.pad_list =
      R"({"layout":{"controller":"","id":"","name":""},"midiPort":"","pads":[],"sv":3})";
  EXPECT_EQ(pad_link_pads(state), *state.pad_list);
}

// A leading plus is accepted and a leading blank is not. Zero, 65536 and text that is no number
// all give the default port instead of an error.
TEST(PadAddress, PortComesFromTheEnvironmentByTheOneRule) {
  struct Case {
    const char* value;  // null: unset
    uint16_t port;
  };
  const Case cases[] = {{nullptr, 47406}, {"9000", 9000},   {"+9000", 9000}, {"0", 47406},
                        {"65536", 47406}, {" 9000", 47406}, {"abc", 47406},  {"\xFF", 47406}};
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv("ORVA_PADLIGHT_PORT", c.value, 1);
    } else {
      ::unsetenv("ORVA_PADLIGHT_PORT");
    }
    // The environment is read at each call, so each row takes effect at once. The host stays the
    // loopback address whatever the variable holds.
    const sockaddr_in address = padlight_address();
    EXPECT_EQ(ntohs(address.sin_port), c.port) << (c.value ? c.value : "unset");
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  }
  ::unsetenv("ORVA_PADLIGHT_PORT");
}

}  // namespace
}  // namespace orv
