// The listeners' parts that need no socket: the table of sources on a clock of the test's own,
// the argument texts of "osc-in", and the receive loop over a scripted receiver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osc_engine/osc_listener.h"
#include "test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Instant = OscSourceMap::Instant;
using Json = nlohmann::json;

// Checks the listeners' logic with time, input and pauses all supplied by the test, so that
// results are exact and nothing has to be waited for. OscSourceMap takes the current instant as an
// argument, and the tests move it by adding to this fixed start. The forwarder's callback is
// called directly and its payload read from the shared host. run_listener_loop gets a receiver
// that plays back errno values and a pause that merely counts, and it ends when the receiver
// raises the stop flag.
const Instant kListenT0 = Instant{} + 1000h;

// The span refers to the string's own memory, so the string must outlive it. Zero bytes inside the
// text are included.
std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(OscSources, ResolumeLookingDatagramsStartWithOrBundleTheComposition) {
  // Explicit lengths are needed because both parts contain zero bytes, at which a plain literal
  // would end.
  const std::string bundle_head = std::string("#bundle\0", 8) + std::string(8, '\0');  // 16 bytes
  struct Case {
    const char* name;
    std::string datagram;
    bool looking;
  };
  // The bundle cases mark how far the search reaches. 16 bytes of head and 20 of filler put the
  // 12-byte "/composition" at 36 to 48, where it is found; with 24 of filler it starts at 40,
  // would end at 52, and is not.
  const std::vector<Case> cases = {
      {"composition message", "/composition/layers/1/clips/1/connected", true},
      {"just the 12 bytes", "/composition", true},
      {"11 bytes", "/compositio", false},
      {"other address", "/layers/1/composition/x", false},
      {"first element at byte 20",
       bundle_head + std::string("\0\0\0\x30", 4) + "/composition/layers/1/clips/1/connected",
       true},
      {"'/composition' ends at byte 48",
       bundle_head + std::string(20, 'x') + "/composition" + std::string(8, 'y'), true},
      {"'/composition' starts at byte 40",
       bundle_head + std::string(24, 'x') + "/composition/layers", false},
      {"not a bundle", std::string("#bundlx\0", 8) + "/composition", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_resolume_looking(bytes_of(c.datagram)), c.looking);
  }
}

TEST(OscSources, RowsListSourcesHeardWithin120sMostRecentFirst) {
  OscSourceMap map;
  EXPECT_EQ(osc_source_rows_json(map.rows(kListenT0)), "[]");
  map.note("10.0.0.1", 7000, false, kListenT0);
  map.note("10.0.0.1", 7001, true, kListenT0 + 1s);
  map.note("10.0.0.1", 7002, false, kListenT0 + 2s);  // the resolume flag stays set
  map.note("10.0.0.2", 9000, false, kListenT0 + 3s);
  // At 3.5 s the source last heard at 3 s is 500 ms old and the one last heard at 2 s is 1500 ms
  // old, which also sets their order.
  EXPECT_EQ(osc_source_rows_json(map.rows(kListenT0 + 3500ms)),
            R"([{"ip":"10.0.0.2","port":9000,"agoMs":500,"count":1,"resolume":false},)"
            R"({"ip":"10.0.0.1","port":7002,"agoMs":1500,"count":3,"resolume":true}])");

  auto rows = map.rows(kListenT0 + 3s + 119900ms);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ip, "10.0.0.2");
  EXPECT_EQ(rows[0].ago_ms, 119900u);
  // At exactly 120 s a source is no longer listed.
  EXPECT_TRUE(map.rows(kListenT0 + 3s + 120s).empty());
}

TEST(OscSources, PastSixtyFourSourcesTheSilentOnesArePrunedInOnePass) {
  OscSourceMap map;
  auto ip = [](int i) { return "10.1.0." + std::to_string(i); };
  for (int i = 1; i <= 64; ++i) map.note(ip(i), 7000, false, kListenT0);
  // 200 s on, every source noted so far is past the 120 s limit.
  const Instant later = kListenT0 + 200s;

  // 64 entries: nothing is removed, however old.
  map.note(ip(1), 7000, false, later);
  // rows() hides old sources whether or not they are still stored, so removal can be seen only
  // through the count a source has when it is heard again.
  auto counts = [&](Instant at) {
    std::map<std::string, uint64_t> by_ip;
    for (const auto& row : map.rows(at)) by_ip[row.ip] = row.count;
    return by_ip;
  };
  EXPECT_EQ(counts(later)[ip(1)], 2u);

  // A 65th source: every source silent for more than 120 s goes, so source 2 starts anew.
  map.note(ip(65), 7000, false, later);
  map.note(ip(2), 7000, false, later + 1s);
  auto after = counts(later + 1s);
  // Source 1 was heard at `later` and survives with its count of 2.
  EXPECT_EQ(after[ip(1)], 2u);
  EXPECT_EQ(after[ip(65)], 1u);
  // Had source 2 been kept, its old count would have gone on to 2.
  EXPECT_EQ(after[ip(2)], 1u);
}

TEST(OscInArguments, NumbersAreShortestPlainDecimalsAndOtherTypesAreNamed) {
  struct Case {
    OscValue value;
    std::string text;
  };
  // Numbers are written without an exponent at either end of the range, so 1.5e-7 becomes
  // 0.00000015. Blob bytes take two hex digits each, and array elements follow the same rules,
  // joined by commas.
  const std::vector<Case> cases = {
      {OscValue{int32_t{5}}, "5"},
      {OscValue{int32_t{-2147483647 - 1}}, "-2147483648"},
      {OscValue{std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {OscValue{1.0f}, "1"},
      {OscValue{0.5f}, "0.5"},
      {OscValue{-0.25f}, "-0.25"},
      {OscValue{0.1f}, "0.1"},  // the float's own shortest digits, not 0.10000000149011612
      {OscValue{0.1}, "0.1"},
      {OscValue{1e20f}, "100000000000000000000"},
      {OscValue{1.5e-7}, "0.00000015"},
      {OscValue{123456.789}, "123456.789"},
      {OscValue{std::numeric_limits<float>::quiet_NaN()}, "NaN"},
      {OscValue{std::numeric_limits<double>::infinity()}, "inf"},
      {OscValue{-std::numeric_limits<float>::infinity()}, "-inf"},
      {OscValue{std::string("a b")}, "a b"},
      {OscValue{true}, "1"},
      {OscValue{false}, "0"},
      {OscValue{OscBlob{{0x01, 0xAB}}}, "blob(01ab)"},
      {OscValue{OscTimeTag{0, 1}}, "timetag(0,1)"},
      {OscValue{OscChar{65}}, "char(65)"},
      {OscValue{OscRgba{255, 0, 16, 128}}, "rgba(255,0,16,128)"},
      {OscValue{OscMidi{0, 0x90, 64, 127}}, "midi(0,144,64,127)"},
      {OscValue{OscNil{}}, "nil"},
      {OscValue{OscImpulse{}}, "infinitum"},
      {OscValue{OscArray{{OscValue{int32_t{1}}, OscValue{std::string("x")}}}}, "array(1,x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(osc_in_arg_text(c.value), c.text);
}

// Regression: strings that are not UTF-8 reached "osc-in" payloads unchanged, which no JSON
// reader accepts. The forwarder's callback writes them with U+FFFD in their place.
TEST(OscInArguments, InvalidUtf8InAddressOrStringsStillGivesValidJson) {
  FakeHost& host = test::shared_host();
  ListenerCallbacks callbacks = make_listener_callbacks(host);
  // C3 opens a two-byte sequence that 28 cannot continue, so C3 alone is replaced and 28 stays as
  // "(".
  const std::string address = "/utf8-regression/\xC3\x28";
  callbacks.message(address, {"ok \xE2\x82\xAC", "bad \xFF\xFE", "cut \xE2\x82"}, "1.2.3.4:5");
  Json payload;
  for (const auto& event : host.events_named("osc-in")) {
    Json parsed = Json::parse(event.payload);  // throws on invalid JSON
    // The made-up sender picks this test's event out of the shared record. If none matches,
    // payload stays null and the assertion below fails.
    if (parsed["from"] == "1.2.3.4:5") payload = parsed;
  }
  ASSERT_FALSE(payload.is_null());
  EXPECT_EQ(payload["address"], "/utf8-regression/\xEF\xBF\xBD(");
  // Each bad byte gets its own U+FFFD, so the cut sequence E2 82 gives two, while the complete E2
  // 82 AC passes unchanged.
  EXPECT_EQ(payload["args"], Json::array({"ok \xE2\x82\xAC", "bad \xEF\xBF\xBD\xEF\xBF\xBD",
                                          "cut \xEF\xBF\xBD\xEF\xBF\xBD"}));
}

// A receiver that plays a script of outcomes, then raises the stop flag.
struct ScriptedReceiver {
  // This must be the flag the loop itself watches, otherwise the loop would not end with the
  // script.
  std::atomic<bool>& stop;
  std::deque<int> script;  // errno values; 0 is a datagram "/x" from 127.0.0.1:9
  ReceiveOutcome operator()(std::span<uint8_t> buffer) {
    ReceiveOutcome out;
    if (script.empty()) {
      stop = true;
      // The loop treats EAGAIN as quiet, so the final call adds neither a report nor a pause to
      // what the case expects.
      out.error = EAGAIN;
      return out;
    }
    out.error = script.front();
    script.pop_front();
    if (out.error == 0) {
      const char datagram[] = "/x\0\0,\0\0\0";
      // Only 8 bytes are copied, as the array has a ninth, the literal's own terminator. The
      // buffer must hold at least those 8.
      std::memcpy(buffer.data(), datagram, 8);
      out.size = 8;
      auto& v4 = reinterpret_cast<sockaddr_in&>(out.source);
      v4.sin_family = AF_INET;
      v4.sin_port = htons(9);
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return out;
  }
};

TEST(OscListenerLoop, OneErrorIsReportedPerRunOfFailuresAndQuietKindsNever) {
  struct Case {
    const char* name;
    std::deque<int> script;
    std::vector<std::string> reports;
    int pauses;
  };
  // In the burst the first EBADF is reported and the next two are not; the datagram ends the run,
  // so ENOMEM is reported again. The three EBADF and the ENOMEM make 4 pauses, as EAGAIN causes
  // none.
  const std::vector<Case> cases = {
      {"time-outs and the other quiet kinds",
       {EAGAIN, EWOULDBLOCK, EINTR, ECONNRESET, ECONNREFUSED, EAGAIN},
       {},
       0},
      {"a burst, a datagram, another failure",
       {EBADF, EBADF, EAGAIN, EBADF, 0, ENOMEM},
       {"OSC listener 9000: Bad file descriptor", "OSC listener 9000: Cannot allocate memory"},
       4},
      {"quiet kinds do not end a run",
       {EBADF, EAGAIN, EBADF},
       {"OSC listener 9000: Bad file descriptor"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    std::vector<std::string> reports;
    int pauses = 0;
    ListenerCallbacks callbacks;
    // The burst script contains a datagram, so the loop is given a message callback, one that does
    // nothing.
    callbacks.message = [](const std::string&, const std::vector<std::string>&,
                           const std::string&) {};
    callbacks.error = [&](const std::string& text) { reports.push_back(text); };
    // The receiver works on its own copy of the script but shares `stop` by reference. Counting
    // replaces the real pause, so the failures cost no time.
    run_listener_loop(stop, 9000, callbacks, ScriptedReceiver{stop, c.script}, [&] { ++pauses; });
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(pauses, c.pauses);
  }
}

}  // namespace
}  // namespace orv
