// OSC recording on a clock, an own-send log, a MIDI state and a show clock of the test's own.
#include "osc_engine/osc_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;
using Instant = OscRecorder::Instant;
using Json = nlohmann::json;

const Instant kOrigin = Instant{} + 1000h;
// Ten seconds past the origin, so a record's t_ms, counted from the origin, is 10000 here. The
// oldest own send in these tests, 3.1 s before kT0, still lies after the origin.
const Instant kT0 = kOrigin + 10s;

OscPacket message(std::string address, std::vector<OscValue> args = {}) {
  return OscPacket{OscMessage{std::move(address), std::move(args)}};
}
OscValue i32(int32_t v) {
  return OscValue{v};
}
OscValue f32(float v) {
  return OscValue{v};
}

const std::string kConnect = "/composition/layers/1/clips/2/connect";
const std::string kOpacity = "/composition/layers/1/video/opacity";

// A recorder wired to state the test controls.
struct Rig {
  // The entries stay in the order of the own_send calls. visit_own_sends walks them from the back,
  // so a test must add them from the oldest to the newest.
  std::vector<OwnSendEntry> own_sends;  // oldest first, as the sender logs them
  bool midi_active = true;
  RecClockSnapshot snapshot;
  std::vector<RecOscRecord> emitted;
  // Declared last, so the state its callbacks read exists before it. The callbacks hold this Rig's
  // address, so a Rig must stay where it was made and not be copied or moved.
  OscRecorder recorder{OscRecorder::Env{
      .visit_own_sends =
          [this](const OscRecorder::OwnSendVisitor& visit) {
            // Goes from the newest entry to the oldest and stops as soon as the visitor returns
            // false. The recorder can therefore end its search at the first entry that is too old
            // for it.
            for (auto it = own_sends.rbegin(); it != own_sends.rend(); ++it) {
              if (!visit(*it)) break;
            }
          },
      .midi_recently_active = [this] { return midi_active; },
      .clock_snapshot = [this] { return snapshot; },
      .origin = kOrigin,
      .emit = [this](const RecOscRecord& r) { emitted.push_back(r); },
  }};

  // Appends the entry as given, with no sorting and no change of case: pass addresses already in
  // lower case, as the log of real sends holds them.
  void own_send(std::string lc_address, std::optional<double> value, Instant at) {
    own_sends.push_back(OwnSendEntry{value, std::move(lc_address), at});
  }
  // Whatever is recorded at once is in emitted when this returns. With midi_active false a
  // parameter change is held back until recorder.flush.
  void receive(const OscPacket& packet, Instant now) {
    recorder.record(packet, "10.0.0.2:7000", now);
  }
};

// One message and the record expected from it. A null kind means nothing is emitted, while an
// empty value beside a kind means a record that carries no value.
struct KindCase {
  const char* name;
  OscPacket packet;
  const char* kind;  // nullptr: no record
  std::optional<double> value;
  const char* vtype;
};

TEST(OscRecording, EachMessageFitsOneKindOrNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Trigger, release and state records have vtype "int" whatever arrived: a float 0 and a missing
  // argument both give it. A param takes its vtype from the argument, so true becomes 1.0 with
  // "bool" and a double 0.5 becomes "float". A param needs a finite number; a trigger fires even
  // on NaN, a string or nothing.
  const std::vector<KindCase> cases = {
      {"connect 1", message(kConnect, {i32(1)}), "trigger", 1.0, "int"},
      {"connect 0 releases", message(kConnect, {i32(0)}), "release", 0.0, "int"},
      {"connect float 0 releases", message(kConnect, {f32(0.0f)}), "release", 0.0, "int"},
      {"connect without argument", message(kConnect), "trigger", std::nullopt, "int"},
      {"connect with a string", message(kConnect, {OscValue{std::string("x")}}), "trigger",
       std::nullopt, "int"},
      {"connect NaN fires", message(kConnect, {OscValue{nan}}), "trigger", nan, "int"},
      {"capital letters", message("/Composition/Layers/1/Clips/2/Connect", {i32(1)}), "trigger",
       1.0, "int"},
      {"tempo tap", message("/composition/tempocontroller/tempotap", {i32(1)}), "trigger", 1.0,
       "int"},
      {"cue point jump",
       message("/composition/layers/1/clips/1/transport/cuepoints/jumpparams/jump3", {i32(1)}),
       "trigger", 1.0, "int"},
      {"connected 3", message("/composition/layers/1/clips/2/connected", {i32(3)}), "state", 3.0,
       "int"},
      {"connected without value", message("/composition/layers/1/clips/2/connected"), nullptr,
       std::nullopt, nullptr},
      {"opacity float", message(kOpacity, {f32(0.25f)}), "param", 0.25, "float"},
      {"opacity int", message(kOpacity, {i32(2)}), "param", 2.0, "int"},
      {"opacity true", message(kOpacity, {OscValue{true}}), "param", 1.0, "bool"},
      {"opacity double", message(kOpacity, {OscValue{0.5}}), "param", 0.5, "float"},
      {"opacity infinite", message(kOpacity, {f32(std::numeric_limits<float>::infinity())}),
       nullptr, std::nullopt, nullptr},
      {"opacity string", message(kOpacity, {OscValue{std::string("0.5")}}), nullptr, std::nullopt,
       nullptr},
      {"select", message("/composition/layers/1/select", {i32(1)}), nullptr, std::nullopt, nullptr},
      {"selected", message("/composition/layers/1/selected", {i32(1)}), nullptr, std::nullopt,
       nullptr},
      {"name", message("/composition/layers/1/name", {f32(1.0f)}), nullptr, std::nullopt, nullptr},
      {"position", message("/composition/layers/1/clips/2/transport/position", {f32(0.5f)}),
       nullptr, std::nullopt, nullptr},
      {"transport", message("/composition/layers/1/clips/2/transport/speed", {f32(0.5f)}), nullptr,
       std::nullopt, nullptr},
      {"outside the composition", message("/layers/1/video/opacity", {f32(0.5f)}), nullptr,
       std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, so that no earlier message to the same address can influence
    // the result.
    Rig rig;
    rig.receive(c.packet, kT0);
    // Must come before the field checks: there is no record to look at, and a null kind cannot be
    // turned into a string.
    if (!c.kind) {
      EXPECT_TRUE(rig.emitted.empty());
      continue;
    }
    ASSERT_EQ(rig.emitted.size(), 1u);
    const RecOscRecord& r = rig.emitted.front();
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.param, std::string(c.kind) == "param");
    EXPECT_EQ(r.vtype, c.vtype);
    EXPECT_EQ(r.address, c.packet.message()->address);  // as received
    // An ASSERT, because the lines below dereference r.value whenever the case has a value.
    ASSERT_EQ(r.value.has_value(), c.value.has_value());
    // NaN is not equal to itself, so EXPECT_EQ would fail even on the right result.
    if (c.value && std::isnan(*c.value)) {
      EXPECT_TRUE(std::isnan(*r.value));
    } else if (c.value) {
      EXPECT_EQ(*r.value, *c.value);
    }
    if (r.kind != "trigger") {
      EXPECT_TRUE(r.own.empty());
    }
  }
}

TEST(OscRecording, RecordJsonCarriesTheShowTimeAndMembersInOrder) {
  Rig rig;
  rig.snapshot.frame = 120;
  rig.snapshot.pos = 120.5;
  rig.snapshot.running = true;
  rig.snapshot.src = "ltc";
  rig.snapshot.folder = "f1";
  // Sent 1200 ms before the message below; the 250 us appear in both times and cancel out, which
  // gives the age 1200 in "own". It goes to another clip, so it is no echo of the trigger.
  rig.own_send("/composition/layers/1/clips/1/connect", 1.0, kT0 + 250us - 1200ms);
  // The extra 250 us show that t_ms keeps fractions of a millisecond: 10 s and 250 us after the
  // origin is 10000.25.
  rig.receive(message(kConnect, {i32(1)}), kT0 + 250us);
  ASSERT_EQ(rig.emitted.size(), 1u);
  // Compared as text, because parsing would lose the order of the members: nlohmann::json sorts
  // object keys by default.
  EXPECT_EQ(rec_osc_json(rig.emitted[0]),
            R"({"address":"/composition/layers/1/clips/2/connect","from":"10.0.0.2:7000",)"
            R"("frame":120,"folder":"f1","running":true,"src":"ltc","param":false,"value":1.0,)"
            R"("kind":"trigger","vtype":"int","prev_ms":null,"age_ms":0,"pos":120.5,)"
            R"("t_ms":10000.25,"own":[["/composition/layers/1/clips/1/connect",1200]]})");

  // A copy of a good record with fields changed by hand, to reach values that JSON cannot express:
  // bytes that are not UTF-8, infinity and NaN.
  RecOscRecord odd = rig.emitted[0];
  odd.address = "/composition/\xff\xfe/connect";
  odd.folder.reset();
  odd.value = std::numeric_limits<double>::infinity();
  odd.pos = std::nan("");
  odd.prev_ms = 40;
  Json parsed = Json::parse(rec_osc_json(odd));  // valid JSON whatever the sender's bytes
  // Each of the two invalid bytes is replaced by a U+FFFD of its own, EF BF BD in UTF-8. The
  // numbers that are not finite become null, as does the missing folder.
  EXPECT_EQ(parsed["address"], "/composition/\xEF\xBF\xBD\xEF\xBF\xBD/connect");
  EXPECT_TRUE(parsed["folder"].is_null());
  EXPECT_TRUE(parsed["value"].is_null());
  EXPECT_TRUE(parsed["pos"].is_null());
  EXPECT_EQ(parsed["prev_ms"], 40);
}

// An own send, the message received own_ago later, and whether that message is recorded or taken
// for an echo.
struct EchoCase {
  const char* name;
  std::string own_address;
  std::optional<double> own_value;
  std::chrono::milliseconds own_ago;
  OscPacket received;
  bool recorded;
};

TEST(OscRecording, EchoesOfOwnSendsWithin800MsAreLeftOut) {
  // The 800 ms limit is inclusive. Triggers and releases match on the address without regard to
  // case; a param must also be close in value: 0.251 against 0.25 differs by 0.001 and is an echo,
  // 0.2516 differs by 0.0016 and is not. An own param sent without a value matches any received
  // value, here 0.9.
  const std::vector<EchoCase> cases = {
      {"trigger 500 ms after", kConnect, 1.0, 500ms, message(kConnect, {i32(1)}), false},
      {"trigger 800 ms after", kConnect, 1.0, 800ms, message(kConnect, {i32(1)}), false},
      {"trigger 900 ms after", kConnect, 1.0, 900ms, message(kConnect, {i32(1)}), true},
      {"trigger in capitals", kConnect, 1.0, 500ms,
       message("/COMPOSITION/layers/1/clips/2/CONNECT", {i32(1)}), false},
      {"release 500 ms after", kConnect, 0.0, 500ms, message(kConnect, {i32(0)}), false},
      {"other trigger", "/composition/layers/1/clips/3/connect", 1.0, 100ms,
       message(kConnect, {i32(1)}), true},
      {"param within 0.0015", kOpacity, 0.251, 500ms, message(kOpacity, {f32(0.25f)}), false},
      {"param off by 0.0016", kOpacity, 0.2516, 500ms, message(kOpacity, {f32(0.25f)}), true},
      {"param sent without value", kOpacity, std::nullopt, 500ms, message(kOpacity, {f32(0.9f)}),
       false},
      {"param 900 ms after", kOpacity, 0.25, 900ms, message(kOpacity, {f32(0.25f)}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.own_send("/composition/layers/9/video/opacity", 0.0, kT0 - 2s);  // older noise
    rig.own_send(c.own_address, c.own_value, kT0 - c.own_ago);
    // Visited first, since the walk starts at the newest entry. The echo is found only if the
    // search goes on past an entry that does not match.
    rig.own_send("/composition/layers/9/clips/9/connect", 1.0, kT0 - 10ms);  // newer noise
    rig.receive(c.received, kT0);
    EXPECT_EQ(rig.emitted.size(), c.recorded ? 1u : 0u);
  }
}

TEST(OscRecording, TriggerOwnListHoldsRecentOwnTriggersOnceNewestFirst) {
  Rig rig;
  // 30 distinct own triggers over the last 2.9 s, the first one sent again just now, and
  // parameter sends in between; one trigger older than 3 s.
  rig.own_send("/composition/layers/1/clips/99/connect", 1.0, kT0 - 3100ms);
  for (int i = 0; i < 30; ++i) {
    rig.own_send("/composition/layers/1/clips/" + std::to_string(i) + "/connect", 1.0,
                 kT0 - 2900ms + i * 50ms);
    // Each falls 10 ms after its trigger and 40 ms before the next, which keeps the log in time
    // order. None of them may show up in the trigger's own list.
    rig.own_send(kOpacity, 0.5, kT0 - 2890ms + i * 50ms);
  }
  // Clip 0 now has two sends, 2900 ms and 5 ms old. Only the newer one counts, so it heads the
  // list with age 5.
  rig.own_send("/composition/layers/1/clips/0/connect", 1.0, kT0 - 5ms);
  rig.receive(message(kConnect, {i32(1)}), kT0);
  ASSERT_EQ(rig.emitted.size(), 1u);
  const auto& own = rig.emitted[0].own;
  // All 30 clips were triggered within 3 s, so it is the limit of 24 entries that ends this list.
  ASSERT_EQ(own.size(), 24u);
  EXPECT_EQ(own[0], (std::pair<std::string, uint64_t>{"/composition/layers/1/clips/0/connect", 5}));
  // Then clips 29, 28, ... 7, each with its own send's age.
  for (size_t k = 1; k < own.size(); ++k) {
    // k = 1 is clip 29, sent 2900 - 29 * 50 = 1450 ms ago; k = 23 is clip 7, sent 2550 ms ago.
    int clip = 30 - static_cast<int>(k);
    EXPECT_EQ(own[k].first, "/composition/layers/1/clips/" + std::to_string(clip) + "/connect");
    EXPECT_EQ(own[k].second, static_cast<uint64_t>(2900 - clip * 50));
  }

  // The long list above is full before the walk gets to the 3.1 s old send, so the age limit needs
  // a list that stays short.
  Rig few;
  few.own_send("/composition/layers/1/clips/99/connect", 1.0, kT0 - 3100ms);
  few.own_send("/composition/layers/1/clips/5/connect", 1.0, kT0 - 1s);
  few.receive(message(kConnect, {i32(1)}), kT0);
  ASSERT_EQ(few.emitted.size(), 1u);
  EXPECT_EQ(few.emitted[0].own.size(), 1u) << "a send older than 3 s ends the list";
}

TEST(OscRecording, PrevMsMeasuresFromTheLastCandidateWithTheSameAddressEchoesIncluded) {
  Rig rig;
  // The double 0.3 and the float 0.3f differ slightly, far less than the tolerance for echoes, so
  // the message below counts as an echo.
  rig.own_send(kOpacity, 0.3, kT0 - 100ms);
  rig.receive(message(kOpacity, {f32(0.3f)}), kT0);  // an echo: not recorded, but noted
  EXPECT_TRUE(rig.emitted.empty());
  rig.own_sends.clear();

  // Each gap runs from the step before, the first one from the echo at kT0. 4999 ms is still
  // reported and 5000 ms is not. A message after too long a gap still becomes the new reference:
  // the one 1 ms after the 6000 ms gap reports 1.
  const std::vector<std::pair<std::chrono::milliseconds, std::optional<uint64_t>>> steps = {
      {40ms, 40}, {4999ms, 4999}, {5000ms, std::nullopt}, {6000ms, std::nullopt}, {1ms, 1}};
  Instant at = kT0;
  for (const auto& [gap, prev] : steps) {
    at += gap;
    rig.emitted.clear();
    rig.receive(message(kOpacity, {f32(0.7f)}), at);
    ASSERT_EQ(rig.emitted.size(), 1u);
    EXPECT_EQ(rig.emitted[0].prev_ms, prev) << "after " << gap.count() << " ms";
  }
  rig.emitted.clear();
  // Received at the same instant as the last message for layer 1, so a time shared between
  // addresses would show up as 0.
  rig.receive(message("/composition/layers/2/video/opacity", {f32(0.7f)}), at);
  EXPECT_EQ(rig.emitted.at(0).prev_ms, std::nullopt) << "addresses are kept apart";
}

TEST(OscRecording, ParameterChangesWithoutMidiWaitUpTo150MsForAMidiMessage) {
  struct WaitCase {
    std::chrono::milliseconds midi_after;
    std::optional<uint64_t> age_ms;  // nothing: dropped
  };
  // A record may wait 150 ms inclusive: at 150 it comes out with that age, at 151 it is dropped.
  for (const WaitCase& c :
       std::vector<WaitCase>{{100ms, 100}, {150ms, 150}, {151ms, {}}, {200ms, {}}}) {
    SCOPED_TRACE(c.midi_after.count());
    Rig rig;
    rig.midi_active = false;
    rig.receive(message(kOpacity, {f32(0.5f)}), kT0);
    EXPECT_TRUE(rig.emitted.empty());
    // Stands for the arrival of a MIDI message. The age of a record is the time from its reception
    // to this call.
    rig.recorder.flush(kT0 + c.midi_after);
    ASSERT_EQ(rig.emitted.size(), c.age_ms ? 1u : 0u);
    if (c.age_ms) {
      EXPECT_EQ(rig.emitted[0].age_ms, *c.age_ms);
    }
    // Same time again, so age cannot be the reason that nothing more comes out: the first flush
    // must have emptied the queue.
    rig.recorder.flush(kT0 + c.midi_after);
    EXPECT_EQ(rig.emitted.size(), c.age_ms ? 1u : 0u) << "a flush takes the records out";
  }

  // midi_active is true by default, so the change is emitted within receive, with age 0 and no
  // flush.
  Rig active;
  active.receive(message(kOpacity, {f32(0.5f)}), kT0);
  ASSERT_EQ(active.emitted.size(), 1u);
  EXPECT_EQ(active.emitted[0].age_ms, 0u);
}

TEST(OscRecording, ParamQueueHolds600RecentRecordsAndDropsNewOnesWhenFull) {
  Rig rig;
  rig.midi_active = false;
  for (int i = 0; i < 600; ++i) {
    rig.receive(message("/composition/layers/1/video/p" + std::to_string(i), {f32(0.5f)}), kT0);
  }
  // The 600 waiting records are 100 ms old and may still be wanted, so the full queue turns the
  // new one away.
  rig.receive(message("/composition/layers/1/video/late", {f32(0.5f)}), kT0 + 100ms);
  // At 120 ms all the queued records are young enough to come out. The last one being p599 shows
  // both the order and that "late" was not taken.
  rig.recorder.flush(kT0 + 120ms);
  ASSERT_EQ(rig.emitted.size(), 600u);
  EXPECT_EQ(rig.emitted.back().address, "/composition/layers/1/video/p599");

  rig.emitted.clear();
  for (int i = 0; i < 600; ++i) {
    rig.receive(message("/composition/layers/1/video/q" + std::to_string(i), {f32(0.5f)}), kT0);
  }
  // Once the first records are past 150 ms they make room for a new one.
  rig.receive(message("/composition/layers/1/video/fresh", {f32(0.5f)}), kT0 + 151ms);
  // The q records would be 160 ms old and "fresh" is 160 - 151 = 9 ms old. Had it been refused at
  // the full queue, nothing at all would come out.
  rig.recorder.flush(kT0 + 160ms);
  ASSERT_EQ(rig.emitted.size(), 1u);
  EXPECT_EQ(rig.emitted[0].address, "/composition/layers/1/video/fresh");
  EXPECT_EQ(rig.emitted[0].age_ms, 9u);
}

TEST(OscRecording, ABundleGivesItsRecordsInOrderDownToEightBundles) {
  Rig rig;
  OscBundle bundle{OscTimeTag{0, 1}, {}};
  bundle.elements.push_back(message(kConnect, {i32(1)}));
  bundle.elements.push_back(message(kOpacity, {f32(0.5f)}));
  OscPacket packet{bundle};
  rig.receive(packet, kT0);
  ASSERT_EQ(rig.emitted.size(), 2u);
  EXPECT_EQ(rig.emitted[0].kind, "trigger");
  EXPECT_EQ(rig.emitted[1].kind, "param");

  // Eight bundles around a message are the deepest that still give a record; at nine the message
  // is left out without an error.
  for (int levels : {8, 9}) {
    OscPacket nested = message(kConnect, {i32(1)});
    for (int i = 0; i < levels; ++i) {
      OscBundle b{OscTimeTag{0, 1}, {}};
      // Wraps from the inside out: the packet so far moves into a new bundle, which then takes its
      // place. After the loop the message lies inside exactly `levels` bundles.
      b.elements.push_back(std::move(nested));
      nested = OscPacket{std::move(b)};
    }
    Rig r;
    r.receive(nested, kT0);
    EXPECT_EQ(r.emitted.size(), levels == 8 ? 1u : 0u) << levels << " bundles";
  }
}

}  // namespace
}  // namespace orv
