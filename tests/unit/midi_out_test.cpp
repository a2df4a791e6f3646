// MIDI light output: the batch checks, the output name match, the cache of open outputs on a
// fake port layer, and the UDP test datagram.
#include "midi/midi_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resolume_test_env.h"
#include "udp_peer.h"

namespace orv {
namespace {

using test::ScopedEnv;

// Output ports as a test arranges them: what is listed, which opens fail, which connections
// fail their sends. Records every enumeration, open and message sent.
class FakeLightPorts : public MidiPortLayer {
 public:
  // A message gets an entry only when its send succeeds, so tests can count entries as deliveries.
  // The connection number tells a first attempt from a retry on a reopened output.
  struct Sent {
    int connection;  // the number of the open that made it, from 1
    std::string port;
    MidiBytes message;
  };

  // Tests may change this between calls to make a port vanish. open_output does not consult it, so
  // only the lookup through output_names notices the change.
  std::vector<std::string> listed;
  // While set, each open fails with this text, and the failed attempt is neither recorded in
  // `opened` nor given a number.
  std::optional<std::string> open_error;
  // Connections whose sends fail, by the number of their open.
  std::vector<int> failing_connections;

  // Goes up with each listing of outputs, which is how tests tell a batch served from the cache
  // from one that searched the ports.
  int enumerations = 0;
  std::vector<std::string> opened;  // "port as connection name"
  std::vector<Sent> sent;

  std::vector<std::string> input_names() override { return {}; }
  std::vector<std::string> output_names() override {
    ++enumerations;
    return listed;
  }
  Result<std::unique_ptr<MidiInputConnection>> open_input(const std::string&,
                                                          MidiBytesHandler) override {
    return Error{"no inputs here"};
  }
  Result<std::unique_ptr<MidiOutputConnection>> open_output(
      const std::string& name, std::string_view connection_name) override {
    if (open_error) return Error{*open_error};
    // Recorded before the connection is made, so the size of `opened` is its number: the first
    // open gets 1 and a reopen gets 2. Tests name connections in failing_connections by this
    // count.
    opened.push_back(name + " as " + std::string(connection_name));
    return std::unique_ptr<MidiOutputConnection>(
        new Connection(*this, static_cast<int>(opened.size()), name));
  }

 private:
  // Fails its sends while its number is among the failing connections.
  class Connection : public MidiOutputConnection {
   public:
    // Keeps a reference to the fake, so the fake must outlive its connections. The tests declare
    // it before the cache or LightOutputs that holds them.
    Connection(FakeLightPorts& ports, int number, std::string port)
        : ports_(ports), number_(number), port_(std::move(port)) {}
    // The failing list is read at each send, not at open, so a test can break a connection that is
    // already open and has worked before.
    Status send(std::span<const uint8_t> message) override {
      if (std::ranges::find(ports_.failing_connections, number_) !=
          ports_.failing_connections.end()) {
        return Error{"the port is gone"};
      }
      ports_.sent.push_back({number_, port_, MidiBytes(message.begin(), message.end())});
      return {};
    }

   private:
    FakeLightPorts& ports_;
    int number_;
    std::string port_;
  };
};

// Two messages of different kinds, so that tests can see the order within a batch and whether a
// retry repeats it from the start.
const std::vector<MidiBytes> kTwoLights = {{0x90, 36, 127}, {0xB0, 7, 0}};

// The port-name numbering goes first, then everything but ASCII letters and digits. "2- TouchOSC
// Bridge" loses "2- " and then the space, while the digit in "Port-1" stays because it does not
// lead the name. Names made only of numbering or punctuation end as an empty key.
TEST(MidiOutputKey, NormalisedNameWithOnlyAsciiLettersAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"2- TouchOSC Bridge", "touchoscbridge"},
      {"Launch Control XL (2)", "launchcontrolxl2"},
      {" 12 - Orv MIDI Pad ", "orvmidipad"},
      {"Caf\xC3\xA9 \xC3\x9C 1", "caf1"},
      {"Port-1", "port1"},
      {"1234", "1234"},
      {"3-", ""},
      {"--", ""},
      {"", ""},
  };
  for (auto [name, key] : cases) EXPECT_EQ(midi_output_key(name), key) << name;
}

// One bad message refuses the whole batch, even after a valid one, and the error prints that
// message's bytes in decimal, so 0x90 shows as 144. Data bytes stop at 127, and 1024 messages is
// the largest batch accepted.
TEST(LightBatch, OnlyNoteAndControllerMessagesOfThreeBytesPass) {
  struct Case {
    std::vector<MidiBytes> msgs;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {{}, nullptr},
      {{{0x9F, 127, 0}, {0x80, 0, 0}, {0xBF, 127, 127}}, nullptr},
      {{{0x90, 60, 127}, {0x90, 61}}, "not a light message: [144, 61]"},
      {{{0xC0, 1, 2}}, "not a light message: [192, 1, 2]"},
      {{{0xE0, 0, 64}}, "not a light message: [224, 0, 64]"},
      {{{0xA0, 1, 2}}, "not a light message: [160, 1, 2]"},
      {{{0x90, 128, 1}}, "not a light message: [144, 128, 1]"},
      {{{0xB0, 7, 200}}, "not a light message: [176, 7, 200]"},
      {{{0x90, 1, 2, 3}}, "not a light message: [144, 1, 2, 3]"},
      {{{0x40, 1, 2}}, "not a light message: [64, 1, 2]"},
      {{{}}, "not a light message: []"},
      {std::vector<MidiBytes>(1024, {0x90, 1, 1}), nullptr},
      {std::vector<MidiBytes>(1025, {0x90, 1, 1}), "too many MIDI messages"},
  };
  for (const Case& c : cases) {
    Status checked = check_light_batch(c.msgs);
    if (c.error) {
      EXPECT_EQ(checked.error(), c.error);
    } else {
      EXPECT_TRUE(checked) << checked.error();
    }
  }
}

TEST(LightTestDatagram, AtSignDeviceNulThenTheMessages) {
  // The explicit length is needed because the text holds a NUL, where a plain C string would end:
  // "@", "A", NUL and three message bytes make 6.
  EXPECT_EQ(light_test_datagram("A", {{0x90, 1, 2}}), std::string("@A\0\x90\x01\x02", 6));
  // The device text goes as it is, not normalised.
  EXPECT_EQ(light_test_datagram("2- Caf\xC3\xA9", kTwoLights),
            std::string("@2- Caf\xC3\xA9\0\x90\x24\x7F\xB0\x07\x00", 16));
}

TEST(LightCache, SecondBatchUsesTheOpenOutputWithoutEnumerating) {
  FakeLightPorts ports;
  ports.listed = {"Launchpad X", "TouchOSC Bridge"};
  MidiOutputCache cache;
  // The device is spelled differently in the two batches, but both spellings give the key
  // "touchoscbridge", so the second finds the entry made by the first.
  ASSERT_EQ(*send_through_cache(cache, ports, "2- TouchOSC Bridge", kTwoLights), 2u);
  EXPECT_EQ(ports.opened, std::vector<std::string>{"TouchOSC Bridge as Orvalis lights"});
  ASSERT_EQ(*send_through_cache(cache, ports, "TouchOSC Bridge", {{0x80, 36, 0}}), 1u);
  EXPECT_EQ(ports.enumerations, 1);
  EXPECT_EQ(ports.opened.size(), 1u);
  ASSERT_EQ(ports.sent.size(), 3u);
  EXPECT_EQ(ports.sent[0].message, kTwoLights[0]);
  EXPECT_EQ(ports.sent[1].message, kTwoLights[1]);
  EXPECT_EQ(ports.sent[2].message, (MidiBytes{0x80, 36, 0}));
}

// An equal key wins wherever it is listed; failing that, the first port whose key holds the
// device's key, or is held by it, is taken. So "bridge" picks "TouchOSC Bridge 2", listed ahead of
// "TouchOSC Bridge". An empty port key has to be skipped, since each string contains the empty one
// and "---" would otherwise win over "Launchpad".
TEST(LightCache, DeviceNameMatchesPortsForgivingly) {
  struct Case {
    std::vector<std::string> listed;
    const char* device;
    const char* opened;  // nullptr: no port matches
  };
  const Case cases[] = {
      {{"TouchOSC Bridge"}, "2- TouchOSC Bridge", "TouchOSC Bridge"},
      {{"TouchOSC Bridge"}, "TouchOSC", "TouchOSC Bridge"},           // the port's key holds it
      {{"TouchOSC Bridge"}, "TouchOSC Bridge 2", "TouchOSC Bridge"},  // it holds the port's key
      {{"TouchOSC Bridge 2", "TouchOSC Bridge"}, "touchosc-bridge", "TouchOSC Bridge"},  // exact
      {{"Other", "TouchOSC Bridge 2", "TouchOSC Bridge"}, "bridge", "TouchOSC Bridge 2"},
      {{"---", "Launchpad"}, "Launchpad Pro", "Launchpad"},  // an empty key is held by none
      {{"Launchpad"}, "TouchOSC", nullptr},
      {{}, "TouchOSC", nullptr},
  };
  for (const Case& c : cases) {
    FakeLightPorts ports;
    ports.listed = c.listed;
    // A new cache for each case, because an output left open by an earlier case could match before
    // the ports are searched.
    MidiOutputCache cache;
    auto sent = send_through_cache(cache, ports, c.device, kTwoLights);
    if (c.opened) {
      ASSERT_TRUE(sent) << c.device << ": " << sent.error();
      EXPECT_EQ(ports.opened,
                std::vector<std::string>{std::string(c.opened) + " as Orvalis lights"})
          << c.device;
    } else {
      EXPECT_EQ(sent.error(), std::string("no MIDI output named ") + c.device);
      EXPECT_TRUE(cache.entries.empty());
    }
  }
}

TEST(LightCache, CachedOutputIsSearchedBeforeThePorts) {
  FakeLightPorts ports;
  ports.listed = {"TouchOSC Bridge 2", "TouchOSC Bridge"};
  MidiOutputCache cache;
  ASSERT_TRUE(send_through_cache(cache, ports, "TouchOSC Bridge 2", kTwoLights));
  // A port named exactly so exists, but the cached output's key holds the device's.
  ASSERT_TRUE(send_through_cache(cache, ports, "TouchOSC Bridge", kTwoLights));
  EXPECT_EQ(ports.opened.size(), 1u);
  EXPECT_EQ(ports.sent.back().port, "TouchOSC Bridge 2");
}

TEST(LightCache, EmptyDeviceKeyIsRefusedBeforeTheCacheLookup) {
  FakeLightPorts ports;
  ports.listed = {"Launchpad"};
  MidiOutputCache cache;
  ASSERT_TRUE(send_through_cache(cache, ports, "Launchpad", kTwoLights));
  // Each of these names reduces to an empty key, which would count as held by the cached
  // "launchpad" and send the lights there.
  for (const char* device : {"", "--", " 3- ", "\xC3\xA9"}) {
    EXPECT_EQ(send_through_cache(cache, ports, device, kTwoLights).error(), "no MIDI port name")
        << device;
  }
  EXPECT_EQ(ports.sent.size(), 2u);  // nothing went to the cached output
  EXPECT_EQ(ports.enumerations, 1);
}

TEST(LightCache, FailedSendRetriesTheWholeBatchOnceOnAFreshConnection) {
  FakeLightPorts ports;
  ports.listed = {"Launchpad"};
  ports.failing_connections = {1};
  MidiOutputCache cache;
  // Connection 1 fails on the first message, so the ports are listed again and connection 2 gets
  // both messages. The caller sees a plain success with the full count.
  ASSERT_EQ(*send_through_cache(cache, ports, "Launchpad", kTwoLights), 2u);
  EXPECT_EQ(ports.enumerations, 2);
  EXPECT_EQ(ports.opened.size(), 2u);
  ASSERT_EQ(ports.sent.size(), 2u);
  EXPECT_EQ(ports.sent[0].connection, 2);
  EXPECT_EQ(ports.sent[0].message, kTwoLights[0]);
  // The fresh connection takes the place of the failed one instead of being cached beside it.
  ASSERT_EQ(cache.entries.size(), 1u);

  // Both connections fail: the output is given up and nothing stays cached.
  FakeLightPorts dead;
  dead.listed = {"Launchpad"};
  dead.failing_connections = {1, 2};
  MidiOutputCache dead_cache;
  // The error repeats the device text as the caller wrote it, in lower case here, not the name of
  // the matched port.
  EXPECT_EQ(send_through_cache(dead_cache, dead, "launchpad", kTwoLights).error(),
            "MIDI output launchpad not reachable");
  EXPECT_EQ(dead.opened.size(), 2u);
  EXPECT_TRUE(dead_cache.entries.empty());
}

TEST(LightCache, UnpluggedOutputIsLookedUpAgainAndFoundGone) {
  FakeLightPorts ports;
  ports.listed = {"Launchpad"};
  MidiOutputCache cache;
  ASSERT_TRUE(send_through_cache(cache, ports, "Launchpad", kTwoLights));
  // Unplugged: no longer listed, and its open connection fails.
  ports.listed.clear();
  ports.failing_connections = {1};
  // The retry lists the ports again and finds no match, so the error is the one for an unknown
  // name, not "not reachable".
  EXPECT_EQ(send_through_cache(cache, ports, "Launchpad", kTwoLights).error(),
            "no MIDI output named Launchpad");
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_EQ(ports.enumerations, 2);
}

TEST(LightCache, OpenFailureGivesTheLibraryText) {
  FakeLightPorts ports;
  ports.listed = {"Launchpad"};
  ports.open_error = "RtMidiOut: error opening port";
  MidiOutputCache cache;
  EXPECT_EQ(send_through_cache(cache, ports, "Launchpad", kTwoLights).error(),
            "RtMidiOut: error opening port");
  EXPECT_TRUE(cache.entries.empty());
}

TEST(LightBatchSend, ChecksComeFirstAndAnEmptyBatchTouchesNoOutput) {
  ScopedEnv no_test_path("ORVA_TEST_MIDI_OUT_UDP", std::nullopt);
  FakeLightPorts ports;
  ports.listed = {"Launchpad"};
  LightOutputs outputs(ports);
  // An empty batch succeeds with 0 before the device is looked up, so even an unknown name gives
  // no error.
  EXPECT_EQ(*send_light_messages(outputs, "no such device", {}), 0u);
  EXPECT_EQ(ports.enumerations, 0);

  ASSERT_EQ(*send_light_messages(outputs, "Launchpad", kTwoLights), 2u);
  EXPECT_EQ(send_light_messages(outputs, "Launchpad", {{0x90, 60, 127}, {0x90, 61}}).error(),
            "not a light message: [144, 61]");
  EXPECT_EQ(
      send_light_messages(outputs, "Launchpad", std::vector<MidiBytes>(1025, {0x90, 1, 1})).error(),
      "too many MIDI messages");
  EXPECT_EQ(ports.sent.size(), 2u);  // neither refused batch sent its valid messages
}

// Batches from several pool workers at once: the output is enumerated and opened once, and no
// batch's messages are interleaved with another's.
TEST(LightCacheRace, ConcurrentBatchesShareOneOpenedOutput) {
  // With this variable naming a port, batches would leave as datagrams and never reach the fake
  // ports.
  ScopedEnv no_test_path("ORVA_TEST_MIDI_OUT_UDP", std::nullopt);
  // The fake has no lock around its counters and vectors, so this test relies on LightOutputs
  // letting one batch at a time through lookup, open and sends.
  FakeLightPorts ports;
  ports.listed = {"Launchpad"};
  LightOutputs outputs(ports);
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto sent = send_light_messages(outputs, "Launchpad", kTwoLights);
        EXPECT_TRUE(sent && *sent == 2u);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(ports.enumerations, 1);
  EXPECT_EQ(ports.opened.size(), 1u);
  // 8 threads times 50 batches times 2 messages. An unbroken batch puts its first message at an
  // even index and its second right after it, which the loop below checks pair by pair.
  ASSERT_EQ(ports.sent.size(), 800u);
  for (size_t i = 0; i < ports.sent.size(); i += 2) {
    EXPECT_EQ(ports.sent[i].message, kTwoLights[0]) << i;
    EXPECT_EQ(ports.sent[i + 1].message, kTwoLights[1]) << i;
  }
}

TEST(LightBatchSend, TestVariableSendsOneDatagramAndLeavesTheOutputsAlone) {
  test::UdpPeer receiver;
  FakeLightPorts ports;
  ports.listed = {"A"};
  LightOutputs outputs(ports);
  {
    // The leading plus sign is deliberate: the port number is accepted with it, unlike the values
    // with blanks further down.
    ScopedEnv test_path("ORVA_TEST_MIDI_OUT_UDP", "+" + std::to_string(receiver.port()));
    ASSERT_EQ(*send_light_messages(outputs, "A", {{0x90, 1, 2}}), 1u);
    auto datagram = receiver.receive(std::chrono::seconds(2));
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->bytes, (std::vector<uint8_t>{0x40, 0x41, 0x00, 0x90, 0x01, 0x02}));
    const auto& from = reinterpret_cast<const sockaddr_in&>(datagram->from);
    // The address arrives in network byte order while INADDR_LOOPBACK is in host order, hence the
    // ntohl.
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    // A refused batch sends nothing on the test path either.
    EXPECT_FALSE(send_light_messages(outputs, "A", {{0x90, 60, 127}, {0x90, 61}}));
    EXPECT_FALSE(receiver.receive(std::chrono::milliseconds(100)));
  }
  EXPECT_EQ(ports.enumerations, 0);
  EXPECT_TRUE(outputs.cache.entries.empty());

  // A value that names no port leaves the MIDI path in place; it is read at every call.
  for (const char* value : {"", " 9999", "9999 ", "65536", "-1", "x"}) {
    ScopedEnv test_path("ORVA_TEST_MIDI_OUT_UDP", std::string(value));
    ASSERT_TRUE(send_light_messages(outputs, "A", {{0x90, 1, 2}})) << '"' << value << '"';
  }
  // One message for each of the six values above; the batch sent as a datagram earlier added
  // nothing here.
  EXPECT_EQ(ports.sent.size(), 6u);
  EXPECT_FALSE(receiver.receive(std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace orv
