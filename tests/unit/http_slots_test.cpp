// The connection slots of an HTTP server: who gives a slot up to a newcomer, on instants handed
// in. The sockets are not real (-1): a slot given up only has its socket shut down.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/http_server.h"

namespace orv {
namespace {

using std::chrono::milliseconds;
using Clock = HttpSlotTable::Clock;

HttpServeOptions remote_like() {
  HttpServeOptions options;
  options.max_connections = 8;
  options.per_address = 4;
  options.head_grace = milliseconds(1000);
  return options;
}

// Clients that connected and sent nothing, coming back at once from three addresses (more than
// there are slots), starved a phone whose request came 30 or 150 ms after it connected: each of
// their new connections took the slot of the one that had waited longest, the phone's. Within
// its grace a connection gives its slot up only to a newcomer of an address holding fewer slots
// than its own does, so the clients that never send take slots from each other.
TEST(HttpSlotsRegression, AClientSendingWithinTheGraceKeepsItsSlotAgainstReconnectingClients) {
  HttpSlotTable slots(remote_like());
  const Clock::time_point t0 = Clock::now();
  const std::vector<std::string> flooders = {"10.0.0.11", "10.0.0.12", "10.0.0.13"};
  Clock::time_point at = t0;
  const auto flood = [&](int connections) {
    for (int i = 0; i < connections; ++i) {
      at += milliseconds(1);
      (void)slots.take(flooders[i % flooders.size()], -1, at);
    }
  };
  flood(100);
  // The phone connects and sends its request 150 ms (150 flooding connections) later.
  const std::optional<uint64_t> phone = slots.take("10.0.0.50", -1, at);
  ASSERT_TRUE(phone);
  flood(150);
  EXPECT_TRUE(slots.head_done(*phone)) << "the phone's slot was given up";
  // Sent at 999 ms it still counts; at the grace's end its slot may go to anyone.
  const std::optional<uint64_t> late = slots.take("10.0.0.51", -1, at);
  ASSERT_TRUE(late);
  flood(999);
  EXPECT_TRUE(slots.head_done(*late));
  const std::optional<uint64_t> idle = slots.take("10.0.0.52", -1, at);
  ASSERT_TRUE(idle);
  flood(1001);
  EXPECT_FALSE(slots.head_done(*idle)) << "past its grace, its slot went to a newcomer";
}

// Who gives the slot up, case by case: eight slots, four per address.
TEST(HttpSlots, WhoGivesItsSlotUp) {
  const Clock::time_point t0 = Clock::now();
  struct Held {
    std::string address;
    int waiting_since_ms;  // -1: its request arrived, it is being served
  };
  const struct {
    const char* what;
    std::vector<Held> held;
    std::string newcomer;
    int at_ms;
    bool admitted;
    std::optional<size_t> gives_up;  // index into held
  } cases[] = {
      {"a free slot: nobody", {{"a", 0}}, "b", 10, true, std::nullopt},
      {"the address's share: its own longest waiting",
       {{"a", 5}, {"a", 1}, {"a", 9}, {"a", 3}, {"b", 0}},
       "a",
       10,
       true,
       1},
      {"the share, all of it served: refused",
       {{"a", -1}, {"a", -1}, {"a", -1}, {"a", -1}},
       "a",
       10,
       false,
       std::nullopt},
      {"all taken: the longest waiting past the grace, of any address",
       {{"a", 0}, {"a", 500}, {"b", 100}, {"b", 200}, {"c", 300}, {"c", 400}, {"d", 600},
        {"d", 700}},
       "d",
       1250,
       true,
       0},
      {"all taken within the grace: the heaviest address's longest waiting",
       {{"a", 500}, {"b", 100}, {"b", 200}, {"b", 50}, {"c", 300}, {"c", 20}, {"d", 400},
        {"d", 10}},
       "e",
       600,
       true,
       3},
      {"within the grace, no address heavier: the newcomer's own",
       {{"a", 500}, {"a", 100}, {"b", 200}, {"b", 50}, {"c", 300}, {"c", 400}, {"d", 20},
        {"d", 10}},
       "a",
       600,
       true,
       1},
      {"within the grace, none heavier and none of its own waiting: refused",
       {{"a", -1}, {"a", -1}, {"b", 200}, {"b", 50}, {"c", 300}, {"c", 400}, {"d", 20},
        {"d", 10}},
       "a",
       600,
       false,
       std::nullopt},
      {"served requests never give up their slot",
       {{"a", -1}, {"a", -1}, {"b", -1}, {"b", -1}, {"c", -1}, {"c", -1}, {"d", -1}, {"d", -1}},
       "e",
       5000,
       false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpSlotTable slots(remote_like());
    std::vector<uint64_t> ids;
    for (const Held& h : c.held) {
      const auto id = slots.take(h.address, -1, t0 + milliseconds(std::max(h.waiting_since_ms, 0)));
      ASSERT_TRUE(id);
      if (h.waiting_since_ms < 0) {
        EXPECT_TRUE(slots.head_done(*id));
      }
      ids.push_back(*id);
    }
    EXPECT_EQ(slots.take(c.newcomer, -1, t0 + milliseconds(c.at_ms)).has_value(), c.admitted);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (c.held[i].waiting_since_ms < 0) continue;
      EXPECT_EQ(slots.head_done(ids[i]), c.gives_up != i) << "connection " << i;
    }
  }
}

}  // namespace
}  // namespace orv
