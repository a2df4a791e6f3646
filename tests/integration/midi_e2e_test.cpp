// MIDI input through the real program: the MIDI-over-UDP test feed and midi_inject, and real
// JACK MIDI ports of a private jackd (dummy driver) played by a libjack client of the test's own.
#include <arpa/inet.h>
#include <jack/jack.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../support/jack_midi.h"
#include "headless.h"
#include "tmpfs_mount.h"

namespace {

using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
using orv::test::Headless;
using orv::test::is_event;
using orv::test::JackMidiPeer;
using orv::test::JackServer;
using namespace std::chrono_literals;

// A UDP port of 127.0.0.1 free a moment ago.
uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

void send_datagram(uint16_t port, const Bytes& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

Bytes named(const std::string& name, Bytes midi) {
  Bytes out{0x40};
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0x00);
  out.insert(out.end(), midi.begin(), midi.end());
  return out;
}

Json next_midi_in(Headless& host, std::chrono::milliseconds limit = 5s) {
  return host.next_where([](const Json& l) { return is_event(l, "midi-in"); }, limit);
}

// A message that only says the port runs: note 0 on channel 16, which no case sends.
const Bytes kProbe{0x9F, 0, 1};

bool is_probe(const Json& line) {
  const Json& p = line["payload"];
  return p.value("ch", 0) == 16 && p.value("num", -1) == 0 && p.value("kind", "") == "on";
}

// JACK reports a connection before the graph it runs has it, and a loaded machine can take
// several cycles more to run it: what goes out before reaches nobody. A probe goes out every
// 200 ms until the program shows one on `port`; later cases skip the probes still in flight.
bool wait_until_port_runs(Headless& host, JackMidiPeer& peer, const std::string& port) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    peer.send(0, kProbe);
    const Json seen = host.next_where(
        [&](const Json& l) {
          return is_event(l, "midi-in") && is_probe(l) && l["payload"]["port"] == port;
        },
        200ms);
    if (!seen.is_null()) return true;
  }
  return false;
}

Json next_non_probe(Headless& host, std::chrono::milliseconds limit = 5s) {
  return host.next_where([](const Json& l) { return is_event(l, "midi-in") && !is_probe(l); },
                         limit);
}

// "kind ch num val @port" of a "midi-in" line, for short comparisons.
std::string brief(const Json& line) {
  if (line.is_null()) return "nothing";
  const Json& p = line["payload"];
  return p["kind"].get<std::string>() + " " + std::to_string(p["ch"].get<int>()) + " " +
         std::to_string(p["num"].get<int>()) + " " + std::to_string(p["val"].get<int>()) + " @" +
         p["port"].get<std::string>();
}

// Sends `bytes` from the peer's first output until the program shows a message whose brief is
// `expected`, again every 500 ms for at most 5 s; other messages (a copy of an earlier one
// that came late) are passed over. JACK runs a client that is late for a cycle without that
// cycle's input, so on a loaded machine a message sent once can be lost before the program
// could see it (a pitch bend, once, in the sanitized build beside a full test run).
Json send_until_seen(Headless& host, JackMidiPeer& peer, const Bytes& bytes,
                     const std::string& expected) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    peer.send(0, bytes);
    const auto next_send = std::chrono::steady_clock::now() + 500ms;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          next_send - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const Json seen = next_non_probe(host, left);
      if (seen.is_null()) break;
      if (brief(seen) == expected) return seen;
    }
  }
  return nullptr;
}

TEST(MidiUdpFeed, DatagramsBecomeMessagesOfTheirPorts) {
  const uint16_t port = free_udp_port();
  Headless host(std::vector<std::string>{}, {"ORVA_TEST_MIDI_UDP=" + std::to_string(port)});
  // The feed is bound during set-up; the first reply says set-up is over.
  ASSERT_FALSE(host.call(1, "midi_list").is_null());

  send_datagram(port, {0x90, 0x3C, 0x64, 0xC0, 0x05, 0xB0, 0x07});
  EXPECT_EQ(brief(next_midi_in(host)), "on 1 60 100 @UDP Test");
  EXPECT_EQ(brief(next_midi_in(host)), "pc 1 5 0 @UDP Test");
  EXPECT_EQ(brief(next_midi_in(host)), "cc 1 7 0 @UDP Test");

  // Datagrams that give nothing, each followed by one that does: nothing came in between.
  const struct {
    const char* what;
    Bytes datagram;
  } silent[] = {
      {"a name without its NUL", {0x40, 'p', 'a', 'd'}},
      {"a lone at sign, an ignored message", {0x40}},
      {"the pad program's feedback port", named("Orv MIDI Pad FB", {0x90, 1, 1})},
      // Longer than the feed reads: dropped whole, not cut to its first 256 bytes.
      {"300 bytes", Bytes(300, 0x90)},
  };
  uint8_t n = 1;
  for (const auto& c : silent) {
    send_datagram(port, c.datagram);
    send_datagram(port, named("after", {0x90, n, 1}));
    EXPECT_EQ(brief(next_midi_in(host)), "on 1 " + std::to_string(n) + " 1 @after") << c.what;
    ++n;
  }

  send_datagram(port, named("pad", {0x90, 1, 1}));
  EXPECT_EQ(brief(next_midi_in(host)), "on 1 1 1 @pad");
  send_datagram(port, named("", {0x91, 2, 3}));
  EXPECT_EQ(brief(next_midi_in(host)), "on 2 2 3 @");
}

TEST(MidiInject, RepliesWhetherTheMessageWasPassedOn) {
  Headless host;
  const struct {
    const char* port;
    Bytes bytes;
    bool passed;
    const char* shown;  // the "midi-in" it gives, if any
  } cases[] = {
      {"test", {0x90, 60, 0}, true, "off 1 60 0 @test"},
      {"test", {0xE0, 0x00, 0x40}, true, "pb 1 0 64 @test"},
      {"test", {0xF8}, false, nullptr},
      {"test", {0xA0, 1, 2}, false, nullptr},
      {"test", {0xD0, 5}, false, nullptr},
      {"test", {60, 1, 2}, false, nullptr},
      {"test", {}, false, nullptr},
      {"Orv MIDI Pad FB", {0x90, 1, 1}, true, nullptr},  // passed on, then dropped by the gate
  };
  int id = 1;
  for (const auto& c : cases) {
    host.send({{"id", id},
               {"cmd", "midi_inject"},
               {"args", {{"port", c.port}, {"bytes", Json(c.bytes)}}}});
    // The event, when there is one, comes before the reply: both are read in order.
    Json event;
    const Json reply = host.next_where([&](const Json& l) {
      if (is_event(l, "midi-in")) event = l;
      return l.value("id", -1) == id;
    });
    EXPECT_EQ(reply["ok"], c.passed) << testing::PrintToString(c.bytes);
    EXPECT_EQ(brief(event), c.shown ? c.shown : "nothing") << testing::PrintToString(c.bytes);
    ++id;
  }
}

// ------------------------------------------------------------------------- real JACK ports

class MidiJack : public testing::Test {
 protected:
  void SetUp() override {
    if (!jack_.running()) GTEST_SKIP() << "no JACK server: " << jack_.why_not();
  }
  std::vector<std::string> host_env() const {
    return {jack_.env_entry(), "ORVA_TEST_MIDI_API=jack"};
  }

  // Polls midi_list until `done` holds for it or `limit` has passed; the last reply.
  template <class Done>
  Json wait_list(Headless& host, int& id, std::chrono::milliseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Json list;
    for (;;) {
      list = host.call(id++, "midi_list")["ok"];
      if (done(list) || std::chrono::steady_clock::now() >= deadline) return list;
      std::this_thread::sleep_for(50ms);
    }
  }
  static bool has(const Json& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  JackServer jack_;
};

TEST_F(MidiJack, PortOpensWhileWantedAndItsNotesArrive) {
  JackMidiPeer surface("Test Surface", {"Test Surface"}, {});
  ASSERT_TRUE(surface.ok());
  Headless host(std::vector<std::string>{}, host_env());
  int id = 1;

  Json list = host.call(id++, "midi_list")["ok"];
  EXPECT_EQ(list["open"], Json::array());
  EXPECT_TRUE(has(list["ports"], "Test Surface")) << list.dump();

  host.call(id++, "midi_set_enabled", {{"on", true}});
  auto since = std::chrono::steady_clock::now();
  list = wait_list(host, id, 3s, [](const Json& l) { return has(l["open"], "Test Surface"); });
  ASSERT_TRUE(has(list["open"], "Test Surface")) << list.dump();
  EXPECT_LE(std::chrono::steady_clock::now() - since, 3s);

  ASSERT_TRUE(surface.wait_output_connected(0, 5s));
  ASSERT_TRUE(wait_until_port_runs(host, surface, "Test Surface"));
  EXPECT_EQ(brief(send_until_seen(host, surface, {0x90, 60, 100}, "on 1 60 100 @Test Surface")),
            "on 1 60 100 @Test Surface");
  const Json bend = send_until_seen(host, surface, {0xE2, 0x00, 0x40}, "pb 3 0 64 @Test Surface");
  EXPECT_EQ(brief(bend), "pb 3 0 64 @Test Surface");
  EXPECT_EQ(bend["payload"]["fine"], 8192);

  host.call(id++, "midi_set_enabled", {{"on", false}});
  since = std::chrono::steady_clock::now();
  list = wait_list(host, id, 1500ms, [](const Json& l) { return l["open"].empty(); });
  EXPECT_EQ(list["open"], Json::array());
  // The last poll may start just before the limit; its own round trip is allowed for.
  EXPECT_LE(std::chrono::steady_clock::now() - since, 1700ms);

  // Wanted again: the idle watcher looks at most 3 s later, and opening takes a moment more.
  host.call(id++, "midi_set_enabled", {{"on", true}});
  list = wait_list(host, id, 3500ms, [](const Json& l) { return has(l["open"], "Test Surface"); });
  EXPECT_TRUE(has(list["open"], "Test Surface")) << list.dump();
}

// JACK's client library could leave its process-wide locks taken for good when a listing's
// look at the graph closed its client while the watcher opened ports: every later command that
// looked at MIDI then waited forever. Listings go on while the inputs open and close again.
TEST_F(MidiJack, ListingWhileInputsOpenAndCloseNeverHangs) {
  JackMidiPeer surface("Test Surface", {"Pad A", "Pad B", "Pad C"}, {});
  ASSERT_TRUE(surface.ok());
  Headless host(std::vector<std::string>{}, host_env());
  int id = 1;
  bool on = false;
  const auto until = std::chrono::steady_clock::now() + 8s;
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    if (round % 8 == 0) {
      on = !on;
      host.call(id++, "midi_set_enabled", {{"on", on}});
    }
    const Json list = host.call(id++, "midi_list");
    ASSERT_FALSE(list.is_null()) << "midi_list did not answer in round " << round;
    ASSERT_TRUE(list["ok"].is_object()) << list.dump();
  }
  // And the inputs still open when wanted.
  host.call(id++, "midi_set_enabled", {{"on", true}});
  const Json list = wait_list(host, id, 5s, [](const Json& l) { return l["open"].size() == 3; });
  EXPECT_EQ(list["open"].size(), 3u) << list.dump();
  // Closed before the host is killed: the server would wait out its client time-out for each
  // of them before this test's own client may close.
  host.call(id++, "midi_set_enabled", {{"on", false}});
  wait_list(host, id, 5s, [](const Json& l) { return l["open"].empty(); });
}

TEST_F(MidiJack, TouchOscPortGivesItsOwnEventWhileListening) {
  JackMidiPeer bridge("TouchOSC Bridge", {"TouchOSC Bridge"}, {});
  ASSERT_TRUE(bridge.ok());
  Headless host(std::vector<std::string>{}, host_env());
  int id = 1;
  host.call(id++, "touchosc_listen", {{"on", true}});
  const Json list =
      wait_list(host, id, 3s, [](const Json& l) { return has(l["open"], "TouchOSC Bridge"); });
  ASSERT_TRUE(has(list["open"], "TouchOSC Bridge")) << list.dump();

  ASSERT_TRUE(bridge.wait_output_connected(0, 5s));
  ASSERT_TRUE(wait_until_port_runs(host, bridge, "TouchOSC Bridge"));
  bridge.send(0, {0xB1, 16, 127});
  Json touchosc;
  const Json midi_in = host.next_where([&](const Json& l) {
    if (is_event(l, "touchosc-midi") && l["payload"].value("ch", 0) != 16) touchosc = l;
    return is_event(l, "midi-in") && !is_probe(l);
  });
  EXPECT_EQ(brief(midi_in), "cc 2 16 127 @TouchOSC Bridge");
  EXPECT_EQ(touchosc["payload"].dump(),
            R"({"ch":2,"kind":"cc","num":16,"port":"TouchOSC Bridge","val":127})");
}

// The program's own light output is a readable port like any other: the watcher must never
// open it, or every light batch would come back as presses.
TEST_F(MidiJack, LightBatchesNeverComeBackAsInput) {
  JackMidiPeer bridge("TouchOSC Bridge", {}, {"TouchOSC Bridge"});
  ASSERT_TRUE(bridge.ok());
  Headless host(std::vector<std::string>{}, host_env());
  int id = 1;
  bool echoed = false;  // any "midi-in" at all: the test plays no notes
  auto call = [&](const std::string& cmd, Json args = Json::object()) {
    const int this_id = id++;
    host.send({{"id", this_id}, {"cmd", cmd}, {"args", std::move(args)}});
    return host.next_where([&](const Json& l) {
      echoed = echoed || is_event(l, "midi-in");
      return l.value("id", -1) == this_id;
    });
  };
  call("midi_set_enabled", {{"on", true}});

  auto light = [&](uint8_t note) {
    const Json reply =
        call("touchosc_lights", {{"device", "2- TouchOSC Bridge"}, {"msgs", {{0x90, note, 127}}}});
    EXPECT_EQ(reply["ok"], 1) << reply.dump();
    EXPECT_EQ(bridge.receive(0, 2s), (Bytes{0x90, note, 127}));
  };
  light(1);
  // Two watcher cycles with our light output present; no port of ours is ever listed.
  const auto until = std::chrono::steady_clock::now() + 3500ms;
  while (std::chrono::steady_clock::now() < until) {
    const Json list = call("midi_list")["ok"];
    for (const auto& name : list["ports"]) {
      EXPECT_EQ(name.get<std::string>().find("Orvalis"), std::string::npos) << list.dump();
    }
    std::this_thread::sleep_for(250ms);
  }
  light(2);
  echoed = echoed || !next_midi_in(host, 1s).is_null();
  EXPECT_FALSE(echoed);
}

// ------------------------------------------------------------- JACK's shared lock left taken

// A child process that runs `body` and ends.
template <class Body>
pid_t fork_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    body();
    ::_exit(0);
  }
  return pid;
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Kills a process that opens and closes JACK clients in a loop, at a random moment, until a lone
// open no longer returns: JACK's shared lock is then left taken, as a JACK program killed in the
// middle of an open leaves it. False if 300 kills did not do it.
bool leave_jacks_lock_taken() {
  std::mt19937 random(std::random_device{}());
  for (int kill = 0; kill < 300; ++kill) {
    const pid_t opener = fork_child([] {
      for (;;) {
        if (jack_client_t* c = jack_client_open("lock-taker", JackNoStartServer, nullptr)) {
          jack_client_close(c);
        }
      }
    });
    if (opener < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 40));
    ::kill(opener, SIGKILL);
    ::waitpid(opener, nullptr, 0);
    const pid_t lone = fork_child([] {
      if (jack_client_t* c = jack_client_open("lone", JackNoStartServer, nullptr)) {
        jack_client_close(c);
      }
    });
    if (lone < 0) return false;
    if (!ends_within(lone, 3s)) {
      ::kill(lone, SIGKILL);
      ::waitpid(lone, nullptr, 0);
      return true;
    }
    // A kill that left no lock taken can still leave the metadata database's region full of
    // the killed clients' mutexes: every later open then fails at once, before the lock, and
    // no further kill could leave it taken. The next try starts with a fresh database (the
    // /dev/shm is the test's own).
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
      if (entry.path().filename().string().starts_with("jack_db")) {
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }
  return false;
}

// With JACK's shared lock left taken by another program, every MIDI listing waited for it
// forever, and the command loop that runs it (the window's main thread) with it: the window no
// longer answered. The lock is made in a /dev/shm of this test's own, seen by nothing else.
TEST(MidiJackLockLeftTaken, ListingsAnswerWithoutJackAndTheProgramGoesOn) {
  if (auto why = orv::test::enter_private_mount_namespace()) GTEST_SKIP() << *why;
  orv::test::TmpfsMount shm("/dev/shm", "64m");
  if (!shm.mounted()) GTEST_SKIP() << shm.error();
  ASSERT_TRUE(leave_jacks_lock_taken()) << "300 kills of a JACK client opener left no lock taken";

  Headless host(std::vector<std::string>{}, {"ORVA_TEST_MIDI_API=jack"});
  int id = 1;
  // The first listing waits for the open a bounded time, the later ones not at all.
  for (int round = 0; round < 3; ++round) {
    const Json list = host.call(id++, "midi_list");
    ASSERT_FALSE(list.is_null()) << "midi_list did not answer in round " << round;
    EXPECT_EQ(list["ok"]["ports"], Json::array()) << list.dump();
  }
  const Json outputs = host.call(id++, "midi_out_list");
  ASSERT_FALSE(outputs.is_null());
  EXPECT_TRUE(outputs.contains("ok")) << outputs.dump();
  // And the rest of the program with it.
  const Json seek = host.call(id++, "tc_seek", {{"frame", 90}});
  EXPECT_TRUE(seek.contains("ok")) << seek.dump();
}

}  // namespace
