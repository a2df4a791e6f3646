// The MIDI port layer's naming, the watcher's cycle over a fake port layer, the UDP test
// datagrams, and the queue that carries JACK's messages off its real-time thread.
#include "midi/midi_ports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_input.h"
#include "midi/midi_jack_queue.h"
#include "midi/midi_watcher.h"

namespace orv {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(MidiPortNaming, ListedNamesLoseWhatChangesOnReplugging) {
  const struct {
    const char* listed;
    MidiBackend backend;
    const char* stable;
  } cases[] = {
      {"Launchpad X:Launchpad X MIDI 1 24:0", MidiBackend::Alsa, "Launchpad X MIDI 1"},
      {"TouchOSC Bridge:TouchOSC Bridge 130:0", MidiBackend::Alsa, "TouchOSC Bridge"},
      {"FLUID Synth (812):Synth input port (812:0) 129:0", MidiBackend::Alsa,
       "FLUID Synth (812):Synth input port (812:0)"},
      {"Midi Through:Midi Through Port-0 14:0", MidiBackend::Alsa, "Midi Through Port-0"},
      {"Test Surface:Test Surface", MidiBackend::Jack, "Test Surface"},
      {"system:midi_capture_1", MidiBackend::Jack, "system:midi_capture_1"},
      // JACK names carry no ALSA numbers: a name that merely ends like them keeps them.
      {"Desk:Fader 1:2", MidiBackend::Jack, "Desk:Fader 1:2"},
      {"Lonely", MidiBackend::Jack, "Lonely"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stable_port_name(split_listed_port(c.listed, c.backend)), c.stable) << c.listed;
  }
}

TEST(MidiPortNaming, RepeatedNamesAreNumberedFromTheSecond) {
  EXPECT_EQ(number_repeated_names({"A", "B", "A", "A"}), (Names{"A", "B", "2- A", "3- A"}));
  // A number whose name a port already has is skipped, so every name opens one port.
  EXPECT_EQ(number_repeated_names({"A", "2- A", "A"}), (Names{"A", "2- A", "3- A"}));
  EXPECT_EQ(normalize_midi_port_name(number_repeated_names({"X", "X"})[1]), "x");
}

TEST(MidiPortNaming, OwnClientsIncludeJacksRenamedCopies) {
  const std::string own = own_midi_client_name();
  EXPECT_EQ(own, "Orvalis " + std::to_string(::getpid()));
  EXPECT_TRUE(is_own_midi_client(own, own));
  EXPECT_TRUE(is_own_midi_client(own + "-01", own));
  EXPECT_FALSE(is_own_midi_client(own + "1", own));  // another process's id
  EXPECT_FALSE(is_own_midi_client(own + "-x", own));
  EXPECT_FALSE(is_own_midi_client("Orvalis", own));
}

// A port layer whose inputs the test lists, opens and plays.
class FakePorts : public MidiPortLayer {
 public:
  struct Input : MidiInputConnection {
    Input(FakePorts& ports, std::string name) : ports_(ports), name_(std::move(name)) {}
    ~Input() override {
      std::lock_guard lock(ports_.mutex_);
      ports_.handlers_.erase(name_);
    }
    FakePorts& ports_;
    std::string name_;
  };

  Names inputs;
  Names refuse;  // names whose open fails
  Names opened;  // every open, in order

  Names input_names() override { return inputs; }
  Names output_names() override { return {}; }
  Result<std::unique_ptr<MidiInputConnection>> open_input(const std::string& name,
                                                          MidiBytesHandler handler) override {
    opened.push_back(name);
    if (std::find(refuse.begin(), refuse.end(), name) != refuse.end()) return Error{"busy"};
    std::lock_guard lock(mutex_);
    handlers_[name] = std::move(handler);
    return std::unique_ptr<MidiInputConnection>(new Input(*this, name));
  }
  Result<std::unique_ptr<MidiOutputConnection>> open_output(const std::string&,
                                                            std::string_view) override {
    return Error{"no outputs"};
  }

  void play(const std::string& name, Bytes bytes) {
    std::lock_guard lock(mutex_);
    handlers_.at(name)(bytes);
  }
  bool is_open(const std::string& name) {
    std::lock_guard lock(mutex_);
    return handlers_.count(name) > 0;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, MidiBytesHandler> handlers_;
};

std::vector<std::pair<std::string, Bytes>> g_delivered;
void record_delivery(std::string_view port, std::span<const uint8_t> bytes) {
  g_delivered.emplace_back(std::string(port), Bytes(bytes.begin(), bytes.end()));
}

TEST(MidiWatcherCycle, OpensEveryPortButTheCompanionsOwn) {
  FakePorts ports;
  ports.inputs = {"Launchpad X", "OrvBPM Out", "my orvbpm", "2- Orv MIDI Pad FB", "Orv MIDI Pad"};
  std::vector<OpenInput> open;
  EXPECT_EQ(midi_watcher_cycle(ports, open, true, &record_delivery),
            (Names{"Launchpad X", "Orv MIDI Pad"}));
  EXPECT_EQ(ports.opened, (Names{"Launchpad X", "Orv MIDI Pad"}));

  g_delivered.clear();
  ports.play("Launchpad X", {0x90, 1, 2});
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].first, "Launchpad X");
  EXPECT_EQ(g_delivered[0].second, (Bytes{0x90, 1, 2}));
}

TEST(MidiWatcherCycle, FollowsPortsThatComeAndGo) {
  FakePorts ports;
  ports.inputs = {"A", "B", "C"};
  ports.refuse = {"C"};
  std::vector<OpenInput> open;
  EXPECT_EQ(midi_watcher_cycle(ports, open, true, &record_delivery), (Names{"A", "B"}));

  // A vanishes, D appears, C opens at last: the rest keep their order and connections.
  ports.inputs = {"D", "C", "B"};
  ports.refuse.clear();
  ports.opened.clear();
  EXPECT_EQ(midi_watcher_cycle(ports, open, true, &record_delivery), (Names{"B", "D", "C"}));
  EXPECT_EQ(ports.opened, (Names{"D", "C"}));
  EXPECT_FALSE(ports.is_open("A"));

  // Not wanted any more: everything closes, and nothing is listed meanwhile.
  ports.inputs.clear();  // an inactive cycle does not enumerate; a list would not matter
  EXPECT_EQ(midi_watcher_cycle(ports, open, false, &record_delivery), Names{});
  EXPECT_FALSE(ports.is_open("B"));
  EXPECT_FALSE(ports.is_open("C"));
}

TEST(MidiTestDatagram, SplitsNameAndMessages) {
  const struct {
    const char* what;
    Bytes datagram;
    std::optional<std::string> port;
    std::vector<Bytes> messages;
  } cases[] = {
      {"three messages, two bytes for a program change",
       {0x90, 60, 100, 0xC0, 5, 0xB0, 7},
       "UDP Test",
       {{0x90, 60, 100}, {0xC0, 5}, {0xB0, 7}}},
      {"a named port", {0x40, 'p', 'a', 'd', 0x00, 0x90, 1, 1}, "pad", {{0x90, 1, 1}}},
      {"a name without its NUL", {0x40, 'p', 'a', 'd'}, std::nullopt, {}},
      {"a lone at sign is a message", {0x40}, "UDP Test", {{0x40}}},
      {"the empty name", {0x40, 0x00, 0x90, 1, 1}, "", {{0x90, 1, 1}}},
      {"a name that is not UTF-8", {0x40, 0xFF, 0x00, 0xD0, 1}, "\xEF\xBF\xBD", {{0xD0, 1}}},
      {"no running status", {0x90, 1, 2, 3, 4}, "UDP Test", {{0x90, 1, 2}, {3, 4}}},
  };
  for (const auto& c : cases) {
    const auto split = split_test_datagram(c.datagram);
    ASSERT_EQ(split.has_value(), c.port.has_value()) << c.what;
    if (!split) continue;
    EXPECT_EQ(split->port, *c.port) << c.what;
    EXPECT_EQ(split->messages, c.messages) << c.what;
  }
}

TEST(MidiByteRing, KeepsOrderAndRefusesWhenFull) {
  MidiByteRing ring;
  for (size_t i = 0; i < MidiByteRing::kSlots; ++i) {
    ASSERT_TRUE(ring.push(Bytes{0x90, static_cast<uint8_t>(i & 0x7F), 1}));
  }
  EXPECT_FALSE(ring.push(Bytes{0x80, 0, 0}));
  EXPECT_FALSE(ring.push(Bytes{}));
  MidiByteRing::Message m;
  ASSERT_TRUE(ring.pop(m));
  EXPECT_EQ(Bytes(m.view().begin(), m.view().end()), (Bytes{0x90, 0, 1}));
  EXPECT_TRUE(ring.push(Bytes{0xC0, 9}));  // a slot is free again
  size_t left = 0;
  while (ring.pop(m)) ++left;
  EXPECT_EQ(left, MidiByteRing::kSlots);
  EXPECT_EQ(Bytes(m.view().begin(), m.view().end()), (Bytes{0xC0, 9}));
}

// One producer and one consumer at once: every message arrives, in order.
TEST(MidiByteRingRace, ConsumerSeesEveryMessageInOrder) {
  constexpr int kMessages = 100000;
  MidiByteRing ring;
  std::thread producer([&] {
    for (int i = 0; i < kMessages; ++i) {
      const Bytes m{0xB0, static_cast<uint8_t>((i >> 7) & 0x7F), static_cast<uint8_t>(i & 0x7F)};
      while (!ring.push(m)) std::this_thread::yield();
    }
  });
  int received = 0;
  bool in_order = true;
  MidiByteRing::Message m;
  while (received < kMessages) {
    if (!ring.pop(m)) {
      std::this_thread::yield();
      continue;
    }
    in_order = in_order && ((m.bytes[1] << 7) | m.bytes[2]) == (received & 0x3FFF);
    ++received;
  }
  producer.join();
  EXPECT_TRUE(in_order);
}

// JACK's thread pushes, the delivery thread calls the handler: in order, and nothing after the
// queue is gone.
TEST(MidiJackQueueRace, DeliversInOrderOnTheDeliveryThread) {
  // Fewer than the ring holds, so nothing is dropped however late the delivery thread runs.
  constexpr int kMessages = 1000;
  std::mutex mutex;
  std::vector<int> seen;
  {
    JackInputQueue queue([&](std::span<const uint8_t> m) {
      std::lock_guard lock(mutex);
      seen.push_back((m[1] << 7) | m[2]);
    });
    std::thread jack_thread([&] {
      for (int i = 0; i < kMessages; ++i) {
        queue.push(Bytes{0xB0, static_cast<uint8_t>(i >> 7), static_cast<uint8_t>(i & 0x7F)});
      }
    });
    jack_thread.join();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (seen.size() == kMessages || std::chrono::steady_clock::now() > deadline) break;
      }
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(queue.dropped(), 0u);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace orv
