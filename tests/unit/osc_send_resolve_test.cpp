// Host names on the sender's way: looked up off the sender thread, cached for 30 s, a failure
// remembered for a few seconds, and a slow lookup never holding messages to other targets.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "osc_engine/osc_sender.h"
#include "osc_engine/osc_stats.h"
#include "test_support.h"
#include "udp_peer.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::UdpPeer;
using Action = NameCache::Lookup::Action;

in_addr ipv4(const char* text) {
  in_addr a{};
  ::inet_pton(AF_INET, text, &a);
  return a;
}

std::string dotted(in_addr a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

TEST(NameCache, FollowsTheLifeOfANameThatResolves) {
  const SteadyTime t0 = SteadyTime() + std::chrono::hours(1);
  const struct {
    std::chrono::milliseconds at;
    const char* answer;  // an answer arrives ("" none); nullptr: a lookup is made
    Action action;
    const char* address;
    bool ask;
  } steps[] = {
      {0ms, nullptr, Action::Wait, "", true},
      {100ms, nullptr, Action::Wait, "", false},  // already asked
      {200ms, "10.0.0.5", Action::Use, "", false},
      {300ms, nullptr, Action::Use, "10.0.0.5", false},
      {30'199ms, nullptr, Action::Use, "10.0.0.5", false},
      {30'200ms, nullptr, Action::Use, "10.0.0.5", true},  // stale: used and refreshed
      {30'300ms, nullptr, Action::Use, "10.0.0.5", false},
      {31'000ms, "", Action::Use, "", false},  // the refresh failed: the old one stays
      {60'999ms, nullptr, Action::Use, "10.0.0.5", false},
      {61'000ms, nullptr, Action::Use, "10.0.0.5", true},
      {61'500ms, "10.0.0.6", Action::Use, "", false},
      {61'600ms, nullptr, Action::Use, "10.0.0.6", false},
  };
  NameCache cache;
  for (const auto& s : steps) {
    const SteadyTime now = t0 + s.at;
    if (s.answer) {
      cache.answer("stage", *s.answer ? std::optional(ipv4(s.answer)) : std::nullopt, now);
      continue;
    }
    const auto look = cache.lookup("stage", now);
    EXPECT_EQ(look.action, s.action) << s.at.count();
    EXPECT_EQ(look.ask, s.ask) << s.at.count();
    if (look.action == Action::Use) {
      EXPECT_EQ(dotted(look.address), s.address) << s.at.count();
    }
  }
}

TEST(NameCache, RemembersAFailedNameForAFewSeconds) {
  const SteadyTime t0 = SteadyTime() + std::chrono::hours(1);
  NameCache cache;
  EXPECT_TRUE(cache.lookup("bad", t0).ask);
  cache.answer("bad", std::nullopt, t0 + 500ms);
  const struct {
    std::chrono::milliseconds at;
    Action action;
    bool ask;
  } steps[] = {
      {600ms, Action::Fail, false},
      {5'499ms, Action::Fail, false},
      {5'500ms, Action::Wait, true},  // five seconds on: asked again
      {5'600ms, Action::Wait, false},
  };
  for (const auto& s : steps) {
    const auto look = cache.lookup("bad", t0 + s.at);
    EXPECT_EQ(look.action, s.action) << s.at.count();
    EXPECT_EQ(look.ask, s.ask) << s.at.count();
  }
  // A name that never resolved and resolves now is used at once.
  cache.answer("bad", ipv4("10.0.0.9"), t0 + 6s);
  EXPECT_EQ(cache.lookup("bad", t0 + 6s).action, Action::Use);
}

// The injected lookup is shared with the resolver threads, which may outlive a test.
struct FakeNames {
  std::mutex mutex;
  std::map<std::string, int> calls;
  std::chrono::milliseconds slow_delay{0};
  int calls_of(const std::string& host) {
    std::lock_guard lock(mutex);
    return calls[host];
  }
};

class OscSendNames : public ::testing::Test {
 protected:
  void SetUp() override {
    set_osc_name_resolver([names = names_](const std::string& host) -> std::optional<in_addr> {
      {
        std::lock_guard lock(names->mutex);
        ++names->calls[host];
      }
      if (host == "slow.invalid") std::this_thread::sleep_for(names->slow_delay);
      if (host == "stage.test") return ipv4("127.0.0.1");
      return std::nullopt;
    });
  }
  void TearDown() override { set_osc_name_resolver({}); }

  // The status row of `key` once it counts `errors` failures; null after 10 s.
  static nlohmann::json wait_for_errors(const std::string& key, uint64_t errors) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      for (const auto& row : nlohmann::json::parse(osc_targets_status_json())) {
        if (row["target"] == key && row["errors"].get<uint64_t>() >= errors) return row;
      }
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
  }

  std::shared_ptr<FakeNames> names_ = std::make_shared<FakeNames>();
};

TEST_F(OscSendNames, SlowNameLookupDoesNotHoldMessagesToOtherTargets) {
  names_->slow_delay = 2s;
  UdpPeer receiver;
  std::mutex mutex;
  std::map<int32_t, SteadyTime> arrived;
  test::UdpLoop loop(receiver, [&](const test::Datagram& d) {
    auto packet = decode_osc_packet(d.bytes);
    if (!packet || !packet->message() || packet->message()->args.empty()) return;
    std::lock_guard lock(mutex);
    arrived[std::get<int32_t>(packet->message()->args[0].value)] = d.at;
  });

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_osc("slow.invalid", 9, "/cue", {}));
  // A cue every 40 ms for one second, all while the name is being looked up.
  std::map<int32_t, SteadyTime> sent;
  for (int32_t i = 0; i < 25; ++i) {
    sent[i] = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_osc("127.0.0.1", receiver.port(), "/cue", {{OscArg::Int(i)}}));
    std::this_thread::sleep_for(40ms);
  }
  std::this_thread::sleep_for(200ms);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrived.size(), sent.size());
    for (const auto& [i, at] : sent) {
      // Held behind the lookup, each would wait for the rest of its two seconds.
      EXPECT_LT(arrived[i] - at, 500ms) << "cue " << i;
    }
  }

  // The three messages fail with the name, after one lookup.
  const auto row = wait_for_errors("slow.invalid:9", 3);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["kind"], "resolve");
  EXPECT_EQ(row["lastError"], "cannot resolve host slow.invalid");
  EXPECT_EQ(row["sent"], 0);
  EXPECT_EQ(names_->calls_of("slow.invalid"), 1);

  // Within the next seconds the failure is remembered: no new lookup, an immediate failure.
  ASSERT_TRUE(send_osc("slow.invalid", 9, "/cue", {}));
  EXPECT_TRUE(wait_for_errors("slow.invalid:9", 4).is_object());
  EXPECT_EQ(names_->calls_of("slow.invalid"), 1);
}

TEST_F(OscSendNames, NamedTargetReceivesAtItsResolvedAddress) {
  UdpPeer receiver;
  ASSERT_TRUE(send_osc("stage.test", receiver.port(), "/a", {}));
  ASSERT_TRUE(send_osc("stage.test", receiver.port(), "/b", {}));
  // In the order sent, the first having waited for the lookup.
  for (const char* address : {"/a", "/b"}) {
    auto d = receiver.receive(5s);
    ASSERT_TRUE(d) << address;
    auto packet = decode_osc_packet(d->bytes);
    ASSERT_TRUE(packet && packet->message());
    EXPECT_EQ(packet->message()->address, address);
  }
  EXPECT_LE(names_->calls_of("stage.test"), 1);
}

// Lookups that hang for one name until the test lets them go, as with a DNS server that never
// answers; every other name ending in ".test" is this machine. Shared with the resolver threads,
// which outlive the test.
struct HangingNames {
  std::string hanging;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::map<std::string, int> calls;

  std::optional<in_addr> resolve(const std::string& host) {
    std::unique_lock lock(mutex);
    ++calls[host];
    changed.notify_all();
    if (host == hanging) changed.wait_for(lock, 30s, [&] { return released; });
    if (host.ends_with(".test")) return ipv4("127.0.0.1");
    return std::nullopt;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool wait_for_call(const std::string& host) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return calls[host] > 0; });
  }
  int calls_of(const std::string& host) {
    std::lock_guard lock(mutex);
    return calls[host];
  }
};

class OscSendNamesRace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names never seen before: the sender remembers the names of earlier tests.
    static int run = 0;
    ++run;
    names_->hanging = "hang-" + std::to_string(run) + ".test";
    beside_ = "beside-" + std::to_string(run) + ".test";
    set_osc_name_resolver(
        [names = names_](const std::string& host) { return names->resolve(host); });
  }
  void TearDown() override {
    names_->release();
    set_osc_name_resolver({});
  }

  // The Int arguments of the datagrams that reach `peer` within `wait`, up to `count`.
  static std::vector<int32_t> received(UdpPeer& peer, size_t count,
                                       std::chrono::milliseconds wait) {
    std::vector<int32_t> values;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (values.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      auto d = peer.receive(left);
      if (!d) break;
      auto packet = decode_osc_packet(d->bytes);
      if (packet && packet->message() && !packet->message()->args.empty()) {
        values.push_back(std::get<int32_t>(packet->message()->args[0].value));
      }
    }
    return values;
  }

  std::shared_ptr<HangingNames> names_ = std::make_shared<HangingNames>();
  std::string beside_;
};

TEST_F(OscSendNamesRace, AHangingLookupDoesNotHoldTheLookupsOfOtherNames) {
  UdpPeer hanging_peer, named_peer, literal_peer;
  ASSERT_TRUE(send_osc(names_->hanging, hanging_peer.port(), "/cue", {{OscArg::Int(0)}}));
  ASSERT_TRUE(names_->wait_for_call(names_->hanging));

  // Another name is looked up beside the hanging one; its messages wait only for their own
  // lookup and keep their order.
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(send_osc(beside_, named_peer.port(), "/cue", {{OscArg::Int(i)}}));
  }
  ASSERT_TRUE(send_osc("127.0.0.1", literal_peer.port(), "/cue", {{OscArg::Int(7)}}));
  EXPECT_EQ(received(named_peer, 3, 5s), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(received(literal_peer, 1, 5s), (std::vector<int32_t>{7}));
  // Once resolved, the name is used straight away.
  ASSERT_TRUE(send_osc(beside_, named_peer.port(), "/cue", {{OscArg::Int(3)}}));
  EXPECT_EQ(received(named_peer, 1, 5s), (std::vector<int32_t>{3}));

  // The hanging name's messages wait for its one lookup, then go in the order sent.
  for (int32_t i = 1; i < 3; ++i) {
    ASSERT_TRUE(send_osc(names_->hanging, hanging_peer.port(), "/cue", {{OscArg::Int(i)}}));
  }
  EXPECT_TRUE(received(hanging_peer, 1, 100ms).empty());
  names_->release();
  EXPECT_EQ(received(hanging_peer, 3, 5s), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(names_->calls_of(names_->hanging), 1);
  EXPECT_EQ(names_->calls_of(beside_), 1);
}

TEST(OscSendSystemNames, UnresolvableNameShowsKindResolveInTheStatus) {
  set_osc_name_resolver({});
  auto r = test::call_command("osc_send", {{"host", "nohost.invalid"},
                                           {"port", 7000},
                                           {"address", "/x"},
                                           {"args", nlohmann::json::array()}});
  EXPECT_EQ(r.data, "8");
  nlohmann::json row;
  for (int i = 0; i < 2000 && !row.is_object(); ++i) {
    for (const auto& entry : nlohmann::json::parse(test::call_command("osc_targets_status").data)) {
      if (entry["target"] == "nohost.invalid:7000") row = entry;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["kind"], "resolve");
  EXPECT_EQ(row["lastError"], "cannot resolve host nohost.invalid");
  EXPECT_GE(row["errors"], 1);
  EXPECT_TRUE(row["lastOkAgoMs"].is_null());
}

}  // namespace
}  // namespace orv
